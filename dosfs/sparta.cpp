// SpartaDOS 2.x/3.x and BW-DOS: the volume record in sector 1, a bitmap, and files and
// directories as chains of sector maps; a directory is a file of 23-byte records.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "dosfs/common.h"
#include "dosfs/file_systems.h"
#include "dosfs/sparta_layout.h"

namespace varnok::dosfs::sparta {

namespace {

// With 256-byte sectors this is 2048 bits, so the bits of sectors 0 to 720 all fit in one bitmap
// sector.
constexpr int kBitsPerBitmapSector = kSectorBytes * 8;

// Rounds up for a non-negative `a`: 257 bytes over 256 give 512 / 256 = 2, and 0 bytes give 0.
int CeilDiv(int64_t a, int b) { return static_cast<int>((a + b - 1) / b); }

// The sector holding the bitmap bit of sector n.
int BitmapSectorOf(const Sector& volume, int n) {
  // Bit 0 stands for sector 0, so `n` is used without subtracting one: sector 720 gives 720 / 2048
  // = 0, the first bitmap sector.
  return static_cast<int>(Get16(volume, kFirstBitmap)) + n / kBitsPerBitmapSector;
}

// The free bit of sector n; false when its bitmap sector cannot be read.
bool FreeBit(Session& s, const Sector& volume, int n) {
  // An unreadable bitmap sector looks the same as a used one here, so a caller that must tell them
  // apart asks Failed(s) afterwards, as Identify does.
  const Sector* bits = Read(s, BitmapSectorOf(volume, n));
  return bits != nullptr && BitFree(*bits, 0, n % kBitsPerBitmapSector);
}

// A file's or directory's chain of maps: the maps and every slot they hold, in order.
struct Layout {
  std::vector<int> maps;
  std::vector<int> slots;  // the data sector of each slot, 0 for none
  std::string problem;     // empty when the chain is whole
  int unreadable = 0;      // the map whose read ended the chain, 0 for none
};

Layout WalkMaps(Session& s, int first_map, const std::string& what) {
  Layout l;
  if (first_map == 0) {
    l.problem = what + ": no sector map";
    return l;
  }
  std::vector<bool> seen(kSectors + 1, false);
  int previous = 0;
  for (int m = first_map; m != 0;) {
    const Sector* map = ChainStep(s, m, seen, what, "its map chain", l.problem);
    if (map == nullptr) {
      if (Unreadable(s, m)) l.unreadable = m;
      return l;
    }
    if (static_cast<int>(Get16(*map, kPreviousMap)) != previous) {
      l.problem = what + ": map sector " + std::to_string(m) + " names the previous map " +
                  std::to_string(Get16(*map, kPreviousMap)) + ", not " + std::to_string(previous);
      return l;
    }
    l.maps.push_back(m);
    for (int i = 0; i < kEntriesPerMap; ++i) {
      l.slots.push_back(static_cast<int>(Get16(*map, kMapEntries + 2 * i)));
    }
    previous = m;
    m = static_cast<int>(Get16(*map, kNextMap));
  }
  return l;
}

// The data sectors of a file of `length` bytes; false (with the problem) when its maps hold too
// few slots.
bool DataSlots(const Layout& l, int64_t length, const std::string& what, std::vector<int>& data,
               std::string& problem) {
  const int need = CeilDiv(length, kSectorBytes);
  if (need > static_cast<int>(l.slots.size())) {
    problem = what + ": its length " + std::to_string(length) + " needs " + SectorCount(need) +
              ", its maps hold " + std::to_string(l.slots.size());
    return false;
  }
  data.assign(l.slots.begin(), l.slots.begin() + need);
  return true;
}

// The bytes of data sectors (0: a sector of zeros), cut to `length`.
bool ReadData(Session& s, const std::vector<int>& data, int64_t length, const std::string& what,
              std::vector<uint8_t>& bytes, std::string& problem) {
  bytes.clear();
  for (int n : data) {
    if (n == 0) {
      bytes.insert(bytes.end(), kSectorBytes, 0);
      continue;
    }
    // Slot values come from the disk and can be any 16-bit number, so the range is tested before
    // the sector is read.
    const Sector* d = n <= kSectors ? Read(s, n) : nullptr;
    if (d == nullptr) {
      problem = what + ": " +
                (n > kSectors ? "sector " + std::to_string(n) + " is outside the disk"
                              : ReadProblem(s, n));
      return false;
    }
    bytes.insert(bytes.end(), d->begin(), d->end());
  }
  // Sectors are appended whole, so the tail of the last one is cut here: a length of 300 gathers
  // 512 bytes and keeps 300.
  bytes.resize(static_cast<size_t>(length));
  return true;
}

// A directory as read: its maps, its data sectors and its records as bytes.
struct Dir {
  int first_map = 0;
  Layout layout;
  std::vector<int> data;  // the data sectors its length needs
  uint32_t length = 0;    // from its own header
  std::vector<uint8_t> bytes;
  int unreadable = 0;  // a sector of it whose read failed, so its records are not all known
};

bool LoadDir(Session& s, int first_map, const std::string& what, Dir& d, std::string& problem) {
  d.first_map = first_map;
  d.layout = WalkMaps(s, first_map, what);
  if (!d.layout.problem.empty()) {
    problem = d.layout.problem;
    d.unreadable = d.layout.unreadable;
    return false;
  }
  const int first_data = d.layout.slots.front();
  const Sector* header = first_data >= 1 && first_data <= kSectors ? Read(s, first_data) : nullptr;
  if (header == nullptr) {
    if (Unreadable(s, first_data)) d.unreadable = first_data;
    problem = what + ": " +
              (first_data == 0 ? std::string("its map names no first sector")
               : first_data > kSectors
                   ? "its first sector " + std::to_string(first_data) + " is outside the disk"
                   : ReadProblem(s, first_data));
    return false;
  }
  d.length = Get24(*header, kLength);
  if (d.length < kRecordBytes || d.length % kRecordBytes != 0) {
    problem =
        what + ": length " + std::to_string(d.length) + " is not a whole number of 23-byte records";
    return false;
  }
  if (!DataSlots(d.layout, d.length, what, d.data, problem)) return false;
  if (std::find(d.data.begin(), d.data.end(), 0) != d.data.end()) {
    problem = what + ": a slot of its map within its length is 0";
    return false;
  }
  if (ReadData(s, d.data, d.length, what, d.bytes, problem)) return true;
  const auto unreadable =
      std::find_if(d.data.begin(), d.data.end(), [&s](int n) { return Unreadable(s, n); });
  if (unreadable != d.data.end()) d.unreadable = *unreadable;
  return false;
}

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

// The caller must make sure that a whole record lies at `offset` within the directory's bytes.
Record RecordAt(const Dir& d, uint32_t offset) {
  const uint8_t* b = d.bytes.data() + offset;
  Record r;
  // Offset 23 gives slot 0 and offset 46 gives slot 1; the header itself would give -1.
  r.slot = static_cast<int>(offset / kRecordBytes) - 1;
  r.offset = offset;
  r.status = b[kStatus];
  r.map = b[kFirstMap] | b[kFirstMap + 1] << 8;
  r.length = b[kLength] | b[kLength + 1] << 8 | static_cast<uint32_t>(b[kLength + 2]) << 16;
  std::copy_n(b + kName, r.name.size(), r.name.begin());
  r.stamp = {b[kDate], b[kDate + 1], b[kDate + 2], b[kTime], b[kTime + 1], b[kTime + 2]};
  return r;
}

// The records up to the length or to a status of 0, which ends a directory.
std::vector<Record> Records(const Dir& d) {
  // Deleted records are included, since PlaceRecord looks for them here; callers that want files
  // and directories test Live().
  std::vector<Record> out;
  for (uint32_t at = kRecordBytes; at + kRecordBytes <= d.length; at += kRecordBytes) {
    Record r = RecordAt(d, at);
    if (r.status == 0) break;
    out.push_back(r);
  }
  return out;
}

std::optional<Record> Find(const Dir& d, const StoredName& name) {
  for (const Record& r : Records(d)) {
    if (r.Live() && Names(name, r.name, r.slot)) return r;
  }
  return std::nullopt;
}

// The directory `steps` names; false with `o` saying why there is none.
bool FindDirectory(Session& s, const std::vector<StoredName>& steps, Dir& d, Outcome& o) {
  std::string problem;
  const Sector& volume = *Read(s, 1);
  std::vector<StoredName> walked;
  if (!LoadDir(s, static_cast<int>(Get16(volume, kMainDirMap)), "directory /", d, problem)) {
    o = ReadRefusal(s, problem);
    return false;
  }
  for (const StoredName& step : steps) {
    walked.push_back(step);
    const std::optional<Record> r = Find(d, step);
    if (!r) {
      o = NotFound(PathText(walked));
      return false;
    }
    if (!r->Directory()) {
      o = NotADirectory(PathText(walked));
      return false;
    }
    Dir sub;
    if (!LoadDir(s, r->map, "directory " + PathText(walked), sub, problem)) {
      o = ReadRefusal(s, problem);
      return false;
    }
    d = std::move(sub);
  }
  return true;
}

// What Locate finds: the directory that holds the last step, loaded whole so that a change can
// rewrite its sectors, and the live record of that name. An empty `found` is no error in itself;
// Write and MakeDirectory need it to add a new name.
struct Place {
  Dir dir;
  std::optional<Record> found;
  std::string shown;
};

// `must_exist`: a path whose last step names nothing is refused (kNotFound).
bool Locate(Session& s, const std::vector<StoredName>& path, Place& place, Outcome& o,
            bool must_exist = false) {
  if (!FindDirectory(s, {path.begin(), path.end() - 1}, place.dir, o)) return false;
  place.found = Find(place.dir, path.back());
  place.shown = PathText(path);
  if (must_exist && !place.found) {
    o = NotFound(place.shown);
    return false;
  }
  return true;
}

// Every sector a file or directory holds: its maps and the data sectors its slots name.
std::vector<int> HeldSectors(const Layout& l) {
  // Works on the whole slots, not those cut to the length, so Delete and a replace also give back
  // sectors named past the end. For a broken chain it covers just the part that was walked.
  std::vector<int> held = l.maps;
  for (int n : l.slots) {
    if (n != 0) held.push_back(n);
  }
  return held;
}

// The sector count is not stored in the record, so the map chain is walked for it. A broken chain
// still yields an entry, with the problem in it, so that a listing can go on to the next one.
Entry EntryOf(Session& s, const Record& r, const std::string& shown) {
  Entry e;
  e.name = NameText(r.name);
  e.directory = r.Directory();
  e.locked = (r.status & kProtected) != 0;
  e.slot = r.slot;
  e.stamp = r.stamp;
  e.bytes = r.length;
  const Layout l = WalkMaps(s, r.map, shown);
  e.problem = l.problem;
  e.sectors = static_cast<int>(HeldSectors(l).size());
  if (e.directory && l.problem.empty()) {
    // A subdirectory's entry holds length 0; its own header holds the length.
    Dir d;
    std::string problem;
    if (LoadDir(s, r.map, shown, d, problem)) {
      e.bytes = d.length;
    } else {
      e.problem = problem;
    }
  }
  return e;
}

// The sectors a change takes, searched as BW-DOS searches: upward from a search start (which
// follows the last sector taken), round to sector 1, never the volume's last sector.
struct Allocator {
  // As it was before the change; Commit derives the new volume record from it and puts it back on
  // undo.
  Sector volume;
  Sector bitmap;  // the first (on 720 sectors the only) bitmap sector
  // Bounds each sector taken, whether for data, maps or the directory.
  atari::SectorRange room;
  // In the order taken; Commit hands the list to the plan as its allocated sectors.
  std::vector<int> taken;
  // The two search starts come from sector 1, move on with each Take and are written back to
  // sector 1 by Commit.
  int data_hint;
  int dir_hint;

