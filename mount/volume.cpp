// The tree of a DOS volume as PC file system calls see it, over the dosfs verbs.
#include "mount/volume.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace varnok::mount {

namespace {

// One row per dosfs failure: the errno a program is told.
struct ErrorErrno {
  dosfs::Error error;
  int number;
};
// The numbers are positive, and the callers negate them. The size is written out: with fewer than
// 20 rows the rest would be filled with zeros without a compiler error, so change it together with
// the rows.
constexpr std::array<ErrorErrno, 20> kErrnos = {{
    {dosfs::Error::kNone, 0},
    {dosfs::Error::kReadFailed, EIO},
    {dosfs::Error::kWriteFailed, EIO},
    {dosfs::Error::kWriteProtected, EROFS},
    {dosfs::Error::kNoVolume, EIO},
    {dosfs::Error::kNotWritable, EROFS},
    {dosfs::Error::kNotSound, EIO},
    {dosfs::Error::kBadName, EINVAL},
    {dosfs::Error::kNotFound, ENOENT},
    {dosfs::Error::kNotADirectory, ENOTDIR},
    {dosfs::Error::kIsADirectory, EISDIR},
    {dosfs::Error::kExists, EEXIST},
    {dosfs::Error::kDirectoryFull, ENOSPC},
    {dosfs::Error::kNoRoom, ENOSPC},
    {dosfs::Error::kNotEmpty, ENOTEMPTY},
    {dosfs::Error::kLocked, EACCES},
    {dosfs::Error::kNoSubdirectories, EPERM},
    {dosfs::Error::kNoVolumeName, EINVAL},
    {dosfs::Error::kBrokenFile, EIO},
    {dosfs::Error::kStopped, EINTR},
}};

std::string Upper(std::string_view text) {
  std::string upper(text);
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A PC path split into the Atari directory ("/" or "/SUB") and the last name, upper case but for
// a temporary name, which is kept as given.
struct Split {
  std::string directory = "/";
  std::string name;  // empty for the main directory
  bool temporary = false;
  // This spelling is both the key in v.files and the path given to dosfs, so the two agree. "/"
  // and "A.DAT" give "/A.DAT", "/SUB" and "A.DAT" give "/SUB/A.DAT"; the test for "/" avoids a
  // double slash.
  std::string path() const { return (directory == "/" ? "/" : directory + "/") + name; }
};

// Empty steps are dropped: "/sub//x.dat" gives the directory "/SUB" and the name "X.DAT". "/" and
// "" have no steps and return the main directory with an empty name, which callers test for.
Split SplitPath(std::string_view pc_path) {
  Split s;
  std::vector<std::string> steps;
  size_t start = 0;
  while (start <= pc_path.size()) {
    size_t end = pc_path.find('/', start);
    if (end == std::string_view::npos) end = pc_path.size();
    if (end > start) steps.emplace_back(pc_path.substr(start, end - start));
    start = end + 1;
  }
  if (steps.empty()) return s;
  // The directory already starts as "/", so only the second and later steps bring a slash of their
  // own.
  for (size_t i = 0; i + 1 < steps.size(); ++i) s.directory += (i ? "/" : "") + Upper(steps[i]);
  s.temporary = TemporaryName(steps.back());
  // "x.dat~" keeps its case, so it is found again only under the same spelling, while "x.dat" and
  // "X.DAT" are one file.
  s.name = s.temporary ? steps.back() : Upper(steps.back());
  return s;
}

std::time_t TimeOf(const Volume& v, const dosfs::Stamp& t) {
  // An all-zero stamp means the entry carries no date; it shows the time of the volume instead.
  if (t.day == 0 && t.month == 0 && t.year == 0 && t.hour == 0 && t.minute == 0 && t.second == 0) {
    return v.settings.volume_time;
  }
  std::tm local{};
  // tm_year counts from 1900 and the stamp has two digits: 85 stays 85 for 1985, while 24 becomes
  // 124 for 2024.
  local.tm_year = (t.year < 80 ? 100 : 0) + t.year;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // Leaves it to mktime to find out whether summer time held on that date; 0 would shift summer
  // stamps by an hour.
  local.tm_isdst = -1;
  const std::time_t time = std::mktime(&local);
  return time == -1 ? v.settings.volume_time : time;
}

void Say(Volume& v, const std::string& text) {
  if (v.settings.say) v.settings.say(text);
}

// The directory as it is now, read once until the next change.
const dosfs::Listing& ListingOf(Volume& v, const std::string& directory) {
  // The reference, and any Entry pointer taken from it, is good only until Changed clears the
  // listings. Callers finish with the entry before they call Changed.
  auto it = v.listings.find(directory);
  if (it == v.listings.end()) {
    it = v.listings.emplace(directory, dosfs::List(v.store, directory, v.settings.hooks)).first;
  }
  return it->second;
}

// The entry `s` names on the volume; nullptr when there is none (`error` the errno).
const dosfs::Entry* EntryOf(Volume& v, const Split& s, int& error) {
  const dosfs::Listing& listing = ListingOf(v, s.directory);
  if (!listing.outcome.ok()) {
    // The errno is positive here; callers return it negated.
    error = ErrnoOf(listing.outcome.error);
    return nullptr;
  }
  for (const dosfs::Entry& entry : listing.entries) {
    // ReadDirectory hands out ShownName, so a path may carry that form or the entry's own name;
    // either finds the entry.
    if (entry.name == s.name || dosfs::ShownName(entry) == s.name) return &entry;
  }
  error = ENOENT;
  return nullptr;
}

std::shared_ptr<Buffer> BufferOf(Volume& v, const std::string& path) {
  const auto it = v.files.find(path);
  // Returns a shared owner, not a bare pointer, so a caller can erase the path from v.files and
  // still mark the buffer afterwards, as Unlink does.
  return it == v.files.end() ? nullptr : it->second;
}

int Refused(Volume& v, const dosfs::Outcome& outcome) {
  if (!outcome.message.empty()) Say(v, outcome.message);
  // Turns a dosfs failure into the negative errno of a file system call. The message is said
  // first, because the program behind the call learns only the number.
  return -ErrnoOf(outcome.error);
}

// After a change that wrote: what was read of the tree is read again, the free count taken.
void Changed(Volume& v, const dosfs::Change& change) {
  // Cleared after refused changes too, since one may have stopped partway. Call this after every
  // dosfs change and before returning its error.
  v.listings.clear();
  // Tests disk_changed, not success: a change that failed after writing must still reach the
  // callback.
  if (change.outcome.disk_changed && v.settings.changed) v.settings.changed();
  // Only a completed change brings a free count to rely on; otherwise the previous one stays.
  if (change.outcome.done) v.identity.free_sectors = change.free_sectors;
}

// Gives 0 or -EROFS, so callers can write it as the condition of an if. Both the mount's setting
// and the DOS volume itself can forbid writing.
int Writable(const Volume& v) { return v.settings.read_only || !v.identity.writable ? -EROFS : 0; }

std::vector<uint8_t> AtariBytes(const Volume& v, const std::vector<uint8_t>& bytes) {
  // Buffers hold text in the PC's form and are converted as a whole only here, on the way to the
  // volume; Load does the opposite conversion.
  return v.settings.text ? dosfs::AtasciiFromText(bytes).bytes : bytes;
}

// The buffer's bytes onto the volume as one whole file. A refused one is dropped, so that the
// name shows what the volume holds.
int Commit(Volume& v, Buffer& b) {
  // A failed buffer answers -EIO at each later flush, so the loss is not reported just once.
  // Temporary buffers keep their dirty mark and return 0, since their names never go onto the
  // volume.
  if (!b.dirty || b.temporary || b.failed) return b.failed ? -EIO : 0;
  if (const int refusal = Writable(v)) return refusal;
  dosfs::WriteOptions options;
  // The path may already hold the older version of this file; without this the write would collide
  // with it.
  options.replace = true;
  if (v.settings.now) options.stamp = v.settings.now();
  const dosfs::Change change =
      dosfs::WriteFile(v.store, b.path, AtariBytes(v, b.bytes), options, v.settings.hooks);
  Changed(v, change);
  if (!change.outcome.ok()) {
    // Handles still open keep the buffer alive after the erase, and this mark stops them from
    // writing more or trying the refused write again.
    b.failed = true;
    b.dirty = false;
    v.files.erase(b.path);
    return Refused(v, change.outcome);
  }
  b.dirty = false;
  b.on_disk = true;
  // Taken from the stamp just written, so the time shown does not jump when the entry is next read
  // from the volume.
  b.time = TimeOf(v, options.stamp);
  return 0;
}

// The buffer of an open of `s`: the one in memory, or one read from the volume (left empty when
// `truncate`, the old file's bytes not needed).
int Load(Volume& v, const Split& s, bool truncate, std::shared_ptr<Buffer>& out) {
  // All opens of a path share one buffer, so what one handle writes the others read at once,
  // before it is on the volume.
  out = BufferOf(v, s.path());
  if (out) {
    if (truncate && !out->bytes.empty()) {
      out->bytes.clear();
      // An already empty buffer is left as it is, so truncating it causes no write by itself.
      out->dirty = true;
    }
    return 0;
  }
  // A temporary name lives only in v.files, so when it is not there it is nowhere.
  if (s.temporary) return -ENOENT;
  int error = 0;
  const dosfs::Entry* entry = EntryOf(v, s, error);
  if (entry == nullptr) return -error;
  if (entry->directory) return -EISDIR;
  auto b = std::make_shared<Buffer>();
  b->path = s.path();
  b->on_disk = true;
  b->time = TimeOf(v, entry->stamp);
  if (truncate) {
    // Truncating a file of 0 bytes changes nothing, and closing it then needs no write.
    b->dirty = entry->bytes != 0;
  } else {
    dosfs::FileRead read = dosfs::ReadFile(v.store, b->path, v.settings.hooks);
    // The buffer is not yet in v.files, so a failed read leaves nothing behind that could pass for
    // an empty file.
    if (!read.outcome.ok()) return Refused(v, read.outcome);
    // The conversion happens once, on the whole file, so offsets and sizes from here on count the
    // PC's bytes.
    b->bytes = v.settings.text ? dosfs::TextFromAtascii(read.bytes) : std::move(read.bytes);
  }
  v.files[b->path] = b;
  out = b;
  return 0;
}

uint64_t NewHandle(Volume& v, std::shared_ptr<Buffer> b) {
  // Pairs with the decrement in Release, which drops the buffer from v.files once no handle is
  // left.
  ++b->opens;
  // Numbers only go up and are not reused, so a handle already released gives EBADF and not
  // another file's bytes.
  const uint64_t handle = v.next_handle++;
  v.handles[handle] = std::move(b);
  return handle;
}

Buffer* HandleBuffer(Volume& v, uint64_t handle) {
  const auto it = v.handles.find(handle);
  // The plain pointer is good while the handle stays in v.handles, which owns a share of the
  // buffer.
  return it == v.handles.end() ? nullptr : it->second.get();
}

// Whether the directory holds anything, on the volume or in memory.
bool Empty(Volume& v, const std::string& directory) {
  // The slash at the end keeps "/SUB" from claiming files of "/SUB2".
  const std::string inside = directory + "/";
  for (const auto& [path, b] : v.files) {
    // rfind from position 0 tests only for a prefix. Buffers already on the volume are skipped, as
    // the listing below has them.
    if (path.rfind(inside, 0) == 0 && (!b->on_disk || b->temporary)) return false;
  }
  const dosfs::Listing& listing = ListingOf(v, directory);
  // A directory that cannot be listed counts as not empty, so it is not removed on a guess.
  return listing.outcome.ok() && listing.entries.empty();
}

}  // namespace

Volume::Volume(dosfs::SectorStore& s, Settings settings_)
    : store(s), settings(std::move(settings_)), identity(dosfs::Identify(s, settings.hooks)) {}

const dosfs::Outcome& VolumeOutcome(const Volume& v) { return v.identity.outcome; }

bool TemporaryName(std::string_view name) {
  // Files with such names stay in memory: Commit does not write them, and the DOS's name rules are
  // not applied to them until they are renamed.
  return (!name.empty() && (name.front() == '.' || name.back() == '~')) || name == "4913";
}

// Returns 0 or a positive errno, with `why` holding the DOS's reason.
int NameRefusal(std::string_view name, dosfs::FsKind kind, std::string& why) {
  why = dosfs::NameRule(name, kind);
  if (why.empty()) return 0;
  const size_t dot = name.find('.');
  // Without a dot `dot` is npos, and the minimum makes the whole name the stem.
  const size_t stem = std::min(dot, name.size());
  // Separates too long from badly spelt: "ABCDEFGHI" has a stem of 9 and "A.DATA" an extension of
  // 6 - 1 - 1 = 4, both ENAMETOOLONG; "A-B" is short enough and gets EINVAL.
  const bool long_part = stem > 8 || (dot != std::string_view::npos && name.size() - dot - 1 > 3);
  return long_part ? ENAMETOOLONG : EINVAL;
}

int ErrnoOf(dosfs::Error error) {
  for (const ErrorErrno& row : kErrnos) {
    if (row.error == error) return row.number;
  }
  // An error without a row still has to fail, so it becomes a general I/O error and not 0.
  return EIO;
}

int GetAttributes(Volume& v, std::string_view path, Attributes& out) {
  const Split s = SplitPath(path);
  out = Attributes{};
  out.time = v.settings.volume_time;
  if (s.name.empty()) {
    out.directory = true;
    return 0;
  }
  // The buffer comes before the volume's entry: its size includes bytes written but not yet
  // flushed, and a new file has no entry at all.
  if (const std::shared_ptr<Buffer> b = BufferOf(v, s.path())) {
    out.bytes = static_cast<int64_t>(b->bytes.size());
    out.time = b->time;
    return 0;
  }
  if (s.temporary) return -ENOENT;
  int error = 0;
  const dosfs::Entry* entry = EntryOf(v, s, error);
  if (entry == nullptr) return -error;
  out.directory = entry->directory;
  out.read_only = entry->locked;
  out.bytes = entry->directory ? 0 : entry->bytes;
  out.time = TimeOf(v, entry->stamp);
  return 0;
}

int ReadDirectory(Volume& v, std::string_view path, std::vector<std::string>& names) {
  const Split s = SplitPath(path);
  // s.path() already names the directory itself, except for the main one, whose name is empty.
  std::string directory = s.name.empty() ? s.directory : s.path();
  if (!s.name.empty()) {
    int error = 0;
    const dosfs::Entry* entry = EntryOf(v, s, error);
    if (entry == nullptr) return -error;
    if (!entry->directory) return -ENOTDIR;
  }
  const dosfs::Listing& listing = ListingOf(v, directory);
  if (!listing.outcome.ok()) return Refused(v, listing.outcome);
  names.clear();
  for (const dosfs::Entry& entry : listing.entries) names.push_back(dosfs::ShownName(entry));
  const std::string inside = directory == "/" ? "/" : directory + "/";
  for (const auto& [file, b] : v.files) {
    // Files on the volume came with the listing; adding their buffers would show them twice.
    if (b->on_disk || file.rfind(inside, 0) != 0) continue;
    const std::string name = file.substr(inside.size());
    // Only direct children: for "/" the key "/SUB/X~" leaves "SUB/X~", which belongs to the
    // listing of "/SUB".
    if (name.find('/') == std::string::npos) names.push_back(name);
  }
  return 0;
}

int Open(Volume& v, std::string_view path, int flags, uint64_t& handle) {
  const Split s = SplitPath(path);
  // The access mode is a small number, not separate bits, so it is masked out and compared.
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (writing) {
    if (const int refusal = Writable(v)) return refusal;
    Attributes a;
    if (const int error = GetAttributes(v, path, a)) return error;
    // The lock is checked at the open, so a program learns of it before it has written anything.
    if (a.read_only) return -EACCES;
  }
  std::shared_ptr<Buffer> b;
  // O_TRUNC counts only with write access; a read-only open never empties a file.
  if (const int error = Load(v, s, writing && (flags & O_TRUNC) != 0, b)) return error;
  handle = NewHandle(v, std::move(b));
  return 0;
}

int Create(Volume& v, std::string_view path, int flags, uint64_t& handle) {
  if (const int refusal = Writable(v)) return refusal;
  const Split s = SplitPath(path);
  if (s.name.empty()) return -EISDIR;
  Attributes a;
  const int found = GetAttributes(v, path, a);
  if (found == 0) {
    if ((flags & O_EXCL) != 0) return -EEXIST;
    // The file exists, so this is an open that empties it. The access mode is replaced by O_RDWR
    // because Open heeds O_TRUNC only for writing, and going through Open keeps its test for
    // locked files.
    return Open(v, path, (flags & ~O_ACCMODE) | O_RDWR | O_TRUNC, handle);
  }
  if (found != -ENOENT) return found;
  if (!s.temporary) {
    std::string why;
    // Checked now and not at the first flush, so a name the DOS cannot hold is refused before the
    // program writes its data.
    if (const int refusal = NameRefusal(s.name, v.identity.kind, why)) {
      Say(v, s.path() + ": " + why);
      return -refusal;
    }
  }
  // The directory must be there: the new file is only in memory until it is written.
  const dosfs::Listing& listing = ListingOf(v, s.directory);
  if (!listing.outcome.ok()) return -ErrnoOf(listing.outcome.error);
  auto b = std::make_shared<Buffer>();
  b->path = s.path();
  b->temporary = s.temporary;
  // A new file is dirty even with no bytes, so creating and closing it puts an empty file on the
  // volume.
  b->dirty = true;
  b->time = std::time(nullptr);
  v.files[b->path] = b;
  handle = NewHandle(v, std::move(b));
  return 0;
}

int Read(Volume& v, uint64_t handle, int64_t offset, size_t size, char* out) {
  const Buffer* b = HandleBuffer(v, handle);
  if (b == nullptr) return -EBADF;
  if (offset < 0) return -EINVAL;
  const auto length = static_cast<int64_t>(b->bytes.size());
  // At or past the end a read returns 0 bytes, which is how the end of a file is told.
  if (offset >= length) return 0;
  const auto n =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), length - offset));
  std::memcpy(out, b->bytes.data() + offset, n);
  return static_cast<int>(n);
}

