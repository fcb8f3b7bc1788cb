// SpartaDOS 2.x/3.x and BW-DOS: the changes of an entry in place (rename, protect) and of the
// volume name. Each writes sector 1 first with the sequence number one up, so that a DOS that
// cached the volume drops it (alone that write is harmless and a kill after it leaves the old
// entry), then the one sector that holds what changes.
#include <algorithm>
#include <map>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

namespace {

// Sector 1 with the sequence number one up.
Sector NextSequence(const Sector& volume) {
  Sector v = volume;
  v[kSequence] = static_cast<uint8_t>(volume[kSequence] + 1);
  return v;
}

// The plan of a change of the record at `place`: sector 1 with the sequence number one up,
// given back should a stop or a failure come before the next write, then `writes`, the first
// of which completes the change.
Change Carry(Session& s, const Place& place, std::vector<PlannedWrite> writes,
             const std::string& verb) {
  Change ch;
  const Sector volume = *Read(s, 1);
  Plan plan;
  plan.writes.push_back({1, NextSequence(volume)});
  plan.undoable = 1;
  plan.commit = 1;
  plan.undo.push_back({1, volume});
  plan.writes.insert(plan.writes.end(), writes.begin(), writes.end());
  Describe(plan, place.shown, verb);
  ch.outcome = Execute(s, plan, ch.writes);
  return ch;
}

// The writes that put `bytes` at `offset` of the directory `d`, a sector each in the order of
// the directory; `if_it_fails` for all but the first.
std::vector<PlannedWrite> RecordWrites(Session& s, const Dir& d, uint32_t offset,
                                       std::span<const uint8_t> bytes,
                                       const std::string& if_it_fails) {
  const uint32_t size = SectorSize(s);
  std::map<size_t, Sector> dirty;  // by index of the directory's data sector
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t index = (offset + i) / size;
    auto it = dirty.find(index);
    if (it == dirty.end()) it = dirty.emplace(index, *Read(s, d.data[index])).first;
    it->second[(offset + i) % size] = bytes[i];
  }
  std::vector<PlannedWrite> writes;
  for (const auto& [index, sector] : dirty) {
    writes.push_back({d.data[index], sector, false, writes.empty() ? std::string() : if_it_fails});
  }
  return writes;
}

}  // namespace

Change Rename(Session& s, const Identity&, const std::vector<StoredName>& path,
              const StoredName& name) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(s, r, place.shown);
  std::vector<StoredName> renamed(path.begin(), path.end() - 1);
  renamed.push_back(name);
  // BW-DOS's RENAME takes a protected file, which stays protected.
  if (Find(place.dir, name)) {
    ch.outcome = Exists(PathText(renamed));
    return ch;
  }
  std::vector<PlannedWrite> writes =
      RecordWrites(s, place.dir, r.offset + kName, name,
                   "the end of its name on the disk is still the old one's: run ren again");
  if (r.Directory()) {
    // Its own header names it too, as the DOS's DIR shows inside it.
    Dir sub;
    std::string problem;
    if (LoadDir(s, r.map, place.shown, sub, problem)) {
      std::vector<PlannedWrite> header = RecordWrites(s, sub, kName, name, "");
      for (PlannedWrite& w : header) {
        w.if_it_fails =
            "its own header keeps the old name, which the DOS shows inside it (harmless)";
      }
      writes.insert(writes.end(), header.begin(), header.end());
    }
  }
  ch = Carry(s, place, std::move(writes), "renamed");
  Record after = r;
  after.name = name;
  ch.entry = EntryOf(s, after, PathText(renamed));
  return ch;
}

Change SetLocked(Session& s, const Identity&, const std::vector<StoredName>& path, bool locked) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(s, r, place.shown);
  if (ch.entry.locked == locked) return ch;
  const uint8_t status = locked ? r.status | kProtected : r.status & ~kProtected;
  const uint8_t bytes[] = {status};
  ch = Carry(s, place, RecordWrites(s, place.dir, r.offset + kStatus, bytes, ""),
             locked ? "locked" : "unlocked");
  Record after = r;
  after.status = status;
  ch.entry = EntryOf(s, after, place.shown);
  return ch;
}

Change SetLabel(Session& s, const Identity&, const VolumeName& name) {
  Change ch;
  const Sector volume = *Read(s, 1);
  Plan plan;
  Sector v = NextSequence(volume);
  std::copy(name.begin(), name.end(), v.begin() + kVolumeName);
  plan.writes.push_back({1, v});
  Describe(plan, "the volume name", "written");
  ch.outcome = Execute(s, plan, ch.writes);
  const std::string text(name.begin(), name.end());
  ch.entry.name = text.substr(0, text.find_last_not_of(' ') + 1);
  return ch;
}

}  // namespace varnok::dosfs::sparta
