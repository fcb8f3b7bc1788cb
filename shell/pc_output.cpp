#include "shell/pc_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/errors.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "shell/main_loop.h"
#include "transfer/transfer.h"

namespace varnok::command_mode {

namespace {

// The index of the drive whose image file `st` is, or -1.
int DriveHolding(const Front& f, const struct stat& st) {
  const std::vector<std::string> images = DriveImagePaths(f.command_line);
  for (std::size_t i = 0; i < images.size(); ++i) {
    struct stat image {};
    if (!images[i].empty() && stat(images[i].c_str(), &image) == 0 && image.st_dev == st.st_dev &&
        image.st_ino == st.st_ino) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Whether `path` is the name of a drive's image, also one that does not exist yet (a drive with
// no disk made): a new file must never take it.
bool IsDriveImageName(const Front& f, const std::string& path) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  for (const std::string& image : DriveImagePaths(f.command_line)) {
    if (image.empty()) continue;
    const std::filesystem::path there = std::filesystem::weakly_canonical(image, ec);
    if (!ec && there == here) return true;
  }
  return false;
}

// Raises the run-time error of a failed open of `name`, as the file channel would.
bool OpenFailed(Front& f, int err, const std::string& name) {
  return rt::RaiseError(f.p.rt, rt::ErrnoToError(err, name), "OPEN " + name);
}

// "dir/notes.partial.txt" for "dir/notes.txt".
std::string PartialName(const std::string& target) {
  const std::filesystem::path path(target);
  std::filesystem::path partial = path;
  partial.replace_filename(path.stem().string() + ".partial" + path.extension().string());
  return partial.string();
}

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void CloseSyncFd(PcOutput& out) {
  if (out.sync_fd >= 0) close(out.sync_fd);
  out.sync_fd = -1;
}

// The new file has its name for good (or is gone): no cleanup removes it any more.
void Settle(PcOutput& out) {
  rt::RemoveExitCleanup(out.cleanup);
  out.cleanup = -1;
  out.temporary.clear();
  CloseSyncFd(out);
}

// The new file, synced, under NAME.partial.EXT where that name is free, else under its own; the
// name it has.
std::string KeepUnderOwnName(PcOutput& out) {
  std::string kept = out.temporary;
  if (fdatasync(out.sync_fd) == 0 &&
      disk::RenameNoReplace(out.temporary, PartialName(out.target)) == disk::Named::kDone) {
    kept = PartialName(out.target);
  }
  Settle(out);
  return kept;
}

}  // namespace

PcOutput::~PcOutput() {
  if (!temporary.empty()) unlink(temporary.c_str());
  Settle(*this);
}

bool OpenPcOutput(Front& f, const std::string& name, PcOutput& out) {
  Program& p = f.p;
  p.FileSpec = name;
  out.name = name;
  out.target = name;
  if (RefusedAsDriveImage(f, name)) return false;
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(name.c_str(), nullptr);
    if (real == nullptr) {
      Message(f, name + " is a symbolic link that leads to no file; nothing written");
      return false;
    }
    out.target = real;
    free(real);
  }
  const bool exists = stat(out.target.c_str(), &st) == 0;
  // A device (/dev/null, /dev/full) or anything else that is no regular file: the file channel
  // writes it or refuses it, as it always has.
  if (exists && !S_ISREG(st.st_mode)) return CreateOutputFile(p);
  // A file that may not be written is not replaced either.
  if (exists && access(out.target.c_str(), W_OK) != 0) return OpenFailed(f, errno, name);
  out.replaced = exists ? disk::IdentityOf(st) : disk::FileIdentity{};
  int fd = -1;
  {
    // A signal's end of the program finds the new file with its cleanup, or not made.
    rt::ExitCleanupsHeld held;
    std::string temporary;
    // A new file cannot be a drive's image, but the name of an image not made yet it could take.
    for (;;) {
      temporary = disk::NewFileBeside(out.target, fd);
      if (fd < 0) return OpenFailed(f, errno, name);
      if (!IsDriveImageName(f, temporary)) break;
      close(fd);
      unlink(temporary.c_str());
    }
    out.temporary = temporary;
    out.replacing = true;
    out.cleanup = rt::AddExitCleanup([temporary] { unlink(temporary.c_str()); });
  }
  // The old file's permissions and, where allowed, its owner; a new name's those of a new file.
  if (fchmod(fd, exists ? st.st_mode & 0777 : NewFileMode()) != 0) {
    const int err = errno;
    close(fd);
    return OpenFailed(f, err, name);
  }
  if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: the file becomes the user's own, as any editor leaves it.
  }
  out.sync_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (out.sync_fd < 0) {
    const int err = errno;
    close(fd);
    return OpenFailed(f, err, name);
  }
  rt::AdoptNewBinary(p.rt, fd, name);
  return true;
}