int Write(Volume& v, uint64_t handle, int64_t offset, const char* data, size_t size) {
  Buffer* b = HandleBuffer(v, handle);
  if (b == nullptr) return -EBADF;
  if (b->failed) return -EIO;
  if (offset < 0) return -EINVAL;
  // No volume holds a file of more than its whole disk.
  const int64_t largest = atari::RawImageBytes(v.store.geometry());
  // This also bounds the memory: without it a write at a huge offset would make the resize below
  // allocate up to there. The real room is found out only when Commit writes the file.
  if (offset + static_cast<int64_t>(size) > largest) return -ENOSPC;
  b->dirty = true;
  if (size == 0) return 0;
  const auto end = static_cast<size_t>(offset) + size;
  // Only grows. A write past the end leaves zeros in the gap: offset 10 in a file of 4 bytes makes
  // bytes 4 to 9 zero.
  if (b->bytes.size() < end) b->bytes.resize(end);
  std::memcpy(b->bytes.data() + offset, data, size);
  return static_cast<int>(size);
}

int TruncateOpen(Volume& v, uint64_t handle, int64_t size) {
  Buffer* b = HandleBuffer(v, handle);
  if (b == nullptr) return -EBADF;
  if (size < 0) return -EINVAL;
  if (size > atari::RawImageBytes(v.store.geometry())) return -ENOSPC;
  if (static_cast<int64_t>(b->bytes.size()) != size) {
    // Growing fills with zeros. When the size is already right, the buffer is not marked and no
    // write follows.
    b->bytes.resize(static_cast<size_t>(size));
    b->dirty = true;
  }
  return 0;
}

