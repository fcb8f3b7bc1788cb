// The SpartaDOS volume as its verbs see it (sparta_*.cpp): chains of sector maps, directories
// and their records, a path's place, and the allocator of a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dosfs/common.h"
#include "dosfs/file_systems.h"
#include "dosfs/sparta_layout.h"

namespace varnok::dosfs::sparta {

inline int CeilDiv(int64_t a, int b) { return static_cast<int>((a + b - 1) / b); }

// The volume's geometry is the session's (a volume whose sector 1 says another is refused).
// The bytes of a file a data sector holds, and of a sector map or a directory sector.
inline int SectorSize(const Session& s) { return s.geometry.sector_bytes; }
// The volume's last sector, which BW-DOS never takes.
inline int LastSector(const Session& s) { return s.geometry.sectors; }
// The data sectors one map holds: 62 on 128-byte sectors, 126 on 256.
inline int EntriesPerMap(const Session& s) { return (SectorSize(s) - kMapEntries) / 2; }
// The sector size code (byte 31) of a volume of the session's sector size.
inline uint8_t SizeCode(const Session& s) {
  return SectorSize(s) == 128 ? kSizeCode128 : kSizeCode256;
}
// The bitmap sectors of a volume of `sectors` sectors of `bytes` each: one bit for each of
// sectors 0 to `sectors`.
inline int BitmapSectorsFor(int sectors, int bytes) {
  return CeilDiv(int64_t{sectors} + 1, 8 * bytes);
}
// The sectors a change may take: `room`, where kAnySector stands for every sector of the disk
// whatever its geometry.
atari::SectorRange RoomOn(const Session& s, const atari::SectorRange& room);

// A volume's bitmap, every sector of it as read: sector n is free when bit n % (8 * size) of
// bitmap sector n / (8 * size) is set.
struct Bitmap {
  int first = 0;  // its first sector, as sector 1 names it
  int bits_per_sector = 0;
  std::vector<Sector> sectors;
  // Sectors past those the bitmap holds read as used.
  bool Free(int n) const;
  void Set(int n, bool free);
  // The bitmap sector that holds sector n's bit.
  int SectorOf(int n) const { return first + n / bits_per_sector; }
  // Its free bits of sectors 1 to `last`.
  int FreeCount(int last) const;
};
// The bitmap sector 1 names, all byte-15 sectors of it; false when one of them lies outside the
// disk or cannot be read (session.failure says which).
bool ReadBitmap(Session& s, const Sector& volume, Bitmap& b);
// The writes that turn the bitmap `before` into `after`: each bitmap sector that differs, in
// ascending order; `frees` marks them as writes that free sectors of the old file, each naming
// the sectors it frees.
std::vector<PlannedWrite> BitmapWrites(const Bitmap& after, const Bitmap& before,
                                       bool frees = false);

// A file's or directory's chain of maps: the maps and every slot they hold, in order.
struct Layout {
  std::vector<int> maps;
  std::vector<int> slots;  // the data sector of each slot, 0 for none
  std::string problem;     // empty when the chain is whole
  int unreadable = 0;      // the map whose read ended the chain, 0 for none
};

Layout WalkMaps(Session& s, int first_map, const std::string& what);
// The data sectors of a file of `length` bytes; false (with the problem) when its maps hold too
// few slots.
bool DataSlots(const Session& s, const Layout& l, int64_t length, const std::string& what,
               std::vector<int>& data, std::string& problem);
// The bytes of data sectors (0: a sector of zeros), cut to `length`.
bool ReadData(Session& s, const std::vector<int>& data, int64_t length, const std::string& what,
              std::vector<uint8_t>& bytes, std::string& problem);

// A directory as read: its maps, its data sectors and its records as bytes.
struct Dir {
  int first_map = 0;
  Layout layout;
  std::vector<int> data;  // the data sectors its length needs
  uint32_t length = 0;    // from its own header
  std::vector<uint8_t> bytes;
  int unreadable = 0;  // a sector of it whose read failed, so its records are not all known
};

// The directory of map `first_map`; false with `problem` when it cannot be read whole.
bool LoadDir(Session& s, int first_map, const std::string& what, Dir& d, std::string& problem);

// A record of a directory, from its second record on.
struct Record {
  int slot = 0;  // 0 for the record after the header
  uint32_t offset = 0;
  uint8_t status = 0;
  int map = 0;
  uint32_t length = 0;
  StoredName name{};
  Stamp stamp;
  // BW-DOS goes by the in-use bit alone: a record without it is free for a new one, whether
  // ERASE marked it deleted or not; one with it is a file or directory, deleted bit or not.
  bool Deleted() const { return (status & kInUse) == 0; }
  bool Live() const { return !Deleted(); }
  bool Directory() const { return Live() && (status & kSubdirectory); }
};

// The record at `offset` of a directory read.
Record RecordAt(const Dir& d, uint32_t offset);
// The records up to the length or to a status of 0, which ends a directory.
std::vector<Record> Records(const Dir& d);
// The live record of that name, if any.
std::optional<Record> Find(const Dir& d, const StoredName& name);
// The directory `steps` names; false with `o` saying why there is none.
bool FindDirectory(Session& s, const std::vector<StoredName>& steps, Dir& d, Outcome& o);

// A path's directory and the record of its last step.
struct Place {
  Dir dir;
  std::optional<Record> found;
  std::string shown;
};
// `must_exist`: a path whose last step names nothing is refused (kNotFound).
bool Locate(Session& s, const std::vector<StoredName>& path, Place& place, Outcome& o,
            bool must_exist = false);

// Every sector a file or directory holds: its maps and the data sectors its slots name.
std::vector<int> HeldSectors(const Layout& l);
// The entry of a record as dir shows it; `shown` names it in messages.
Entry EntryOf(Session& s, const Record& r, const std::string& shown);

// The sectors a change takes, searched as BW-DOS searches: upward from a search start (which
// follows the last sector taken), round to sector 1, never the volume's last sector.
struct Allocator {
  Sector volume;
  Bitmap original;  // as read
  Bitmap bitmap;    // with the sectors taken marked used
  atari::SectorRange room;
  int last = 0;  // the volume's last sector, never taken
  std::vector<int> taken;
  int data_hint;
  int dir_hint;

  bool Free(int n) const { return n >= 1 && n < last && bitmap.Free(n); }
  bool InRoom(int n) const { return n >= room.first && n <= room.last; }
  // The free sectors of the room.
  int Available() const;
  // The first free sector of the room from `hint` on, marked used; `hint` follows it. 0 when
  // none is left.
  int Take(int& hint);
};

// The allocator of a change with sectors from `room`, from the volume record and bitmap as read
// (by the check before the change, so each is there).
Allocator AllocatorFor(Session& s, const atari::SectorRange& room);
// The volume's last sector stays used, as BW-DOS keeps it, in every bitmap a change writes.
void KeepLastUsed(Session& s, Bitmap& bitmap);
// The volume record after a change: the free count of `bitmap`, the sequence number one up
// from `original`, the search starts.
Sector VolumeAfter(Session& s, const Sector& original, const Bitmap& bitmap, int data_hint,
                   int dir_hint);

}  // namespace varnok::dosfs::sparta
