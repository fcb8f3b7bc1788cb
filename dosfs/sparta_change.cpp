// SpartaDOS 2.x/3.x and BW-DOS, changing: the sector writes of a write, a delete, a new
// directory and the freeing of leaked sectors, planned in a safe order.
#include <algorithm>
#include <functional>
#include <map>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

namespace {

std::array<uint8_t, kRecordBytes> NewRecord(uint8_t status, int map, uint32_t length,
                                            const StoredName& name, const Stamp& stamp) {
  std::array<uint8_t, kRecordBytes> r{};
  r[kStatus] = status;
  r[kFirstMap] = map & 0xFF;
  r[kFirstMap + 1] = (map >> 8) & 0xFF;
  for (int i = 0; i < 3; ++i) r[kLength + i] = (length >> (8 * i)) & 0xFF;
  std::copy(name.begin(), name.end(), r.begin() + kName);
  const uint8_t when[] = {stamp.day,  stamp.month,  stamp.year,
                          stamp.hour, stamp.minute, stamp.second};
  std::copy(std::begin(when), std::end(when), r.begin() + kDate);
  return r;
}

// The map sectors of a file or directory: each names the next and the previous and holds its
// share of `data`.
std::vector<PlannedWrite> MapWrites(const Session& s, const std::vector<int>& maps,
                                    const std::vector<int>& data) {
  const int per_map = EntriesPerMap(s);
  std::vector<PlannedWrite> writes;
  for (size_t i = 0; i < maps.size(); ++i) {
    Sector m{};
    Put16(m, kNextMap, i + 1 < maps.size() ? maps[i + 1] : 0);
    Put16(m, kPreviousMap, i > 0 ? maps[i - 1] : 0);
    for (int e = 0; e < per_map; ++e) {
      const size_t k = i * per_map + e;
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
  // The old record's status, when it lies in another sector: the DOS finds the first record of a
  // name, the old one, till this write, which then completes the change.
  std::optional<PlannedWrite> retire;
  std::vector<PlannedWrite> after;
};

// The slot of a new record: the first deleted one, else a new one at the end. `grow` takes a
// directory sector when the end needs one (0 when none is left). False when the directory's
// map has no slot left.
bool PlaceRecord(Session& s, const Dir& d, const std::array<uint8_t, kRecordBytes>& record,
                 const std::optional<Record>& retire, const std::function<int()>& grow,
                 RecordWrites& w) {
  uint32_t offset = d.length;
  for (const Record& r : Records(d)) {
    if (r.Deleted()) {
      offset = r.offset;
      break;
    }
  }
  const bool append = offset == d.length;
  std::map<int, Sector> dirty;  // by index of the directory's data sector
  auto sector_of = [&](int index) -> Sector& {
    auto it = dirty.find(index);
    if (it != dirty.end()) return it->second;
    Sector bytes{};
    const int n = index < static_cast<int>(d.layout.slots.size()) ? d.layout.slots[index] : 0;
    if (n != 0) bytes = *Read(s, n);
    return dirty.emplace(index, bytes).first->second;
  };
  const uint32_t size = SectorSize(s);
  const int first_index = static_cast<int>(offset / size);
  const int last_index = static_cast<int>((offset + kRecordBytes - 1) / size);
  if (last_index >= static_cast<int>(d.layout.slots.size())) return false;
  for (int i = 0; i < kRecordBytes; ++i) {
    sector_of(static_cast<int>((offset + i) / size))[(offset + i) % size] = record[i];
  }
  if (append) Put24(sector_of(0), kLength, d.length + kRecordBytes);
  const int commit_index = append ? 0 : first_index;
  // The old record of a replace is deleted in the write that commits the new one when its
  // status lies there; else after it (never before), and that write completes the change.
  std::optional<PlannedWrite> retire_after;
  if (retire) {
    const int index = static_cast<int>(retire->offset / size);
    const int at = static_cast<int>(retire->offset % size);
    if (index == commit_index) {
      sector_of(index)[at] = kDeleted;
    } else {
      // The sector as the new record leaves it, without adding a write of it before the commit.
      const auto it = dirty.find(index);
      Sector old = it != dirty.end() ? it->second : *Read(s, d.layout.slots[index]);
      old[at] = kDeleted;
      retire_after = PlannedWrite{d.layout.slots[index], old};
    }
  }
  for (auto& [index, bytes] : dirty) {
    int n = d.layout.slots[index];
    if (n == 0) {
      n = grow();
      if (n == 0) return false;
      w.grows = n;
      const int per_map = EntriesPerMap(s);
      Sector map = *Read(s, d.layout.maps[index / per_map]);
      Put16(map, kMapEntries + 2 * (index % per_map), n);
      w.map.push_back({d.layout.maps[index / per_map], map});
    }
    if (index == commit_index) {
      w.commit = {n, bytes};
    } else {
      w.before.push_back({n, bytes});
    }
  }
  w.retire = retire_after;
  return true;
}

}  // namespace

namespace {

// The writes of a change that adds the record `record` to `place.dir` (replacing
// `place.found` when `replace`), after `fresh`: the new sectors of the file or directory,
// already taken from `a`. Fills and carries out the plan.
Change Commit(Session& s, Allocator& a, const Place& place,
              const std::array<uint8_t, kRecordBytes>& record, std::vector<PlannedWrite> fresh,
              bool replace, const std::string& verb, const std::function<int()>& grow) {
  Change ch;
  const Sector volume = a.volume;
  const uint32_t size = SectorSize(s);
  Plan plan;
  Describe(plan, place.shown, verb);

  // In place, when the map and the length of the old record lie in one sector; else a new
  // record, and the old one deleted after it.
  const std::optional<Record>& old = place.found;
  const bool in_place =
      replace && (old->offset + kFirstMap) / size == (old->offset + kLength + 2) / size;
  RecordWrites w;
  if (in_place) {
    std::map<int, Sector> dirty;
    for (int i = 0; i < kRecordBytes; ++i) {
      const uint32_t at = old->offset + i;
      const int n = place.dir.data[at / size];
      auto it = dirty.find(n);
      if (it == dirty.end()) it = dirty.emplace(n, *Read(s, n)).first;
      // The status (protection aside) stays as it was.
      if (i != kStatus) it->second[at % size] = record[i];
    }
    const int commit_sector = place.dir.data[(old->offset + kFirstMap) / size];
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

  Bitmap taken = a.bitmap;
  KeepLastUsed(s, taken);
  const Sector allocated_volume = VolumeAfter(s, volume, taken, a.data_hint, a.dir_hint);
  plan.writes.push_back({1, allocated_volume});
  const std::vector<PlannedWrite> allocating = BitmapWrites(taken, a.original);
  plan.writes.insert(plan.writes.end(), allocating.begin(), allocating.end());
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
  plan.undoable = plan.writes.size();
  plan.writes.insert(plan.writes.end(), w.map.begin(), w.map.end());
  if (w.retire) {
    // The new record at the end, behind the old one, which the DOS still finds; a failure here
    // leaves the old file as it was, beside an entry of the new one (check notes the name
    // twice).
    plan.writes.push_back(w.commit);
    w.commit = *w.retire;
  }
  plan.commit = plan.writes.size();
  plan.writes.push_back(w.commit);
  plan.writes.insert(plan.writes.end(), w.after.begin(), w.after.end());

  if (replace) {
    const Layout l = WalkMaps(s, old->map, place.shown);
    plan.freed = HeldSectors(l);
    Bitmap freed = taken;
    for (int n : plan.freed) freed.Set(n, true);
    const std::vector<PlannedWrite> freeing = BitmapWrites(freed, taken, true);
    plan.writes.insert(plan.writes.end(), freeing.begin(), freeing.end());
    Sector v = allocated_volume;
    Put16(v, kFreeSectors, freed.FreeCount(LastSector(s)));
    plan.writes.push_back(
        {1, v, false, "the free count on sector 1 lags behind the bitmap (harmless)"});
  }
  // Given back, the volume is as it was, sequence number included: no entry changed.
  plan.undo = BitmapWrites(a.original, taken);
  plan.undo.push_back({1, volume});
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

// `room` as the change was given it (kAnySector: the whole disk).
std::string NoRoom(const std::string& shown, const std::string& what, int needed,
                   const Allocator& a, const atari::SectorRange& room, bool replace) {
  return dosfs::NoRoom(shown, what, needed, a.Available(), room, replace);
}

// One more directory sector when a new record at the end of `d` needs one.
int GrowthNeeded(const Session& s, const Dir& d) {
  for (const Record& r : Records(d)) {
    if (r.Deleted()) return 0;
  }
  const int last_index = static_cast<int>((d.length + kRecordBytes - 1) / SectorSize(s));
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
  const int size = SectorSize(s);
  const int per_map = EntriesPerMap(s);
  const int data_count = CeilDiv(static_cast<int64_t>(bytes.size()), size);
  // BW-DOS starts a new map when one fills, so a file of 126 sectors (62 on 128-byte sectors)
  // has a second, empty one.
  const int map_count = data_count / per_map + 1;
  const bool relocate = replace && (place.found->offset + kFirstMap) / size !=
                                       (place.found->offset + kLength + 2) / size;
  const int growth = !replace || relocate ? GrowthNeeded(s, place.dir) : 0;
  const int needed = data_count + map_count + growth;

  Allocator a = AllocatorFor(s, options.room);
  if (a.Available() < needed) {
    ch.outcome =
        Refusal(Error::kNoRoom, NoRoom(place.shown, std::to_string(bytes.size()) + " bytes", needed,
                                       a, options.room, replace));
    return ch;
  }
  // The first map, a directory sector if the directory grows, then the data sectors upward
  // with the further maps among them.
  std::vector<int> maps{a.Take(a.data_hint)};
  const int grown = growth != 0 ? a.Take(a.dir_hint) : 0;
  std::vector<int> data;
  for (int i = 0; i < data_count; ++i) {
    if (i > 0 && i % per_map == 0) maps.push_back(a.Take(a.data_hint));
    data.push_back(a.Take(a.data_hint));
  }
  if (data_count > 0 && data_count % per_map == 0) maps.push_back(a.Take(a.data_hint));

  std::vector<PlannedWrite> fresh = MapWrites(s, maps, data);
  for (int i = 0; i < data_count; ++i) {
    Sector d{};
    const size_t start = static_cast<size_t>(i) * size;
    std::copy_n(bytes.begin() + start, std::min<size_t>(size, bytes.size() - start), d.begin());
    fresh.push_back({data[i], d});
  }
  const auto record = NewRecord(kInUse, maps.front(), static_cast<uint32_t>(bytes.size()),
                                path.back(), options.stamp);
  ch = Commit(s, a, place, record, std::move(fresh), replace, "written", [grown] { return grown; });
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
  Bitmap before;
  ReadBitmap(s, volume, before);
  Plan plan;
  const int size = SectorSize(s);
  const int status_sector = place.dir.data[r.offset / size];
  Sector entry = *Read(s, status_sector);
  entry[r.offset % size + kStatus] = kDeleted;  // 08h to 10h; the rest stays
  plan.writes.push_back({status_sector, entry});
  plan.freed = HeldSectors(WalkMaps(s, r.map, place.shown));
  Bitmap bitmap = before;
  for (int n : plan.freed) bitmap.Set(n, true);
  KeepLastUsed(s, bitmap);
  // Bitmap sector by bitmap sector: a kill between them leaves the rest of the file's sectors
  // marked used, leaked.
  const std::vector<PlannedWrite> freeing = BitmapWrites(bitmap, before, true);
  plan.writes.insert(plan.writes.end(), freeing.begin(), freeing.end());
  plan.writes.push_back({1, VolumeAfter(s, volume, bitmap, kEraseDataSearch, kEraseDirSearch),
                         false, "the free count on sector 1 lags behind the bitmap (harmless)"});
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
  const int growth = GrowthNeeded(s, place.dir);
  Allocator a = AllocatorFor(s, kAnySector);
  if (a.Available() < 2 + growth) {
    ch.outcome = Refusal(Error::kNoRoom,
                         NoRoom(place.shown, "a directory", 2 + growth, a, kAnySector, false));
    return ch;
  }
  const int map = a.Take(a.dir_hint);
  const int data = a.Take(a.dir_hint);
  std::vector<PlannedWrite> fresh = MapWrites(s, {map}, {data});
  Sector header{};
  const auto head = NewRecord(kHeaderStatus, place.dir.first_map, kRecordBytes, path.back(), stamp);
  std::copy(head.begin(), head.end(), header.begin());
  fresh.push_back({data, header});
  const auto record = NewRecord(kHeaderStatus, map, 0, path.back(), stamp);
  ch = Commit(s, a, place, record, std::move(fresh), false, "made",
              [&a] { return a.Take(a.dir_hint); });
  ch.entry.name = NameText(path.back());
  ch.entry.directory = true;
  ch.entry.bytes = kRecordBytes;
  ch.entry.sectors = 2;
  ch.entry.stamp = stamp;
  return ch;
}

Change FreeLeaked(Session& s, const std::vector<int>& sectors) {
  Change ch;
  const Sector volume = *Read(s, 1);
  Bitmap bitmap;
  ReadBitmap(s, volume, bitmap);
  Bitmap freed = bitmap;
  for (int n : sectors) freed.Set(n, true);
  // Each bitmap sector that changes, then the free count: the count follows the bitmap, never
  // the other way, as a count above the bitmap's would offer sectors that are not there. A kill
  // between two bitmap sectors leaves the sectors of the later ones leaked, as they were, and
  // the count below the bitmap's (harmless).
  const PlannedWrite count{
      1,
      VolumeAfter(s, volume, freed, static_cast<int>(Get16(volume, kDataSearch)),
                  static_cast<int>(Get16(volume, kDirSearch))),
      false, "the free count on sector 1 lags behind the bitmap (harmless)"};
  ch.outcome = Execute(
      s, FreeingPlan(sectors, BitmapWrites(freed, bitmap), BitmapWrites(bitmap, freed), {count}),
      ch.writes);
  ch.entry.sectors = static_cast<int>(sectors.size());
  return ch;
}

}  // namespace varnok::dosfs::sparta