int Truncate(Volume& v, std::string_view path, int64_t size) {
  uint64_t handle = 0;
  // For size 0 the old bytes are not needed, and O_TRUNC spares reading them from the disk.
  if (const int error = Open(v, path, O_WRONLY | (size == 0 ? O_TRUNC : 0), handle)) return error;
  int error = TruncateOpen(v, handle, size);
  // Release writes the new size to the volume and gives the handle back, so it runs even when the
  // cut was refused.
  const int released = Release(v, handle);
  return error != 0 ? error : released;
}

int Flush(Volume& v, uint64_t handle) {
  Buffer* b = HandleBuffer(v, handle);
  if (b == nullptr) return -EBADF;
  // Writes the whole file if it changed since the last write; a second flush finds it clean and
  // writes nothing.
  return Commit(v, *b);
}

int Release(Volume& v, uint64_t handle) {
  const auto it = v.handles.find(handle);
  if (it == v.handles.end()) return -EBADF;
  // This copy keeps the buffer alive, since erasing the handle may drop the last other owner.
  const std::shared_ptr<Buffer> b = it->second;
  v.handles.erase(it);
  const int error = Commit(v, *b);
  // A file on the volume is read again at its next open; a temporary one stays.
  if (--b->opens == 0 && !b->temporary && !b->dirty) {
    const auto kept = v.files.find(b->path);
    // The name may by now belong to another buffer, after an unlink and a new create, say; only
    // this one's own entry goes.
    if (kept != v.files.end() && kept->second == b) v.files.erase(kept);
  }
  return error;
}

