// The file-system kinds, one row each (kinds.cpp): how a volume of the kind is known, the rules
// its names follow, the words results name it by, and its verbs, on a session whose volume has
// been identified. dosfs.cpp goes through the row of the volume's kind: it checks a volume before
// it changes it and refuses what the kind does not write; the verbs do the rest, and each DOS's
// rules stay in its own files. Paths come parsed; a change refuses what it cannot do before its
// first write.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/names.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

// The word results name a volume by ("mydos", "bwdos"), for one Dos of a kind.
struct DosWord {
  Dos dos;
  const char* word;
};

// A volume name as SpartaDOS stores it: 8 characters, blank padded.
using VolumeName = std::array<uint8_t, 8>;

struct FileSystemKind {
  FsKind kind;
  // As messages on names and paths name the kind: "MyDOS", "Atari DOS 2.0D", "SpartaDOS".
  const char* name;

  // Names and paths.
  std::string_view separators;  // between directories: '/', then the DOS's own
  bool at_in_names;             // a new name may hold '@'
  bool digit_first;             // a new name may start with a digit
  bool up_step;                 // "<" is the DOS's way up (refused, as "." and "..")
  // How the DOS reads a name holding '*' and '?' into the 11 characters it compares with each
  // entry's name, '?' matching any (wildcards.cpp); `text` holds only name characters, '*',
  // '?' and at most one dot.
  void (*wildcards)(std::string_view text, StoredName& mask);

  // The words of each Dos the kind covers.
  std::span<const DosWord> words;

  // Fills `id` when the disk holds this kind; false otherwise or when a read failed
  // (session.failure says which).
  bool (*identify)(Session& session, Identity& id);
  // The bytes of a file a data sector holds (RoomInBytes).
  int (*data_bytes)(const Identity& id);
  // Reads every structure and every file's data, as `check` does.
  void (*check)(Session& session, const Identity& id, CheckReport& report);
  Listing (*list)(Session& session, const Identity& id, const std::vector<StoredName>& dir);
  FileRead (*read)(Session& session, const Identity& id, const std::vector<StoredName>& path);
  Change (*write)(Session& session, const Identity& id, const std::vector<StoredName>& path,
                  std::span<const uint8_t> bytes, const WriteOptions& options);
  Change (*remove)(Session& session, const Identity& id, const std::vector<StoredName>& path);
  Change (*make_directory)(Session& session, const Identity& id,
                           const std::vector<StoredName>& path, const Stamp& stamp);
  // Gives the entry of `path` the name `name` (a new name by the kind's rules) in its directory
  // (Rename).
  Change (*rename)(Session& session, const Identity& id, const std::vector<StoredName>& path,
                   const StoredName& name);
  // Sets or clears the entry's lock flag or protect bit (SetLocked).
  Change (*set_locked)(Session& session, const Identity& id, const std::vector<StoredName>& path,
                       bool locked);
  // Writes the volume name (SetLabel); nullptr for a kind that keeps none.
  Change (*set_label)(Session& session, const Identity& id, const VolumeName& name);
  // Marks `sectors` free, on a volume Check found sound with those sectors leaked.
  Change (*free_leaked)(Session& session, const std::vector<int>& sectors);
  // The writes of varnok's empty volume of the kind on a disk of geometry `g`
  // (WriteBlankVolume): false, with `why` saying so, for a geometry the kind has no volume on.
  // nullptr for a kind varnok does not format.
  bool (*blank_volume)(atari::DiskGeometry g, Plan& plan, std::string& why);
};

// Every kind, in the order identification tries them.
std::span<const FileSystemKind> FileSystemKinds();
// The row of `kind`; nullptr for FsKind::kNone.
const FileSystemKind* KindOf(FsKind kind);