  // Sector 720 is refused even when its bit says free, hence the strict upper bound.
  bool Free(int n) const { return n >= 1 && n < kSectors && BitFree(bitmap, 0, n); }
  bool InRoom(int n) const { return n >= room.first && n <= room.last; }
  // Applies the same tests as Take, so after comparing this with the number of sectors needed,
  // that many calls of Take cannot run out.
  int Available() const {
    int count = 0;
    for (int n = 1; n < kSectors; ++n) count += Free(n) && InRoom(n);
    return count;
  }
  // Clears the bit in the allocator's own copy of the bitmap, so nothing reaches the disk before a
  // plan is carried out. Returns 0 when no sector is left and then leaves the hint as it was.
  int Take(int& hint) {
    // The start comes from the disk and may be 0 or beyond the last usable sector.
    const int start = std::clamp(hint, 1, kSectors - 1);
    for (int i = 0; i < kSectors - 1; ++i) {
      // Runs once through 1 to 719 and wraps: from 718 it tries 718, 719, then (717 + 2) % 719 + 1
      // = 1.
      const int n = (start - 1 + i) % (kSectors - 1) + 1;
      if (Free(n) && InRoom(n)) {
        SetBit(bitmap, 0, n, false);
        taken.push_back(n);
        // The hint stays on the sector just taken. Its bit is now clear, so the next search steps
        // over it.
        hint = n;
        return n;
      }
    }
    return 0;
  }
};

Allocator AllocatorFor(Session& s, const atari::SectorRange& room) {
  Allocator a;
  // Both sectors are copied, so the allocator can clear bits while the session's sectors stay as
  // they were read.
  a.volume = *Read(s, 1);
  a.bitmap = *Read(s, static_cast<int>(Get16(a.volume, kFirstBitmap)));
  a.room = room;
  a.data_hint = static_cast<int>(Get16(a.volume, kDataSearch));
  a.dir_hint = static_cast<int>(Get16(a.volume, kDirSearch));
  return a;
}

// Leaves out bit 0, which is no sector, but counts sector 720 if its bit is set. For that reason
// KeepLastUsed comes before a count that goes to disk.
int FreeBits(const Sector& bitmap) {
  int count = 0;
  for (int n = 1; n <= kSectors; ++n) count += BitFree(bitmap, 0, n);
  return count;
}

// Sector 720 stays used, as BW-DOS keeps it, in every bitmap a change writes.
void KeepLastUsed(Sector& bitmap) { SetBit(bitmap, 0, kSectors, false); }

// The volume record after a change: the free count of `bitmap`, the sequence number one up
// from `original`, the search starts.
Sector VolumeAfter(const Sector& original, const Sector& bitmap, int data_hint, int dir_hint) {
  Sector v = original;
  Put16(v, kFreeSectors, FreeBits(bitmap));
  // One byte, so 255 is followed by 0.
  v[kSequence] = static_cast<uint8_t>(original[kSequence] + 1);
  Put16(v, kDataSearch, data_hint);
  Put16(v, kDirSearch, dir_hint);
  return v;
}

// Lays out the fields where RecordAt reads them. A directory's header has the same layout, with
// the parent's first map as `map` and the directory's own length as `length`.
std::array<uint8_t, kRecordBytes> NewRecord(uint8_t status, int map, uint32_t length,
                                            const StoredName& name, const Stamp& stamp) {
  std::array<uint8_t, kRecordBytes> r{};
  r[kStatus] = status;
  r[kFirstMap] = map & 0xFF;
  r[kFirstMap + 1] = (map >> 8) & 0xFF;
  // Low byte first: 300 is 012Ch and is stored as 2Ch, 01h, 00h.
  for (int i = 0; i < 3; ++i) r[kLength + i] = (length >> (8 * i)) & 0xFF;
  std::copy(name.begin(), name.end(), r.begin() + kName);
  const uint8_t when[] = {stamp.day,  stamp.month,  stamp.year,
                          stamp.hour, stamp.minute, stamp.second};
  std::copy(std::begin(when), std::end(when), r.begin() + kDate);
  return r;
}

// The map sectors of a file or directory: each names the next and the previous and holds its
// share of `data`.
std::vector<PlannedWrite> MapWrites(const std::vector<int>& maps, const std::vector<int>& data) {
  std::vector<PlannedWrite> writes;
  for (size_t i = 0; i < maps.size(); ++i) {
    Sector m{};
    // The first map's back link and the last map's next link are 0, which is what WalkMaps expects
    // at the two ends.
    Put16(m, kNextMap, i + 1 < maps.size() ? maps[i + 1] : 0);
    Put16(m, kPreviousMap, i > 0 ? maps[i - 1] : 0);
    for (int e = 0; e < kEntriesPerMap; ++e) {
      // Entry 0 of the second map holds data[126]. Entries past the end of `data` stay 0, so the
      // last map may be quite empty.
      const size_t k = i * kEntriesPerMap + e;
      if (k < data.size()) Put16(m, kMapEntries + 2 * e, data[k]);
    }
    writes.push_back({maps[i], m});
  }
  return writes;
}

// Where a new record goes in a directory and the sector writes that put it there.
struct RecordWrites {
  std::vector<PlannedWrite> before;  // sectors no reader looks at yet
  std::vector<PlannedWrite> map;     // the directory's map, naming a new sector (if any)
  PlannedWrite commit{};             // the write that makes the record part of the directory
  int grows = 0;                     // a new directory sector, 0 when none
  std::vector<PlannedWrite> after;   // the old record's status, when it lies elsewhere
};

// The slot of a new record: the first deleted one, else a new one at the end. `grow` takes a
// directory sector when the end needs one (0 when none is left). False when the directory's
// map has no slot left.
bool PlaceRecord(Session& s, const Dir& d, const std::array<uint8_t, kRecordBytes>& record,
                 const std::optional<Record>& retire, const std::function<int()>& grow,
                 RecordWrites& w) {
  // Without a deleted record to reuse, the new one goes right behind the last, and the directory
  // grows by 23 bytes.
  uint32_t offset = d.length;
  for (const Record& r : Records(d)) {
    if (r.Deleted()) {
      offset = r.offset;
      break;
    }
  }
  // A deleted record lies below the length, so equality means that none was found.
  const bool append = offset == d.length;
  std::map<int, Sector> dirty;  // by index of the directory's data sector
  // Gives the planned contents of one directory sector, read from disk on first use. Later edits
  // land in the same copy, which matters when the record, the header and the old entry share a
  // sector. A slot of 0 starts as a sector of zeros.
  auto sector_of = [&](int index) -> Sector& {
    auto it = dirty.find(index);
    if (it != dirty.end()) return it->second;
    Sector bytes{};
    const int n = index < static_cast<int>(d.layout.slots.size()) ? d.layout.slots[index] : 0;
    if (n != 0) bytes = *Read(s, n);
    return dirty.emplace(index, bytes).first->second;
  };
  const int first_index = static_cast<int>(offset / kSectorBytes);
  // A record can lie across two sectors: at offset 253 it covers bytes 253 to 275, in indexes 0
  // and 1.
  const int last_index = static_cast<int>((offset + kRecordBytes - 1) / kSectorBytes);
  // Refused before any write is put into `w`.
  if (last_index >= static_cast<int>(d.layout.slots.size())) return false;
  for (int i = 0; i < kRecordBytes; ++i) {
    sector_of(static_cast<int>((offset + i) / kSectorBytes))[(offset + i) % kSectorBytes] =
        record[i];
  }
  // Readers stop at the length in the header, so an appended record does not exist for them until
  // this field is written.
  if (append) Put24(sector_of(0), kLength, d.length + kRecordBytes);
  // An append is committed by the header's sector. A reused record is committed by the sector with
  // its status byte, since until then it still reads as deleted.
  const int commit_index = append ? 0 : first_index;
  // The old record of a replace is deleted in the write that commits the new one when its
  // status lies there; else after it, never before.
  std::optional<PlannedWrite> retire_after;
  if (retire) {
    // Only the status byte of the old record changes, so the sector holding its first byte is the
    // one that counts, even if the record runs into the next.
    const int index = static_cast<int>(retire->offset / kSectorBytes);
    const int at = static_cast<int>(retire->offset % kSectorBytes);
    if (index == commit_index) {
      sector_of(index)[at] = kDeleted;
    } else {
      // The sector as the new record leaves it, without adding a write of it before the commit.
      const auto it = dirty.find(index);
      Sector old = it != dirty.end() ? it->second : *Read(s, d.layout.slots[index]);
      old[at] = kDeleted;
      retire_after = PlannedWrite{d.layout.slots[index], old, false,
                                  "the old entry stays beside the new one (the DOS finds the "
                                  "first)"};
    }
  }
  for (auto& [index, bytes] : dirty) {
    int n = d.layout.slots[index];
    // A slot of 0 means that the directory has no sector here yet. With a length of 253, an
    // appended record reaches index 1, whose slot may still be 0.
    if (n == 0) {
      // Write has taken this sector beforehand and just returns it, while MakeDirectory takes one
      // at this moment.
      n = grow();
      if (n == 0) return false;
      w.grows = n;
      Sector map = *Read(s, d.layout.maps[index / kEntriesPerMap]);
      // The directory's map must name the new sector. Slot 126, for example, is entry 0 of the
      // second map.
      Put16(map, kMapEntries + 2 * (index % kEntriesPerMap), n);
      w.map.push_back({d.layout.maps[index / kEntriesPerMap], map});
    }
    if (index == commit_index) {
      w.commit = {n, bytes};
    } else {
      w.before.push_back({n, bytes});
    }
  }
  if (retire_after) w.after.push_back(*retire_after);
  return true;
}

// The SpartaDOS X version is recognised and read, but not written.
bool Writable(const Sector& volume) { return volume[kVersion] == kVersion2; }

}  // namespace

// False means either that this is not such a volume or that a read failed; the session's failure
// state tells which.
bool Identify(Session& s, Identity& id) {
  const Sector* read = Read(s, 1);
  if (read == nullptr) return false;
  const Sector v = *read;
  if (v[kBootJumpTarget] != kSignature || (v[kVersion] != kVersion2 && v[kVersion] != kVersionX)) {
    return false;
  }
  id.kind = FsKind::kSpartaDos;
  const bool bw_mark =
      std::equal(std::begin(kBwDosMark), std::end(kBwDosMark), v.begin() + kBwDosMarkOffset);
  // The version byte is asked first, so a volume with the X version is called SpartaDOS X even if
  // it bears the BW-DOS mark.
  id.dos = v[kVersion] == kVersionX ? Dos::kSpartaDosX : bw_mark ? Dos::kBwDos : Dos::kSpartaDos;
  id.fs_name = v[kVersion] == kVersionX ? "SpartaDOS X" : bw_mark ? "BW-DOS" : "SpartaDOS 2.x/3.x";
  for (int i = 0; i < kVolumeNameBytes; ++i) {
    const uint8_t c = v[kVolumeName + i];
    id.volume_name += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
  }
  // Cuts trailing spaces. For a name of nothing but spaces the search gives npos, and npos + 1
  // wraps to 0, which leaves an empty name.
  id.volume_name = id.volume_name.substr(0, id.volume_name.find_last_not_of(' ') + 1);
  id.total_sectors = static_cast<int>(Get16(v, kTotalSectors));
  id.stored_free = static_cast<int>(Get16(v, kFreeSectors));
  // Changes are limited to 720 sectors of 256 bytes, because Allocator works with one bitmap
  // sector and a fixed number of sectors.
  id.writable = Writable(v) && id.total_sectors == kSectors && v[kSectorSizeCode] == 0;
  id.free_sectors = 0;
  const int first_bitmap = static_cast<int>(Get16(v, kFirstBitmap));
  // Still identified, with a free count of 0; Check then reports where the bitmap is said to lie.
  if (first_bitmap < 1 || first_bitmap > kSectors) return true;
  // A total of 720 counts sectors 1 to 719, leaving out the last one. A larger total on sector 1
  // stops at 720, the end of the disk.
  for (int n = 1; n < std::min(id.total_sectors, kSectors + 1); ++n) {
    id.free_sectors += FreeBit(s, v, n);
    // Without this, an unreadable bitmap would pass for a full disk.
    if (Failed(s)) return false;
  }
  return true;
}

int DataBytes(const Identity&) { return kSectorBytes; }

namespace {

// Walks the directory tree depth first with a stack of its own, so that a tree as deep as the
// disk holds needs no deeper recursion. A subdirectory is walked only when its first map is
// held by nothing yet, and walking it claims that map, so a directory that names one of its
// ancestors (or any sector held already) ends the walk there: the tree has no cycle to follow.
struct Checker {
  Session& s;
  CheckReport& r;
  Holders& holders;