int Unlink(Volume& v, std::string_view path) {
  const Split s = SplitPath(path);
  // A file only in memory is forgotten without touching the disk, so this comes before the test
  // for a writable volume.
  if (const std::shared_ptr<Buffer> b = BufferOf(v, s.path()); b && (!b->on_disk || b->temporary)) {
    v.files.erase(s.path());
    b->failed = true;  // an open of it writes nothing
    return 0;
  }
  if (s.temporary) return -ENOENT;
  if (const int refusal = Writable(v)) return refusal;
  int error = 0;
  const dosfs::Entry* entry = EntryOf(v, s, error);
  if (entry == nullptr) return -error;
  if (entry->directory) return -EISDIR;
  const dosfs::Change change = dosfs::Delete(v.store, s.path(), v.settings.hooks);
  Changed(v, change);
  if (!change.outcome.ok()) return Refused(v, change.outcome);
  if (const std::shared_ptr<Buffer> b = BufferOf(v, s.path())) {
    v.files.erase(s.path());
    // Without this mark a handle still open would write the file back at its close. Read does not
    // look at the mark, so open handles can go on reading the bytes.
    b->failed = true;
  }
  return 0;
}

int MakeDirectory(Volume& v, std::string_view path) {
  const Split s = SplitPath(path);
  if (s.name.empty()) return -EEXIST;
  if (const int refusal = Writable(v)) return refusal;
  std::string why;
  // A temporary name would live only in memory, which directories cannot do. It leaves `why`
  // empty, and the line below then supplies the reason.
  if (const int refusal = s.temporary ? EINVAL : NameRefusal(s.name, v.identity.kind, why)) {
    Say(v, s.path() + ": " + (why.empty() ? "a directory's name follows the DOS's rules" : why));
    return -refusal;
  }
  // A new file not yet flushed holds the name too, but dosfs cannot see it on the volume.
  if (BufferOf(v, s.path())) return -EEXIST;
  const dosfs::Change change = dosfs::MakeDirectory(
      v.store, s.path(), v.settings.now ? v.settings.now() : dosfs::Stamp{}, v.settings.hooks);
  Changed(v, change);
  // Returned without a message: mkdir -p and the like run into existing directories as a matter of
  // course.
  if (change.outcome.error == dosfs::Error::kExists) return -EEXIST;
  return change.outcome.ok() ? 0 : Refused(v, change.outcome);
}

