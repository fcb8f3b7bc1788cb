// The FUSE operations over a Volume, through libfuse 3's path interface.
#define FUSE_USE_VERSION 35
#include "mount/fuse_front.h"

#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace varnok::mount {

namespace {

// The pointer is the one ServeMount gives to fuse_new and Init hands on. libfuse's context belongs
// to the request being served, so this is for use inside the callbacks.
Volume& TheVolume() { return *static_cast<Volume*>(fuse_get_context()->private_data); }

void FillStat(const Attributes& a, struct stat* st) {
  // The struct comes from libfuse, and the fields not set below must read as zero.
  std::memset(st, 0, sizeof *st);
  st->st_mode = a.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  // Takes the write bits off for everyone: 0644 becomes 0444, and 0755 becomes 0555.
  if (a.read_only) st->st_mode &= ~static_cast<mode_t>(0222);
  st->st_nlink = a.directory ? 2 : 1;
  // The volume has no owners of its own, so each entry belongs to the user running the mount.
  st->st_uid = getuid();
  st->st_gid = getgid();
  st->st_size = a.bytes;
  st->st_blksize = 256;
  // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up: 513 bytes give 2.
  st->st_blocks = (a.bytes + 511) / 512;
  st->st_atime = st->st_mtime = st->st_ctime = a.time;
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Names are looked up in any case: a name the kernel keeps must be asked again.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // An open file that is deleted is gone from the volume at once, never renamed aside.
  config->hard_remove = 1;
  // libfuse takes what init returns as the private_data of later requests; returning nullptr here
  // would leave TheVolume without its Volume.
  return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  Attributes a;
  const int error = GetAttributes(TheVolume(), path, a);
  if (error == 0) FillStat(a, st);
  return error;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  std::vector<std::string> names;
  // The names are gathered before the first fill, so a failure is answered with its errno and no
  // half-filled list.
  if (const int error = ReadDirectory(TheVolume(), path, names)) return error;
  // An offset of 0 in each fill tells libfuse that the whole directory comes in one call, so the
  // offset asked for can be ignored.
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const std::string& name : names) {
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int OpenFile(const char* path, fuse_file_info* fi) {
  uint64_t handle = 0;
  const int error = Open(TheVolume(), path, fi->flags, handle);
  // The handle travels in fi->fh, and read, write, flush and release find the buffer by it, not by
  // the path. After a failed open it is 0, and no release follows.
  fi->fh = handle;
  return error;
}

int CreateFile(const char* path, mode_t, fuse_file_info* fi) {
  uint64_t handle = 0;
  const int error = Create(TheVolume(), path, fi->flags, handle);
  fi->fh = handle;
  return error;
}

int ReadFile(const char*, char* out, size_t size, off_t offset, fuse_file_info* fi) {
  // The result is a byte count or a negative errno, which is the form FUSE expects, so it passes
  // through unchanged.
  return Read(TheVolume(), fi->fh, offset, size, out);
}

int WriteFile(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
  return Write(TheVolume(), fi->fh, offset, data, size);
}

int TruncateFile(const char* path, off_t size, fuse_file_info* fi) {
  // ftruncate arrives with the open file and changes its buffer, written at a later flush;
  // truncate by path has none, and Truncate opens, cuts and releases by itself.
  return fi != nullptr ? TruncateOpen(TheVolume(), fi->fh, size)
                       : Truncate(TheVolume(), path, size);
}

// FUSE sends a flush for each close of a descriptor, and its error reaches the program's close().
// The result of release does not, so a refused write has to show here.
int FlushFile(const char*, fuse_file_info* fi) { return Flush(TheVolume(), fi->fh); }
int SyncFile(const char*, int, fuse_file_info* fi) { return Flush(TheVolume(), fi->fh); }
int ReleaseFile(const char*, fuse_file_info* fi) { return Release(TheVolume(), fi->fh); }
int UnlinkFile(const char* path) { return Unlink(TheVolume(), path); }
int MakeDir(const char* path, mode_t) { return MakeDirectory(TheVolume(), path); }
int RemoveDir(const char* path) { return RemoveDirectory(TheVolume(), path); }

int RenameEntry(const char* from, const char* to, unsigned int flags) {
  // The volume has no step that swaps two names at once, so an exchange is refused before anything
  // changes.
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  return Rename(TheVolume(), from, to, (flags & RENAME_NOREPLACE) != 0);
}

int ChangeModeOf(const char* path, mode_t mode, fuse_file_info*) {
  return ChangeMode(TheVolume(), path, mode);
}
int ChangeOwner(const char* path, uid_t, gid_t, fuse_file_info*) {
  // Owners cannot be stored. Touch only checks that the entry exists, so cp -p or tar succeeds on
  // a file that is there and gets ENOENT on one that is not.
  return Touch(TheVolume(), path);
}
int SetTimes(const char* path, const timespec*, fuse_file_info*) {
  return Touch(TheVolume(), path);
}

int StatFs(const char*, struct statvfs* st) {
  const FreeSpace space = Free(TheVolume());
  std::memset(st, 0, sizeof *st);
  // The block counts below are in units of f_frsize, so the size and the counts must both stay in
  // sectors.
  st->f_bsize = st->f_frsize = static_cast<unsigned long>(space.sector_bytes);
  st->f_blocks = static_cast<fsblkcnt_t>(space.total);
  st->f_bfree = st->f_bavail = static_cast<fsblkcnt_t>(space.free);
  st->f_namemax = static_cast<unsigned long>(space.name_length);
  return 0;
}

fuse_operations Operations() {
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = OpenFile;
  ops.create = CreateFile;
  ops.read = ReadFile;
  ops.write = WriteFile;
  ops.truncate = TruncateFile;
  ops.flush = FlushFile;
  ops.fsync = SyncFile;
  ops.release = ReleaseFile;
  ops.unlink = UnlinkFile;
  ops.mkdir = MakeDir;
  ops.rmdir = RemoveDir;
  ops.rename = RenameEntry;
  ops.chmod = ChangeModeOf;
  ops.chown = ChangeOwner;
  ops.utimens = SetTimes;
  ops.statfs = StatFs;
  return ops;
}

}  // namespace

int ServeMount(Volume& v, const FuseRun& run, std::string& error) {
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  // The first argument stands for the program's name, as in argv; libfuse parses options from the
  // second on.
  fuse_opt_add_arg(&args, "varnok");
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(
      &args, run.read_only ? "fsname=varnok,subtype=atari,ro" : "fsname=varnok,subtype=atari");
  const fuse_operations ops = Operations();
  fuse* f = fuse_new(&args, &ops, sizeof ops, &v);
  // fuse_new has parsed the arguments by now, so they are freed once here for both outcomes.
  fuse_opt_free_args(&args);
  if (f == nullptr) {
    error = "libfuse could not be set up";
    return -1;
  }
  if (fuse_mount(f, run.mountpoint.c_str()) != 0) {
    // Nothing is mounted yet, so the handle is destroyed without an unmount.
    fuse_destroy(f);
    error = "cannot mount on " + run.mountpoint +
            " (it must be a folder, and mounting needs /dev/fuse and fusermount3 or root)";
    return -1;
  }
  // The loop below has not started, so a callback that opened a file in the folder and waited for
  // it would hang: nobody answers requests yet.
  if (run.mounted) run.mounted();
  fuse_session* session = fuse_get_session(f);
  const int fd = fuse_session_fd(session);
  // Starts empty: libfuse allocates its memory at the first receive and reuses it for later ones,
  // which is why it is freed once after the loop.
  fuse_buf buffer{};
  // Both conditions are looked at between requests only, so a request that has begun is finished
  // before the mount ends.
  while (!fuse_session_exited(session) && !(run.stop != nullptr && *run.stop)) {
    pollfd ready{fd, POLLIN, 0};
    // The timeout of 200 ms brings an idle mount back to the test of `stop`; without it a stop
    // could wait for the next request.
    const int polled = poll(&ready, 1, 200);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) break;
    const int received = fuse_session_receive_buf(session, &buffer);
    if (received == -EINTR || received == -EAGAIN) continue;
    // 0 or -ENODEV: unmounted.
    if (received <= 0) break;
    // Holds references to this turn's locals, so `serve` must run it before returning and must not
    // keep it. A `serve` that skipped it would leave the calling program waiting for an answer.
    const auto request = [&] { fuse_session_process_buf(session, &buffer); };
    if (run.serve) {
      run.serve(request);
    } else {
      request();
    }
  }
  std::free(buffer.mem);
  fuse_unmount(f);
  fuse_destroy(f);
  return 0;
}

}  // namespace varnok::mount
