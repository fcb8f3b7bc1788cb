// A DOS volume as a tree of PC files, for the FUSE front (fuse_front.h) and its tests: every
// call takes a PC path ("/games/river.xex") and answers as a file system call does, 0 or a
// byte count, or minus an errno. The changes are the dosfs verbs, each whole on the volume as
// the commands make them:
//  - a file opened for writing is kept in memory and becomes one WriteFile (replacing the old
//    file only once the new one is whole) when it is flushed or released; a new file is on the
//    volume only then, so one that does not fit is never there at all;
//  - names are the DOS's, upper case, and looked up in any case; a name the DOS refuses is
//    refused (EINVAL, ENAMETOOLONG), but for the temporary names programs write before a rename
//    (".NAME.XXXXXX", "NAME~", "4913"), which live in memory until they are renamed to a name
//    the DOS takes and then are written as one file;
//  - a rename onto an existing file is one replace (WriteFile with replace, then the old name
//    deleted: a kill between the two leaves both names, each whole); one into another directory
//    is refused with EXDEV, so that mv copies and deletes.
// No call blocks on anything but the store; one caller at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dosfs.h"

namespace varnok::mount {

struct Settings {
  bool read_only = false;  // every change refused with EROFS
  // LF line ends and TAB shown for ATASCII's 9Bh and 7Fh, and turned back when written (as
  // get and put --text do); the sizes are the same either way but for CR LF written.
  bool text = false;
  std::time_t volume_time = 0;  // the time of entries without a date of their own
  // One line for the user: why a change was refused, a transfer that failed.
  std::function<void(const std::string&)> say;
  // The SpartaDOS date and time a new entry gets.
  std::function<dosfs::Stamp()> now;
  // After every change that wrote to the store (a medium that keeps a working copy saves it).
  std::function<void()> changed;
  dosfs::Hooks hooks;
};

struct Attributes {
  bool directory = false;
  bool read_only = false;  // a locked file or directory
  int64_t bytes = 0;
  std::time_t time = 0;
};

struct FreeSpace {
  int sector_bytes = 0;
  int64_t total = 0;  // sectors
  int64_t free = 0;
  int name_length = 12;  // the longest name, "NAME.EXT"
};

// A file's bytes while it is open or held in memory.
struct Buffer {
  std::string path;  // where it is: "/SUB/NAME.EXT", or a temporary name as given
  std::vector<uint8_t> bytes;
  bool temporary = false;  // a name the DOS does not take: it lives only here
  bool on_disk = false;    // the volume holds a file of the name (the old bytes, when dirty)
  bool dirty = false;      // to be written
  bool failed = false;     // its write was refused: it is dropped, the volume as it was
  int opens = 0;
  std::time_t time = 0;
};

struct Volume {
  Volume(dosfs::SectorStore& s, Settings settings_);
  dosfs::SectorStore& store;
  Settings settings;
  dosfs::Identity identity;
  std::map<std::string, dosfs::Listing> listings;        // by directory, until the next change
  std::map<std::string, std::shared_ptr<Buffer>> files;  // open or temporary, by path
  std::map<uint64_t, std::shared_ptr<Buffer>> handles;
  uint64_t next_handle = 1;
};

// Whether the volume can be used at all: its identity's outcome (a read failure, no volume).
const dosfs::Outcome& VolumeOutcome(const Volume& v);

// The names programs give a file before they rename it to its own: ".NAME.XXXXXX" (rsync,
// editors' ".NAME.swp"), "NAME~", and vim's "4913" probe.
bool TemporaryName(std::string_view name);
// 0 when `name` (upper case) can name a new entry on a volume of `kind`; else EINVAL or
// ENAMETOOLONG (a name part past 8 or an extension past 3), with `why` saying the rule.
int NameRefusal(std::string_view name, dosfs::FsKind kind, std::string& why);
// The errno of a dosfs failure.
int ErrnoOf(dosfs::Error error);

int GetAttributes(Volume& v, std::string_view path, Attributes& out);
// The names in a directory, "." and ".." not among them.
int ReadDirectory(Volume& v, std::string_view path, std::vector<std::string>& names);
// `flags` as open(2) takes them (O_ACCMODE, O_TRUNC).
int Open(Volume& v, std::string_view path, int flags, uint64_t& handle);
int Create(Volume& v, std::string_view path, int flags, uint64_t& handle);
// The bytes read, or minus an errno.
int Read(Volume& v, uint64_t handle, int64_t offset, size_t size, char* out);
int Write(Volume& v, uint64_t handle, int64_t offset, const char* data, size_t size);
int Truncate(Volume& v, std::string_view path, int64_t size);
int TruncateOpen(Volume& v, uint64_t handle, int64_t size);
// Writes what the file holds, when it changed.
int Flush(Volume& v, uint64_t handle);
int Release(Volume& v, uint64_t handle);
int Unlink(Volume& v, std::string_view path);
int MakeDirectory(Volume& v, std::string_view path);
int RemoveDirectory(Volume& v, std::string_view path);
// `no_replace`: RENAME_NOREPLACE.
int Rename(Volume& v, std::string_view from, std::string_view to, bool no_replace);
// No write bit locks the entry, the owner's write bit unlocks it.
int ChangeMode(Volume& v, std::string_view path, mode_t mode);
// chown and utimens: the entry must be there; nothing changes.
int Touch(Volume& v, std::string_view path);
FreeSpace Free(const Volume& v);
// The temporary files still in memory, which a mount's end drops: one line each.
std::vector<std::string> Unsaved(const Volume& v);

}  // namespace varnok::mount