  // A directory being walked: its records and how far the walk has come.
  struct Open {
    Dir dir;
    std::string path;
    uint32_t next = kRecordBytes;  // the offset of the next record
    std::set<StoredName> names;
  };
  std::vector<Open> stack;

  void ClaimAll(const std::vector<int>& sectors, const std::string& what) {
    for (int n : sectors) holders.Claim(n, what);
  }

  // Slots past the length that still name sectors: held, and harmless.
  void ClaimPastLength(const Layout& l, size_t need, const std::string& what) {
    int extra = 0;
    for (size_t i = need; i < l.slots.size(); ++i) {
      if (l.slots[i] == 0) continue;
      holders.Claim(l.slots[i], what);
      ++extra;
    }
    if (extra > 0) {
      r.notes.push_back(what + ": its map holds " + SectorCount(extra) +
                        " past its length (harmless)");
    }
  }

  void Walk(int main_map) {
    Enter(main_map, 0, "/");
    while (!stack.empty()) {
      Open& open = stack.back();
      if (open.next + kRecordBytes > open.dir.length) {
        stack.pop_back();
        continue;
      }
      const Record e = RecordAt(open.dir, open.next);
      open.next += kRecordBytes;
      CheckRecord(open, e);  // may push a directory, after which `open` is not to be used
    }
  }

