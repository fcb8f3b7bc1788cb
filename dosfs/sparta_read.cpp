// SpartaDOS 2.x/3.x and BW-DOS, reading: the volume record in sector 1, a bitmap, and files
// and directories as chains of sector maps; a directory is a file of 23-byte records.
#include <algorithm>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

namespace {

// The free bit of sector n; false when its bitmap sector cannot be read.
bool FreeBit(Session& s, const Sector& volume, int n) {
  // With 128-byte sectors one bitmap sector covers 1024 sectors, so sector 1500 is looked up in
  // the second bitmap sector at bit 476. The bitmap sectors are taken to follow one another on
  // disk, starting at the one the volume record names.
  const int bits_per_sector = 8 * SectorSize(s);
  const Sector* bits = Read(s, static_cast<int>(Get16(volume, kFirstBitmap)) + n / bits_per_sector);
  return bits != nullptr && BitFree(*bits, 0, n % bits_per_sector);
}

// A version 21h volume passes Identify and can be read, but it is never reported as writable.
bool Writable(const Sector& volume) { return volume[kVersion] == kVersion2; }

}  // namespace

// Follows the next links from the first map and gathers every slot in file order. When the chain
// breaks, the maps and slots gathered so far are still returned, so a caller must look at
// `problem` before it relies on the layout being whole.
Layout WalkMaps(Session& s, int first_map, const std::string& what) {
  Layout l;
  if (first_map == 0) {
    l.problem = what + ": no sector map";
    return l;
  }
  // Indexed by sector number, hence one more element than there are sectors; 0 ends the chain and
  // is never looked up.
  std::vector<bool> seen(static_cast<size_t>(LastSector(s)) + 1, false);
  int previous = 0;
  for (int m = first_map; m != 0;) {
    const Sector* map = ChainStep(s, m, seen, what, "its map chain", l.problem);
    if (map == nullptr) {
      if (Unreadable(s, m)) l.unreadable = m;
      return l;
    }
    // The back link must agree with the way we came: 0 in the first map, and in a chain 50, 60 the
    // map in sector 60 must name 50. The check comes before the map is recorded, so a map that
    // fails it adds no slots.
    if (static_cast<int>(Get16(*map, kPreviousMap)) != previous) {
      l.problem = what + ": map sector " + std::to_string(m) + " names the previous map " +
                  std::to_string(Get16(*map, kPreviousMap)) + ", not " + std::to_string(previous);
      return l;
    }
    l.maps.push_back(m);
    for (int i = 0; i < EntriesPerMap(s); ++i) {
      // Zeros are kept because a slot's position gives its place in the file. On 128-byte sectors,
      // index 62 is the first entry of the second map and covers the bytes from 7936 on.
      l.slots.push_back(static_cast<int>(Get16(*map, kMapEntries + 2 * i)));
    }
    previous = m;
    m = static_cast<int>(Get16(*map, kNextMap));
  }
  return l;
}

// The data sectors of a file of `length` bytes; false (with the problem) when its maps hold too
// few slots.
bool DataSlots(const Session& s, const Layout& l, int64_t length, const std::string& what,
               std::vector<int>& data, std::string& problem) {
  // Rounded up: 300 bytes on 128-byte sectors need 3 slots, and a length of 0 needs none. Slots
  // past that count are left out without complaint; only too few is a problem.
  const int need = CeilDiv(length, SectorSize(s));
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
  // On failure `bytes` keeps the sectors read before the bad one, so only a true result means the
  // content is complete.
  bytes.clear();
  const int size = SectorSize(s);
  for (int n : data) {
    if (n == 0) {
      bytes.insert(bytes.end(), size, 0);
      continue;
    }
    const Sector* d = Read(s, n);
    if (d == nullptr) {
      problem = what + ": " +
                (!OnDisk(s, n) ? "sector " + std::to_string(n) + " is outside the disk"
                               : ReadProblem(s, n));
      return false;
    }
    bytes.insert(bytes.end(), d->begin(), d->begin() + size);
  }
  // Whole sectors were appended, so this drops the tail of the last one: 3 sectors of 128 bytes
  // give 384, cut to 300.
  bytes.resize(static_cast<size_t>(length));
  return true;
}