int RemoveDirectory(Volume& v, std::string_view path) {
  const Split s = SplitPath(path);
  if (s.name.empty()) return -EBUSY;
  if (const int refusal = Writable(v)) return refusal;
  int error = 0;
  const dosfs::Entry* entry = EntryOf(v, s, error);
  if (entry == nullptr) return -error;
  if (!entry->directory) return -ENOTDIR;
  // Looks at memory as well as the volume, or files not yet written would lose the directory they
  // are to go into.
  if (!Empty(v, s.path())) return -ENOTEMPTY;
  const dosfs::Change change = dosfs::RemoveDirectory(v.store, s.path(), v.settings.hooks);
  Changed(v, change);
  return change.outcome.ok() ? 0 : Refused(v, change.outcome);
}

int Rename(Volume& v, std::string_view from_path, std::string_view to_path, bool no_replace) {
  const Split from = SplitPath(from_path), to = SplitPath(to_path);
  if (from.name.empty() || to.name.empty()) return -EBUSY;
  // EXDEV makes mv fall back on copying and deleting, which works between directories.
  if (from.directory != to.directory) return -EXDEV;
  // Compared after the change to upper case, so "a.dat" to "A.DAT" is already done.
  if (from.path() == to.path()) return 0;
  if (const int refusal = Writable(v)) return refusal;
  Attributes from_a, to_a;
  if (const int error = GetAttributes(v, from_path, from_a)) return error;
  const int to_found = GetAttributes(v, to_path, to_a);
  // ENOENT just means the new name is free; another error leaves it unknown whether something
  // would be overwritten.
  if (to_found != 0 && to_found != -ENOENT) return to_found;
  const bool to_exists = to_found == 0;
  if (to_exists && no_replace) return -EEXIST;
  // An existing directory is not replaced; the errno depends on what was to be put in its place.
  if (to_exists && to_a.directory) return from_a.directory ? -ENOTEMPTY : -EISDIR;
  if (from_a.directory && to_exists) return -ENOTDIR;
  if (!to.temporary) {
    std::string why;
    if (const int refusal = NameRefusal(to.name, v.identity.kind, why)) {
      Say(v, to.path() + ": " + why);
      return -refusal;
    }
  }
  if (from_a.directory) {
    if (to.temporary) return -EINVAL;
    // dosfs::Rename takes a bare new name, which is enough because both paths were found to share
    // a directory.
    const dosfs::Change change = dosfs::Rename(v.store, from.path(), to.name, v.settings.hooks);
    Changed(v, change);
    return change.outcome.ok() ? 0 : Refused(v, change.outcome);
  }
  const std::shared_ptr<Buffer> held = BufferOf(v, from.path());
  if (held && (held->temporary || !held->on_disk)) {
    // Only in memory: it takes its new name there, and a name of the DOS's is written now, as
    // one file in place of any old one.
    if (to_exists && to.temporary) Unlink(v, to_path);
    v.files.erase(from.path());
    // Handles on the replaced file must not write its old bytes over the new one when they close.
    if (const std::shared_ptr<Buffer> old = BufferOf(v, to.path())) old->failed = true;
    held->path = to.path();
    held->temporary = to.temporary;
    held->on_disk = to_exists && !to.temporary;
    held->dirty = true;
    v.files[held->path] = held;
    // With a handle open, its flush or release will write the file. With none, no later call
    // would, so it is written here.
    return held->opens > 0 ? 0 : Commit(v, *held);
  }
  // A file of the volume under a temporary name (an editor's "X" to "X~" before it writes a
  // new X) would have to leave the volume for memory, and a kill before the new file lands
  // would lose it: EXDEV instead, so that mv copies and deletes, each step whole, and an editor
  // copies its backup and writes X in place, which is one whole replace.
  if (to.temporary) return -EXDEV;
  if (held) {
    // The changed bytes land under the old name first, so the DOS then renames a file that is up
    // to date. If that write is refused, nothing is renamed.
    if (const int error = Commit(v, *held)) return error;
  }
  if (!to_exists) {
    const dosfs::Change change = dosfs::Rename(v.store, from.path(), to.name, v.settings.hooks);
    Changed(v, change);
    if (!change.outcome.ok()) return Refused(v, change.outcome);
    if (held) {
      v.files.erase(from.path());
      // Open handles share this buffer, so changing its path sends their later writes to the new
      // name.
      held->path = to.path();
      v.files[held->path] = held;
    }
    return 0;
  }
  // Onto a file: its bytes are replaced whole, then the old name goes.
  if (to_a.read_only) return -EACCES;
  std::shared_ptr<Buffer> b;
  // Uses the open buffer if there is one, with its latest bytes, and otherwise reads the file from
  // the volume.
  if (const int error = Load(v, from, false, b)) return error;
  dosfs::WriteOptions options;
  options.replace = true;
  if (v.settings.now) options.stamp = v.settings.now();
  const dosfs::Change written =
      dosfs::WriteFile(v.store, to.path(), AtariBytes(v, b->bytes), options, v.settings.hooks);
  Changed(v, written);
  if (!written.outcome.ok()) return Refused(v, written.outcome);
  // The delete comes after the write has succeeded: stopped between the two, the volume holds the
  // bytes under both names, while the other order could lose them.
  const dosfs::Change deleted = dosfs::Delete(v.store, from.path(), v.settings.hooks);
  Changed(v, deleted);
  // Load put the buffer into v.files, and with no handle on it no Release would take it out.
  if (b->opens == 0) v.files.erase(from.path());
  if (const std::shared_ptr<Buffer> old = BufferOf(v, to.path())) {
    v.files.erase(to.path());
    // Handles on the overwritten file must not put its old contents back.
    old->failed = true;
  }
  return deleted.outcome.ok() ? 0 : Refused(v, deleted.outcome);
}