  // Reads the directory of map `first_map` and puts it on the stack.
  void Enter(int first_map, int parent_map, const std::string& path) {
    const std::string what = "directory " + path;
    Dir d;
    std::string problem;
    if (!LoadDir(s, first_map, what, d, problem)) {
      r.problems.push_back(problem);
      // Whole maps name the directory's sectors even when its records cannot be taken.
      ClaimAll(d.layout.problem.empty() ? HeldSectors(d.layout) : d.layout.maps, what);
      if (d.unreadable != 0) {
        // A map that cannot be read is named by the one before it: it is the directory's too.
        if (d.unreadable == d.layout.unreadable) holders.Claim(d.unreadable, what);
        holders.Unreached("what " + what + " holds (its sector " + std::to_string(d.unreadable) +
                          " cannot be read)");
      }
      return;
    }
    ClaimAll(d.layout.maps, what);
    ClaimAll(d.data, what);
    ClaimPastLength(d.layout, d.data.size(), what);
    const uint8_t status = d.bytes[kStatus];
    if (status != kHeaderStatus && status != 0) {
      r.problems.push_back(what + ": header status " + Hex(status) + ", not 28h");
    }
    const int parent = d.bytes[kFirstMap] | d.bytes[kFirstMap + 1] << 8;
    if (parent != parent_map) {
      r.problems.push_back(what + ": its header names parent map " + std::to_string(parent) +
                           ", not " + std::to_string(parent_map));
    }
    std::vector<int> sectors = d.layout.maps;
    sectors.insert(sectors.end(), d.data.begin(), d.data.end());
    r.files.push_back(CheckedFile{path, true, d.bytes, sectors});
    stack.push_back(Open{std::move(d), path, kRecordBytes, {}});
  }