bool LoadDir(Session& s, int first_map, const std::string& what, Dir& d, std::string& problem) {
  d.first_map = first_map;
  d.layout = WalkMaps(s, first_map, what);
  if (!d.layout.problem.empty()) {
    problem = d.layout.problem;
    d.unreadable = d.layout.unreadable;
    return false;
  }
  // A walk without a problem has read at least one map, so there is a first slot. The header has
  // to be read ahead of the rest because it alone holds the directory's length, which decides how
  // many slots count.
  const int first_data = d.layout.slots.front();
  const Sector* header = Read(s, first_data);
  if (header == nullptr) {
    if (Unreadable(s, first_data)) d.unreadable = first_data;
    problem = what + ": " +
              (first_data == 0 ? std::string("its map names no first sector")
               : !OnDisk(s, first_data)
                   ? "its first sector " + std::to_string(first_data) + " is outside the disk"
                   : ReadProblem(s, first_data));
    return false;
  }
  d.length = Get24(*header, kLength);
  // The header counts as a record, so an empty directory has length 23 and one with a single entry
  // 46.
  if (d.length < kRecordBytes || d.length % kRecordBytes != 0) {
    problem =
        what + ": length " + std::to_string(d.length) + " is not a whole number of 23-byte records";
    return false;
  }
  if (!DataSlots(s, d.layout, d.length, what, d.data, problem)) return false;
  // A file may have empty slots, but in a directory a sector of zeros would read as status 0 and
  // cut the records short.
  if (std::find(d.data.begin(), d.data.end(), 0) != d.data.end()) {
    problem = what + ": a slot of its map within its length is 0";
    return false;
  }
  if (ReadData(s, d.data, d.length, what, d.bytes, problem)) return true;
  // ReadData reports its failure only as text, so the slots are searched again for the sector
  // number.
  const auto unreadable =
      std::find_if(d.data.begin(), d.data.end(), [&s](int n) { return Unreadable(s, n); });
  if (unreadable != d.data.end()) d.unreadable = *unreadable;
  return false;
}

// `offset` counts from the start of the directory, header included, and a full record must lie
// within the loaded bytes. The first record after the header, at offset 23, gets slot 0.
Record RecordAt(const Dir& d, uint32_t offset) {
  const uint8_t* b = d.bytes.data() + offset;
  Record r;
  r.slot = static_cast<int>(offset / kRecordBytes) - 1;
  r.offset = offset;
  r.status = b[kStatus];
  r.map = b[kFirstMap] | b[kFirstMap + 1] << 8;
  // Low byte first: the bytes 2Ch 01h 00h make 300.
  r.length = b[kLength] | b[kLength + 1] << 8 | static_cast<uint32_t>(b[kLength + 2]) << 16;
  std::copy_n(b + kName, r.name.size(), r.name.begin());
  r.stamp = {b[kDate], b[kDate + 1], b[kDate + 2], b[kTime], b[kTime + 1], b[kTime + 2]};
  return r;
}

// The records up to the length or to a status of 0, which ends a directory.
std::vector<Record> Records(const Dir& d) {
  std::vector<Record> out;
  // Starts past the header. Deleted records are returned too, so callers have to test Live()
  // themselves.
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
    // Added before the lookup, so a refusal shows the path up to and including the step that
    // failed.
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
    // Loaded into a fresh Dir, so nothing of the parent carries over and `d` changes only once the
    // load has succeeded.
    Dir sub;
    if (!LoadDir(s, r->map, "directory " + PathText(walked), sub, problem)) {
      o = ReadRefusal(s, problem);
      return false;
    }
    d = std::move(sub);
  }
  return true;
}

// `must_exist`: a path whose last step names nothing is refused (kNotFound).
bool Locate(Session& s, const std::vector<StoredName>& path, Place& place, Outcome& o,
            bool must_exist) {
  // `path` must have at least one step: the last names the entry, those before it the directory.
  // Without `must_exist`, a missing entry still returns true with `found` empty.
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
  std::vector<int> held = l.maps;
  for (int n : l.slots) {
    if (n != 0) held.push_back(n);
  }
  return held;
}