int ChangeMode(Volume& v, std::string_view path, mode_t mode) {
  const Split s = SplitPath(path);
  Attributes a;
  if (const int error = GetAttributes(v, path, a)) return error;
  // A file not yet on the volume has no entry to lock, so the call succeeds without effect.
  if (const std::shared_ptr<Buffer> b = BufferOf(v, s.path()); b && !b->on_disk) return 0;
  const bool locked = (mode & 0222) == 0;
  const bool unlocked = (mode & 0200) != 0;
  // The DOS has one lock for the whole file. 0444 has no write bit and locks; 0644 has the owner's
  // and unlocks; 0020 has only the group's, asks for neither, and is ignored like a mode that
  // matches already.
  if (a.read_only == locked || (!locked && !unlocked)) return 0;
  if (const int refusal = Writable(v)) return refusal;
  const dosfs::Change change = dosfs::SetLocked(v.store, s.path(), locked, v.settings.hooks);
  Changed(v, change);
  return change.outcome.ok() ? 0 : Refused(v, change.outcome);
}

int Touch(Volume& v, std::string_view path) {
  Attributes a;
  // Changes nothing and only reports whether the entry exists. It answers calls for owners and
  // times, which are not stored.
  return GetAttributes(v, path, a);
}

FreeSpace Free(const Volume& v) {
  FreeSpace space;
  space.sector_bytes = atari::SectorBytesOf(v.store.geometry(), 4);
  space.total = v.identity.total_sectors;
  // The count after the last completed change; bytes still waiting in buffers are not taken off
  // it.
  space.free = v.identity.free_sectors;
  return space;
}

std::vector<std::string> Unsaved(const Volume& v) {
  std::vector<std::string> lines;
  for (const auto& [path, b] : v.files) {
    // A temporary file exists nowhere but in memory, so it ends with the mount. Those already
    // marked failed were deleted or replaced and are no loss to report.
    if (b->temporary && !b->failed) {
      lines.push_back(path + " (" + std::to_string(b->bytes.size()) +
                      " bytes) was never renamed to a name the DOS takes: it is dropped");
    }
  }
  return lines;
}

}  // namespace varnok::mount