bool OpenOutputSink(Front& f, const std::string& name, PcOutput& out, OutputSink& sink) {
  if (name == "-") {
    f.results = stderr;
    sink = StandardOutput(f);
    return true;
  }
  if (!OpenPcOutput(f, name, out)) return false;
  rt::Runtime& rt = f.p.rt;
  sink = [&rt](const uint8_t* bytes, std::size_t n) { return rt::WriteBytes(rt, bytes, n); };
  return true;
}

bool CommitPcOutput(Front& f, PcOutput& out) {
  if (out.temporary.empty()) return true;
  if (fdatasync(out.sync_fd) != 0) {
    Message(f, "cannot write " + out.name + ": " + std::strerror(errno));
    FailPcOutput(f, out);
    return false;
  }
  if (!CommitSyncedPcOutput(f, out)) return false;
  disk::SyncDirectory(out.target);
  return true;
}

bool CommitSyncedPcOutput(Front& f, PcOutput& out) {
  if (out.temporary.empty()) return true;
  // A signal's cleanup must not remove the new file once it has the name.
  rt::ExitCleanupsHeld held;
  const disk::Named named = disk::ReplaceIfSame(out.temporary, out.target, out.replaced);
  const int err = errno;
  if (named == disk::Named::kDone) {
    Settle(out);
    return true;
  }
  const std::string why =
      named == disk::Named::kTaken
          ? out.name + " was replaced or removed by another program meanwhile and is left as it is"
          : "cannot give " + out.name + " its new contents: " + std::strerror(err);
  Message(f, why + "; the new contents are in " + KeepUnderOwnName(out));
  return false;
}

std::string KeepPcOutput(PcOutput& out, const std::string& what) {
  if (!out.replacing) return out.name + " holds " + what;
  const std::string unchanged = UnchangedText(out);
  return unchanged + "; " + KeepUnderOwnName(out) + " holds " + what;
}

void DiscardPcOutput(Front& f, PcOutput& out) {
  rt::CloseFile(f.p.rt);
  if (out.temporary.empty()) return;
  unlink(out.temporary.c_str());
  Settle(out);
}

void FailPcOutput(Front& f, PcOutput& out) {
  if (out.replacing) Message(f, UnchangedText(out));
  DiscardPcOutput(f, out);
}

bool EndPcOutput(Front& f, PcOutput& out, bool good, bool worth_keeping, const std::string& what) {
  if (good) return CommitPcOutput(f, out);
  if (!worth_keeping) {
    FailPcOutput(f, out);
  } else if (out.replacing) {
    Message(f, KeepPcOutput(out, what));
  }
  return false;
}

std::string UnchangedText(const PcOutput& out) {
  if (!out.replacing) return out.name + " keeps what was written to it";
  return out.name + (out.replaced.exists ? " is as it was" : " was not made");
}

bool RefusedStandardOutputAsDriveImage(Front& f) {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  const int drive = DriveHolding(f, st);
  if (drive < 0) return false;
  Message(f, "standard output is the image of drive " +
                 DriveLetter(f.command_line.drives[static_cast<std::size_t>(drive)].drive) +
                 ": itself; nothing written");
  return true;
}

}  // namespace varnok::command_mode