// Trouble with the entry's maps goes into `problem` rather than an outcome, so a listing can show
// a broken file and go on.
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
  // Maps count as well: 300 bytes on 128-byte sectors with one map come to 4 sectors.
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

// False means sector 1 or the bitmap could not be read, or the signature or version does not
// match. A total that differs from the disk's only clears `writable`.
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
  id.dos = v[kVersion] == kVersionX ? Dos::kSpartaDosX : bw_mark ? Dos::kBwDos : Dos::kSpartaDos;
  id.fs_name = v[kVersion] == kVersionX ? "SpartaDOS X" : bw_mark ? "BW-DOS" : "SpartaDOS 2.x/3.x";
  for (int i = 0; i < kVolumeNameBytes; ++i) {
    const uint8_t c = v[kVolumeName + i];
    id.volume_name += c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
  }
  // For a name of blanks only, find_last_not_of gives npos, and adding 1 wraps to 0, which leaves
  // an empty name.
  id.volume_name = id.volume_name.substr(0, id.volume_name.find_last_not_of(' ') + 1);
  id.total_sectors = static_cast<int>(Get16(v, kTotalSectors));
  // The count the volume record claims, kept apart from `free_sectors`, which is counted from the
  // bitmap below; the two may differ.
  id.stored_free = static_cast<int>(Get16(v, kFreeSectors));
  // A volume whose sector size code is not the disk's is refused by its check, which says so.
  id.writable = Writable(v) && id.total_sectors == LastSector(s);
  id.free_sectors = 0;
  // With the bitmap's start off the disk there is nothing to count, so the volume is still
  // identified, with 0 free sectors.
  if (!OnDisk(s, static_cast<int>(Get16(v, kFirstBitmap)))) return true;
  for (int n = 1; n < std::min(id.total_sectors, LastSector(s) + 1); ++n) {
    id.free_sectors += FreeBit(s, v, n);
    if (Failed(s)) return false;
  }
  return true;
}

// Links live in the maps, so a data sector is file content to its last byte.
int DataBytes(const Identity& id) { return id.geometry.sector_bytes; }

Listing List(Session& s, const Identity& id, const std::vector<StoredName>& dir) {
  Listing l;
  l.volume = id;
  l.path = PathText(dir);
  Dir d;
  if (!FindDirectory(s, dir, d, l.outcome)) return l;
  for (const Record& r : Records(d)) {
    if (!r.Live()) continue;
    l.entries.push_back(EntryOf(s, r, Join(l.path, r.name)));
    // Entries gathered before the stop stay in the listing, next to the failure.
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
std::string SparseNote(const std::string& shown, const std::vector<int>& data, int64_t length,
                       int size) {
  std::vector<int> slots;
  std::string bytes;
  // Each pass handles one run of empty slots. With 128-byte sectors, length 300 and data 5, 0, 0,
  // the note names slots 2 and 3 and bytes 128-299; the end is clipped to the length, as the last
  // sector would run to 383.
  for (size_t i = 0; i < data.size();) {
    if (data[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < data.size() && data[j + 1] == 0) ++j;
    for (size_t k = i; k <= j; ++k) slots.push_back(static_cast<int>(k) + 1);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(j + 1) * size, length) - 1;
    bytes += (bytes.empty() ? "" : ", ") + std::to_string(i * size) + "-" + std::to_string(last);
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
  // Walked again because EntryOf keeps only the sector count and the problem, not the slots.
  const Layout l = WalkMaps(s, r.map, place.shown);
  std::vector<int> data;
  std::string problem = l.problem;
  if (problem.empty() && DataSlots(s, l, r.length, place.shown, data, problem)) {
    // Made before the data is read, so the note is there even if a sector then fails.
    f.note = SparseNote(place.shown, data, r.length, SectorSize(s));
    ReadData(s, data, r.length, place.shown, f.bytes, problem);
  }
  // A stopped session takes precedence over the file's own problem, which may be no more than its
  // consequence.
  if (Stopped(s)) {
    f.outcome = s.failure;
  } else if (!problem.empty()) {
    f.outcome = Refusal(Error::kBrokenFile, problem);
    f.outcome.sector = s.failure.sector;
    f.outcome.status = s.failure.status;
  }
  return f;
}

}  // namespace varnok::dosfs::sparta