  void CheckRecord(Open& open, const Record& e) {
    const std::string what = "directory " + open.path;
    const std::string slot = "record " + std::to_string(e.slot);
    if (e.status == 0) {
      r.problems.push_back(what + ": " + slot +
                           " has status 00h, which ends a directory, inside its length " +
                           std::to_string(open.dir.length));
      open.next = open.dir.length;
      return;
    }
    if (e.Deleted()) {
      if (e.status != kDeleted) {
        r.notes.push_back(what + ": " + slot + " has status " + Hex(e.status) +
                          ", neither in use nor deleted; BW-DOS passes it over and takes it "
                          "for a new record");
      }
      return;
    }
    NoteName(r, what, slot, e.name, e.slot, open.names);
    const std::string sub = Join(open.path, e.name);
    if (e.status & kSubdirectory) {
      if (e.map < 1 || e.map > kSectors || holders.Held(e.map)) {
        r.problems.push_back(
            "directory " + sub + ": its map " + std::to_string(e.map) +
            (e.map < 1 || e.map > kSectors ? " is outside the disk" : " is held already"));
        return;
      }
      Enter(e.map, open.dir.first_map, sub);
      return;
    }
    CheckFile(e, sub);
  }

  void CheckFile(const Record& e, const std::string& sub) {
    const std::string what = "file " + sub;
    const Layout l = WalkMaps(s, e.map, what);
    if (!l.problem.empty()) {
      r.problems.push_back(l.problem);
      // The maps read name their data sectors, past the length or not.
      ClaimAll(HeldSectors(l), what);
      // The map that cannot be read is named by the one before it; what follows is unknown.
      if (l.unreadable != 0) {
        holders.Claim(l.unreadable, what);
        holders.Unreached(what + " past its unreadable sector " + std::to_string(l.unreadable));
      }
      return;
    }
    ClaimAll(l.maps, what);
    std::vector<int> data;
    std::string problem;
    if (!DataSlots(l, e.length, what, data, problem)) {
      r.problems.push_back(problem);
      ClaimPastLength(l, 0, what);
      return;
    }
    int sparse = 0;
    for (int n : data) {
      if (n == 0) {
        ++sparse;
      } else {
        holders.Claim(n, what);
      }
    }
    if (sparse > 0) {
      r.notes.push_back(what + ": " + SectorCount(sparse) +
                        " of its length are 0 in its map and read " +
                        "as zeros (BW-DOS 1.30 stops there with error 166)");
    }
    ClaimPastLength(l, data.size(), what);
    CheckedFile file{sub, false, {}, l.maps};
    for (int n : data) {
      if (n != 0) file.sectors.push_back(n);
    }
    if (!ReadData(s, data, e.length, what, file.bytes, problem)) {
      r.problems.push_back(problem);
      return;
    }
    r.files.push_back(std::move(file));
  }
};

}  // namespace

void Check(Session& s, const Identity& id, CheckReport& r) {
  const Sector v = *Read(s, 1);
  if (id.total_sectors != kSectors) {
    r.problems.push_back("sector 1: " + std::to_string(id.total_sectors) +
                         " sectors, but the disk has " + std::to_string(kSectors));
  }
  if (v[kSectorSizeCode] != 0) {
    r.problems.push_back("sector 1: sector size code " + Hex(v[kSectorSizeCode]) +
                         ", not 00h (256 bytes)");
  }
  const int bitmaps = v[kBitmapSectors];
  const int first_bitmap = static_cast<int>(Get16(v, kFirstBitmap));
  if (bitmaps != CeilDiv(kSectors + 1, kBitsPerBitmapSector) ||
      first_bitmap <= atari::kBootSectors || first_bitmap + bitmaps - 1 > kSectors) {
    r.problems.push_back("sector 1: " + std::to_string(bitmaps) + " bitmap sectors from " +
                         std::to_string(first_bitmap) + ", not 1 within the disk");
    return;
  }
  const Sector* bits_read = Read(s, first_bitmap);
  if (bits_read == nullptr) {
    r.problems.push_back("bitmap: " + ReadProblem(s, first_bitmap));
    return;
  }
  const Sector bits = *bits_read;
  const struct {
    int offset;
    const char* what;
  } hints[] = {{kDataSearch, "data"}, {kDirSearch, "directory"}};
  for (const auto& h : hints) {
    const uint32_t at = Get16(v, h.offset);
    if (at < 1 || at > kSectors) {
      r.problems.push_back("sector 1: the search for free " + std::string(h.what) +
                           " sectors starts at " + std::to_string(at) + ", outside the disk");
    }
  }
  auto is_free = [bits](int n) { return BitFree(bits, 0, n); };
  int free_bits = 0;
  for (int n = 1; n <= kSectors; ++n) free_bits += is_free(n);
  if (id.stored_free > free_bits) {
    r.problems.push_back("sector 1: free count " + std::to_string(id.stored_free) +
                         ", but the bitmap has " + std::to_string(free_bits) + " free sectors");
  } else if (id.stored_free < free_bits) {
    r.notes.push_back("sector 1: free count " + std::to_string(id.stored_free) +
                      ", lower than the " + std::to_string(free_bits) +
                      " free sectors of the bitmap: a change was cut short between the two "
                      "(harmless; the next change sets it)");
  }
  if (is_free(0)) r.problems.push_back("bitmap: the bit of sector 0 is set");
  for (int n = kSectors + 1; n < kBitsPerBitmapSector; ++n) {
    if (is_free(n)) {
      r.problems.push_back("bitmap: sectors past " + std::to_string(kSectors) + " are marked free");
      break;
    }
  }
  if (is_free(kSectors)) {
    r.notes.push_back(
        "bitmap: sector 720 is marked free, which BW-DOS never uses (its free "
        "count shows one sector too many); the next change marks it used");
  }

  Holders holders(r, is_free, "bitmap");
  for (int n = 1; n <= atari::kBootSectors; ++n) holders.Claim(n, "boot sectors");
  holders.Claim(first_bitmap, "bitmap");
  const int main_map = static_cast<int>(Get16(v, kMainDirMap));
  if (main_map < 1 || main_map > kSectors) {
    r.problems.push_back("sector 1: the main directory's map " + std::to_string(main_map) +
                         " is outside the disk");
  } else {
    Checker{s, r, holders, {}}.Walk(main_map);
  }
  // The volume's last sector is BW-DOS's to keep used.
  holders.Finish([](int n) { return n < kSectors; });
}

Listing List(Session& s, const Identity& id, const std::vector<StoredName>& dir) {
  Listing l;
  l.volume = id;
  l.path = PathText(dir);
  Dir d;
  if (!FindDirectory(s, dir, d, l.outcome)) return l;
  for (const Record& r : Records(d)) {
    if (!r.Live()) continue;
    l.entries.push_back(EntryOf(s, r, Join(l.path, r.name)));
    // A fault in one file stays in its entry, but a stopped session ends the listing, with the
    // entries gathered so far.
    if (Stopped(s)) {
      l.outcome = s.failure;
      return l;
    }
  }
  return l;
}

namespace {

// What read says of a file whose map has empty slots (0) among `data`, the slots its length
// needs; empty when it has none. Slots count from 1.
std::string SparseNote(const std::string& shown, const std::vector<int>& data, int64_t length) {
  std::vector<int> slots;
  std::string bytes;
  for (size_t i = 0; i < data.size();) {
    if (data[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < data.size() && data[j + 1] == 0) ++j;
    for (size_t k = i; k <= j; ++k) slots.push_back(static_cast<int>(k) + 1);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(j + 1) * kSectorBytes, length) - 1;
    bytes +=
        (bytes.empty() ? "" : ", ") + std::to_string(i * kSectorBytes) + "-" + std::to_string(last);
    i = j + 1;
  }
  if (slots.empty()) return {};
  const bool one = slots.size() == 1;
  return shown + ": map " + (one ? "slot " : "slots ") + SectorList(slots) +
         (one ? " is" : " are") + " empty (sparse): bytes " + bytes +
         " read as zeros, which BW-DOS's COPY refuses";
}

}  // namespace

FileRead Read(Session& s, const Identity&, const std::vector<StoredName>& path) {
  FileRead f;
  Place place;
  if (!Locate(s, path, place, f.outcome, true)) return f;
  const Record& r = *place.found;
  f.entry = EntryOf(s, r, place.shown);
  if (f.entry.directory) {
    f.outcome = IsADirectory(place.shown);
    return f;
  }
  const Layout l = WalkMaps(s, r.map, place.shown);
  std::vector<int> data;
  std::string problem = l.problem;
  if (problem.empty() && DataSlots(l, r.length, place.shown, data, problem)) {
    f.note = SparseNote(place.shown, data, r.length);
    ReadData(s, data, r.length, place.shown, f.bytes, problem);
  }
  if (Stopped(s)) {
    f.outcome = s.failure;
  } else if (!problem.empty()) {
    f.outcome = Refusal(Error::kBrokenFile, problem);
    f.outcome.sector = s.failure.sector;
    f.outcome.status = s.failure.status;
  }
  return f;
}

namespace {

// The writes of a change that adds the record `record` to `place.dir` (replacing
// `place.found` when `replace`), after `fresh`: the new sectors of the file or directory,
// already taken from `a`. Fills and carries out the plan.
Change Commit(Session& s, Allocator& a, const Place& place,
              const std::array<uint8_t, kRecordBytes>& record, std::vector<PlannedWrite> fresh,
              bool replace, const std::string& verb, const std::function<int()>& grow) {
  Change ch;
  const Sector volume = a.volume;
  // Read again from the session, because a.bitmap already has the new sectors marked used; this
  // one goes into the undo.
  const Sector bitmap = *Read(s, static_cast<int>(Get16(volume, kFirstBitmap)));
  Plan plan;
  Describe(plan, place.shown, verb);

  // In place, when the map and the length of the old record lie in one sector; else a new
  // record, and the old one deleted after it.
  const std::optional<Record>& old = place.found;
  // First map and length must change in a single sector write, or a reader could meet the new map
  // with the old length. `old` is looked at only when `replace` is set, and then it must hold a
  // record.
  const bool in_place = replace && (old->offset + kFirstMap) / kSectorBytes ==
                                       (old->offset + kLength + 2) / kSectorBytes;
  RecordWrites w;
  if (in_place) {
    // Keyed by sector number here, not by index in the directory as in PlaceRecord.
    std::map<int, Sector> dirty;
    for (int i = 0; i < kRecordBytes; ++i) {
      const uint32_t at = old->offset + i;
      const int n = place.dir.data[at / kSectorBytes];
      auto it = dirty.find(n);
      if (it == dirty.end()) it = dirty.emplace(n, *Read(s, n)).first;
      // The status (protection aside) stays as it was.
      if (i != kStatus) it->second[at % kSectorBytes] = record[i];
    }
    // The write that switches the entry from the old chain to the new one.
    const int commit_sector = place.dir.data[(old->offset + kFirstMap) / kSectorBytes];
    w.commit = {commit_sector, dirty[commit_sector]};
    for (auto& [n, bytes] : dirty) {
      if (n != commit_sector) w.after.push_back({n, bytes, false, "its date stays the old one"});
    }
  } else {
    if (!PlaceRecord(s, place.dir, record, replace ? old : std::nullopt, grow, w)) {
      ch.outcome = Refusal(Error::kDirectoryFull,
                           "the directory of " + place.shown + " has no room in its sector map");
      return ch;
    }
  }

  // Taken from the allocator only now, because `grow` may have claimed one more sector inside
  // PlaceRecord.
  Sector taken = a.bitmap;
  KeepLastUsed(taken);
  const Sector allocated_volume = VolumeAfter(volume, taken, a.data_hint, a.dir_hint);
  // The lower free count goes out before the bitmap that marks the sectors used.
  plan.writes.push_back({1, allocated_volume});
  plan.writes.push_back({static_cast<int>(Get16(volume, kFirstBitmap)), taken});
  // No directory entry names these sectors yet, so their order does not matter to a reader.
  std::vector<PlannedWrite> private_writes = std::move(fresh);
  // A new directory sector is the change's own, like the file's sectors.
  for (const PlannedWrite& b : w.before) {
    if (b.sector == w.grows) private_writes.push_back(b);
  }
  std::erase_if(w.before, [&w](const PlannedWrite& b) { return b.sector == w.grows; });
  std::sort(private_writes.begin(), private_writes.end(),
            [](const PlannedWrite& x, const PlannedWrite& y) { return x.sector < y.sector; });
  plan.writes.insert(plan.writes.end(), private_writes.begin(), private_writes.end());
  // A deleted record's other bytes, and record bytes past the length: no reader sees them.
  plan.writes.insert(plan.writes.end(), w.before.begin(), w.before.end());
  // The writes before this index change no entry that a reader can see. From here on the directory
  // itself changes, beginning with its map if it grows.
  plan.undoable = plan.writes.size();
  plan.writes.insert(plan.writes.end(), w.map.begin(), w.map.end());
  // Not the same as `undoable` when the directory grows, since the write of its map then comes
  // between the two.
  plan.commit = plan.writes.size();
  plan.writes.push_back(w.commit);
  plan.writes.insert(plan.writes.end(), w.after.begin(), w.after.end());

  if (replace) {
    const Layout l = WalkMaps(s, old->map, place.shown);
    plan.freed = HeldSectors(l);
    // Built on `taken`, so the new sectors stay used while the old ones become free.
    Sector freed = taken;
    for (int n : plan.freed) SetBit(freed, 0, n, true);
    plan.writes.push_back({static_cast<int>(Get16(volume, kFirstBitmap)), freed, true});
    Sector v = allocated_volume;
    // Only the free count changes; the sequence number stays one up, so a replace counts as one
    // change although sector 1 is written twice.
    Put16(v, kFreeSectors, FreeBits(freed));
    plan.writes.push_back(
        {1, v, false, "the free count on sector 1 lags behind the bitmap (harmless)"});
  }
  // Given back, the volume is as it was, sequence number included: no entry changed.
  plan.undo = {{static_cast<int>(Get16(volume, kFirstBitmap)), bitmap}, {1, volume}};
  plan.allocated = a.taken;
  ch.outcome = Execute(s, plan, ch.writes);
  return ch;
}

bool RefuseName(const Place& place, bool replace, bool directory, Outcome& o) {
  if (!place.found) return false;
  if (place.found->Directory() && !directory) {
    o = IsADirectory(place.shown);
  } else if (!replace || directory) {
    o = Exists(place.shown);
  } else if (place.found->status & kProtected) {
    o = Refusal(Error::kLocked, place.shown + " is protected");
  } else {
    return false;
  }
  return true;
}

std::string NoRoom(const std::string& shown, const std::string& what, int needed,
                   const Allocator& a, bool replace) {
  return dosfs::NoRoom(shown, what, needed, a.Available(), a.room, replace);
}

// One more directory sector when a new record at the end of `d` needs one.
int GrowthNeeded(const Dir& d) {
  // Has to choose as PlaceRecord does, where a deleted record is reused and needs no new sector,
  // or the count of sectors needed would be wrong.
  for (const Record& r : Records(d)) {
    if (r.Deleted()) return 0;
  }
  // A length of 230 ends the new record at byte 252, still in index 0. A length of 253 ends it at
  // 275, in index 1.
  const int last_index = static_cast<int>((d.length + kRecordBytes - 1) / kSectorBytes);
  // Also gives 1 when the map has no slot left; PlaceRecord then refuses the change.
  return last_index < static_cast<int>(d.layout.slots.size()) && d.layout.slots[last_index] != 0
             ? 0
             : 1;
}

}  // namespace

Change Write(Session& s, const Identity&, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome)) return ch;
  if (RefuseName(place, options.replace, false, ch.outcome)) return ch;
  const bool replace = place.found.has_value();
  const int data_count = CeilDiv(static_cast<int64_t>(bytes.size()), kSectorBytes);
  // BW-DOS starts a new map when one fills, so a file of 126 sectors has a second, empty one.
  const int map_count = data_count / kEntriesPerMap + 1;
  // The same test as for `in_place` in Commit, and the two must agree: a record rewritten where it
  // is needs no directory sector, a moved one may.
  const bool relocate = replace && (place.found->offset + kFirstMap) / kSectorBytes !=
                                       (place.found->offset + kLength + 2) / kSectorBytes;
  const int growth = !replace || relocate ? GrowthNeeded(place.dir) : 0;
  const int needed = data_count + map_count + growth;

  Allocator a = AllocatorFor(s, options.room);
  // Once this is passed, the calls of Take below cannot run out of sectors.
  if (a.Available() < needed) {
    ch.outcome =
        Refusal(Error::kNoRoom,
                NoRoom(place.shown, std::to_string(bytes.size()) + " bytes", needed, a, replace));
    return ch;
  }
  // The first map, a directory sector if the directory grows, then the data sectors upward
  // with the further maps among them.
  std::vector<int> maps{a.Take(a.data_hint)};
  const int grown = growth != 0 ? a.Take(a.dir_hint) : 0;
  std::vector<int> data;
  for (int i = 0; i < data_count; ++i) {
    // For 127 data sectors, the second map is taken at i = 126, just before the data sector that
    // is its first entry.
    if (i > 0 && i % kEntriesPerMap == 0) maps.push_back(a.Take(a.data_hint));
    data.push_back(a.Take(a.data_hint));
  }
  // Adds the empty last map that map_count includes: 252 data sectors get their second map in the
  // loop and the third here. An empty file has just the first map.
  if (data_count > 0 && data_count % kEntriesPerMap == 0) maps.push_back(a.Take(a.data_hint));

  std::vector<PlannedWrite> fresh = MapWrites(maps, data);
  for (int i = 0; i < data_count; ++i) {
    // Starts as zeros, which fill the rest of the last sector: 300 bytes put 44 into the second
    // one.
    Sector d{};
    const size_t start = static_cast<size_t>(i) * kSectorBytes;
    std::copy_n(bytes.begin() + start, std::min<size_t>(kSectorBytes, bytes.size() - start),
                d.begin());
    fresh.push_back({data[i], d});
  }
  const auto record = NewRecord(kInUse, maps.front(), static_cast<uint32_t>(bytes.size()),
                                path.back(), options.stamp);
  // The directory sector is already taken, so `grow` only names it. A 0 would make PlaceRecord
  // report a lack of room.
  ch = Commit(s, a, place, record, std::move(fresh), replace, "written", [grown] { return grown; });
  // Commit returns a new Change, so the entry can be filled in only after it.
  ch.entry.name = NameText(path.back());
  ch.entry.bytes = static_cast<int64_t>(bytes.size());
  ch.entry.sectors = data_count + map_count;
  ch.entry.stamp = options.stamp;
  return ch;
}