// The steps every change takes before its verb (dosfs.cpp), for a run of changes that takes
// them once: the volume identified in the session and one varnok writes; the path parsed (and
// its last step held to the rules of a new name when `new_name`); the volume checked sound.
// Each is false with `o` saying why the change is refused.
Identity IdentifyIn(Session& s);
bool VolumeToChange(Session& s, Identity& id, Outcome& o);
bool PathToChange(const Identity& id, std::string_view path, bool new_name,
                  std::vector<StoredName>& steps, Outcome& o);
bool SoundToChange(Session& s, const Identity& id, Outcome& o);
// The row of an identified volume's kind.
const FileSystemKind& RowOf(const Identity& id);

// MyDOS, Atari DOS 2.0S/2.0D and Atari DOS 2.5 (mydos.cpp, dos25.cpp): one layout, three rows.
namespace mydos {
bool IdentifyMyDos(Session& session, Identity& id);
bool IdentifyDos2(Session& session, Identity& id);
bool IdentifyDos25(Session& session, Identity& id);
// Fills `id` as a volume of `kind` when sector 360 holds a VTOC of code `code` and total `total`
// and every sector of its map can be read.
bool IdentifyByVtoc(Session& session, Identity& id, FsKind kind, Dos dos, const char* fs_name,
                    int code, int total);
int DataBytes(const Identity& id);
void Check(Session& session, const Identity& id, CheckReport& report);
Listing List(Session& session, const Identity& id, const std::vector<StoredName>& dir);
FileRead Read(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change Write(Session& session, const Identity& id, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options);
Change Delete(Session& session, const Identity& id, const std::vector<StoredName>& path);
// MyDOS keeps no dates: `stamp` is not written.
Change MakeDirectory(Session& session, const Identity& id, const std::vector<StoredName>& path,
                     const Stamp& stamp);
Change FreeLeaked(Session& session, const std::vector<int>& sectors);
// How MyDOS reads a name with wildcards; DOS 2's DUP, from which MyDOS's comes, reads them alike.
void Wildcards(std::string_view text, StoredName& mask);
// MyDOS's rename refuses a locked entry (error 167); lock and unlock take directories too.
Change Rename(Session& session, const Identity& id, const std::vector<StoredName>& path,
              const StoredName& name);
Change SetLocked(Session& session, const Identity& id, const std::vector<StoredName>& path,
                 bool locked);
// The empty volumes of MyDOS, DOS 2.0S/2.0D and DOS 2.5 (blank_volume.cpp).
bool BlankVolume(atari::DiskGeometry g, Plan& plan, std::string& why);
bool BlankDos2Volume(atari::DiskGeometry g, Plan& plan, std::string& why);
bool BlankDos25Volume(atari::DiskGeometry g, Plan& plan, std::string& why);
}  // namespace mydos

// SpartaDOS 2.x/3.x and BW-DOS (sparta_*.cpp); SpartaDOS X is only read.
namespace sparta {
bool Identify(Session& session, Identity& id);
int DataBytes(const Identity& id);
void Check(Session& session, const Identity& id, CheckReport& report);
Listing List(Session& session, const Identity& id, const std::vector<StoredName>& dir);
FileRead Read(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change Write(Session& session, const Identity& id, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options);
Change Delete(Session& session, const Identity& id, const std::vector<StoredName>& path);
Change MakeDirectory(Session& session, const Identity& id, const std::vector<StoredName>& path,
                     const Stamp& stamp);
Change FreeLeaked(Session& session, const std::vector<int>& sectors);
// How BW-DOS reads a name with wildcards.
void Wildcards(std::string_view text, StoredName& mask);
// The entry verbs (sparta_entries.cpp): sector 1 with the sequence number one up, then the entry.
Change Rename(Session& session, const Identity& id, const std::vector<StoredName>& path,
              const StoredName& name);
Change SetLocked(Session& session, const Identity& id, const std::vector<StoredName>& path,
                 bool locked);
Change SetLabel(Session& session, const Identity& id, const VolumeName& name);
// SpartaDOS's empty volume (blank_volume.cpp).
bool BlankVolume(atari::DiskGeometry g, Plan& plan, std::string& why);
}  // namespace sparta

}  // namespace varnok::dosfs