Change Delete(Session& s, const Identity&, const std::vector<StoredName>& path) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(s, r, place.shown);
  if (r.status & kProtected) {
    ch.outcome = Refusal(Error::kLocked, place.shown + " is protected");
    return ch;
  }
  if (r.Directory()) {
    Dir sub;
    std::string problem;
    if (!LoadDir(s, r.map, place.shown, sub, problem)) {
      ch.outcome = ReadRefusal(s, problem);
      return ch;
    }
    int live = 0;
    for (const Record& e : Records(sub)) live += e.Live();
    if (live > 0) {
      ch.outcome = NotEmpty(place.shown, live);
      return ch;
    }
  }
  const Sector volume = *Read(s, 1);
  const int bitmap_sector = static_cast<int>(Get16(volume, kFirstBitmap));
  Plan plan;
  const int status_sector = place.dir.data[r.offset / kSectorBytes];
  Sector entry = *Read(s, status_sector);
  entry[r.offset % kSectorBytes + kStatus] = kDeleted;  // 08h to 10h; the rest stays
  plan.writes.push_back({status_sector, entry});
  plan.freed = HeldSectors(WalkMaps(s, r.map, place.shown));
  Sector bitmap = *Read(s, bitmap_sector);
  for (int n : plan.freed) SetBit(bitmap, 0, n, true);
  KeepLastUsed(bitmap);
  plan.writes.push_back({bitmap_sector, bitmap, true});
  plan.writes.push_back({1, VolumeAfter(volume, bitmap, kEraseDataSearch, kEraseDirSearch), false,
                         "the free count on sector 1 lags behind the bitmap (harmless)"});
  Describe(plan, place.shown, "deleted");
  ch.outcome = Execute(s, plan, ch.writes);
  return ch;
}

Change MakeDirectory(Session& s, const Identity&, const std::vector<StoredName>& path,
                     const Stamp& stamp) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome)) return ch;
  if (RefuseName(place, false, true, ch.outcome)) return ch;
  const int growth = GrowthNeeded(place.dir);
  Allocator a = AllocatorFor(s, atari::kWholeDisk);
  // One sector for the map, one for the data and perhaps one for the parent directory.
  if (a.Available() < 2 + growth) {
    ch.outcome = Refusal(Error::kNoRoom, NoRoom(place.shown, "a directory", 2 + growth, a, false));
    return ch;
  }
  const int map = a.Take(a.dir_hint);
  const int data = a.Take(a.dir_hint);
  std::vector<PlannedWrite> fresh = MapWrites({map}, {data});
  // The header is a record of its own: the parent's first map, a length of 23 that covers just the
  // header, and the directory's name.
  Sector header{};
  const auto head = NewRecord(kHeaderStatus, place.dir.first_map, kRecordBytes, path.back(), stamp);
  std::copy(head.begin(), head.end(), header.begin());
  fresh.push_back({data, header});
  // The entry in the parent gets length 0; LoadDir and EntryOf take the real one from the header
  // written above.
  const auto record = NewRecord(kHeaderStatus, map, 0, path.back(), stamp);
  // Here the parent's extra sector is taken only when PlaceRecord asks for it, through a reference
  // to the same allocator whose bitmap Commit then writes.
  ch = Commit(s, a, place, record, std::move(fresh), false, "made",
              [&a] { return a.Take(a.dir_hint); });
  ch.entry.name = NameText(path.back());
  ch.entry.directory = true;
  ch.entry.bytes = kRecordBytes;
  // The map and the data sector; a sector added to the parent is not counted.
  ch.entry.sectors = 2;
  ch.entry.stamp = stamp;
  return ch;
}

Change FreeLeaked(Session& s, const std::vector<int>& sectors) {
  Change ch;
  const Sector volume = *Read(s, 1);
  const int bitmap_sector = static_cast<int>(Get16(volume, kFirstBitmap));
  const Sector bitmap = *Read(s, bitmap_sector);
  Sector freed = bitmap;
  for (int n : sectors) SetBit(freed, 0, n, true);
  // The free count follows the bitmap, never the other way: a count above the bitmap's would
  // offer sectors that are not there.
  const PlannedWrite count{1,
                           VolumeAfter(volume, freed, static_cast<int>(Get16(volume, kDataSearch)),
                                       static_cast<int>(Get16(volume, kDirSearch))),
                           false, "the free count on sector 1 lags behind the bitmap (harmless)"};
  ch.outcome = Execute(
      s, FreeingPlan(sectors, {bitmap_sector, freed}, {bitmap_sector, bitmap}, {count}), ch.writes);
  ch.entry.sectors = static_cast<int>(sectors.size());
  return ch;
}

}  // namespace varnok::dosfs::sparta
