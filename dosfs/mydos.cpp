// MyDOS and Atari DOS 2.0D: the VTOC in 360, directories of 64 entries in 8 sectors (the main
// one in 361-368), files as chains of sectors that carry their file number.
#include <algorithm>
#include <set>

#include "dosfs/common.h"
#include "dosfs/file_systems.h"
#include "dosfs/mydos_layout.h"

namespace varnok::dosfs::mydos {

namespace {

bool Dos2(const Identity& id) { return id.kind == FsKind::kAtariDos2; }
// DOS 2.0D cannot reach sector 720; MyDOS uses it.
int LastUsable(const Identity& id) { return Dos2(id) ? kSectors - 1 : kSectors; }
bool Usable(const Identity& id, int n) {
  return n > atari::kBootSectors && n <= LastUsable(id) &&
         !(n >= kVtocSector && n < kMainDirectory + kDirSectors);
}
bool Free(const Identity& id, const Sector& vtoc, int n) {
  return n <= LastUsable(id) && BitFree(vtoc, kBitmap, n);
}

// An entry as read.
struct Record {
  int slot = 0;
  uint8_t flags = 0;
  int count = 0;
  int first = 0;
  StoredName name{};
  bool End() const { return flags == 0; }
  bool Deleted() const { return (flags & kDeleted) != 0; }
  // A file still open for writing is passed over by the DOS: "not really here".
  bool Open() const { return !End() && !Deleted() && (flags & kOpenForOutput) != 0; }
  bool Live() const { return !End() && !Deleted() && !Open(); }
  bool Directory() const { return Live() && (flags & kSubdirectory) != 0; }
};

int EntrySector(int dir_first, int slot) { return dir_first + slot / kEntriesPerSector; }
int EntryOffset(int slot) { return kEntryBytes * (slot % kEntriesPerSector); }

// The 64 entries of the directory from sector `first`; false (with `problem`) when one of its
// sectors cannot be read.
bool ReadEntries(Session& s, int first, std::vector<Record>& out, std::string& problem) {
  out.clear();
  for (int k = 0; k < kEntries; ++k) {
    const int n = EntrySector(first, k);
    const Sector* sector = Read(s, n);
    if (sector == nullptr) {
      problem = ReadProblem(s, n);
      return false;
    }
    const uint8_t* e = sector->data() + EntryOffset(k);
    Record r;
    r.slot = k;
    r.flags = e[kFlags];
    // A DOS 2.5 file (03h, locked 23h) is read as MyDOS reads it: a closed DOS 2 file.
    if ((r.flags & ~kLocked) == (kOpenForOutput | kDos2File)) r.flags ^= kInUse | kOpenForOutput;
    r.count = e[kCount] | e[kCount + 1] << 8;
    r.first = e[kFirstSector] | e[kFirstSector + 1] << 8;
    std::copy_n(e + kName, r.name.size(), r.name.begin());
    out.push_back(r);
  }
  return true;
}

// The live entry of that name before the end of the directory (a deleted one does not end the
// search), or nullptr.
const Record* Find(const std::vector<Record>& entries, const StoredName& name) {
  for (const Record& r : entries) {
    if (r.End()) break;
    if (r.Live() && Names(name, r.name, r.slot)) return &r;
  }
  return nullptr;
}

// A file's chain as the DOS follows it.
struct Chain {
  std::vector<int> sectors;
  std::vector<uint8_t> bytes;
  std::string problem;  // empty when the chain is whole
  int unreadable = 0;   // the sector whose read ended the chain, 0 for none
};

Chain Follow(Session& s, const Record& r, const std::string& what) {
  Chain c;
  std::vector<bool> seen(kSectors + 1, false);
  const bool wide = (r.flags & kWideLinks) != 0;
  if (r.first == 0) {
    c.problem = what + ": its entry names no first sector";
    return c;
  }
  for (int n = r.first; n != 0;) {
    const Sector* sector = ChainStep(s, n, seen, what, "its chain", c.problem);
    if (sector == nullptr) {
      if (Unreadable(s, n)) c.unreadable = n;
      return c;
    }
    const Sector& d = *sector;
    c.sectors.push_back(n);
    if (!wide && d[kLinkHigh] >> 2 != r.slot) {
      c.problem = what + ": sector " + std::to_string(n) + " carries file number " +
                  std::to_string(d[kLinkHigh] >> 2) + ", not " + std::to_string(r.slot) +
                  " (the DOS stops there with error 164)";
      return c;
    }
    if (d[kUsed] > kDataBytes) {
      c.problem = what + ": sector " + std::to_string(n) + " says " + std::to_string(d[kUsed]) +
                  " bytes used, more than 253";
      return c;
    }
    c.bytes.insert(c.bytes.end(), d.begin(), d.begin() + d[kUsed]);
    n = wide ? d[kLinkHigh] << 8 | d[kLinkLow] : (d[kLinkHigh] & 3) << 8 | d[kLinkLow];
  }
  return c;
}

// The first sector of the directory `steps` names; false with `o` saying why there is none.
bool FindDirectory(Session& s, const std::vector<StoredName>& steps, int& first, Outcome& o) {
  first = kMainDirectory;
  std::vector<StoredName> walked;
  for (const StoredName& step : steps) {
    std::vector<Record> entries;
    std::string problem;
    if (!ReadEntries(s, first, entries, problem)) {
      o = ReadRefusal(s, problem);
      return false;
    }
    walked.push_back(step);
    const Record* r = Find(entries, step);
    if (r == nullptr) {
      o = NotFound(PathText(walked));
      return false;
    }
    if (!r->Directory()) {
      o = NotADirectory(PathText(walked));
      return false;
    }
    if (r->first < 1 || r->first + kDirSectors - 1 > kSectors) {
      o = Refusal(Error::kNotFound, PathText(walked) + " names no sectors on the disk");
      return false;
    }
    first = r->first;
  }
  return true;
}

// A path's directory and its entries, for the verbs on its last step.
struct Place {
  int first = kMainDirectory;
  std::vector<Record> entries;
  const Record* found = nullptr;  // the live entry of the last step's name, if any
  std::string shown;              // the path as messages show it
};

// `must_exist`: a path whose last step names nothing is refused (kNotFound).
bool Locate(Session& s, const std::vector<StoredName>& path, Place& place, Outcome& o,
            bool must_exist = false) {
  const std::vector<StoredName> parent(path.begin(), path.end() - 1);
  if (!FindDirectory(s, parent, place.first, o)) return false;
  std::string problem;
  if (!ReadEntries(s, place.first, place.entries, problem)) {
    o = Stopped(s) ? s.failure : Refusal(Error::kReadFailed, problem);
    return false;
  }
  place.found = Find(place.entries, path.back());
  place.shown = PathText(path);
  if (must_exist && place.found == nullptr) {
    o = NotFound(place.shown);
    return false;
  }
  return true;
}

// The slot a new entry takes: the first deleted or unused one before the end.
int FreeSlot(const std::vector<Record>& entries) {
  for (const Record& r : entries) {
    if (r.End() || r.Deleted()) return r.slot;
  }
  return -1;
}

// The refusal of a new entry in the directory of `path`, whose slots are all taken.
Outcome DirectoryFull(const std::vector<StoredName>& path) {
  return Refusal(Error::kDirectoryFull, "the directory " +
                                            PathText({path.begin(), path.end() - 1}) +
                                            " is full: it holds 64 entries");
}

Entry EntryOf(const Record& r) {
  Entry e;
  e.name = NameText(r.name);
  e.directory = r.Directory();
  e.locked = (r.flags & kLocked) != 0;
  e.sectors = r.count;
  e.slot = r.slot;
  return e;
}

// The directory sector with entry `slot` set to `flags`, `count`, `first` and `name`.
Sector WithEntry(Session& s, int dir_first, int slot, uint8_t flags, int count, int first,
                 const StoredName& name) {
  Sector sector = *Read(s, EntrySector(dir_first, slot));
  uint8_t* e = sector.data() + EntryOffset(slot);
  e[kFlags] = flags;
  e[kCount] = count & 0xFF;
  e[kCount + 1] = count >> 8;
  e[kFirstSector] = first & 0xFF;
  e[kFirstSector + 1] = first >> 8;
  std::copy(name.begin(), name.end(), e + kName);
  return sector;
}

// The VTOC with `sectors` marked used (or free) and the free count moved to match.
Sector VtocWith(Sector vtoc, const std::vector<int>& sectors, bool free) {
  for (int n : sectors) SetBit(vtoc, kBitmap, n, free);
  const int delta = static_cast<int>(sectors.size());
  Put16(vtoc, kFree, Get16(vtoc, kFree) + (free ? delta : -delta));
  return vtoc;
}

}  // namespace

namespace {

// Both DOSes keep a VTOC of the DOS 2 format in sector 360; its total of usable sectors tells
// which of them formatted the volume.
bool IdentifyByTotal(Session& s, Identity& id, int total_wanted, FsKind kind, Dos dos,
                     const char* fs_name) {
  const Sector* vtoc = Read(s, kVtocSector);
  if (vtoc == nullptr || (*vtoc)[kDosCode] != kDos2Code) return false;
  const int total = static_cast<int>(Get16(*vtoc, kTotal));
  if (total != total_wanted) return false;
  id.kind = kind;
  id.dos = dos;
  id.fs_name = fs_name;
  id.total_sectors = total;
  id.stored_free = static_cast<int>(Get16(*vtoc, kFree));
  id.free_sectors = 0;
  for (int n = 1; n <= kSectors; ++n) id.free_sectors += Usable(id, n) && Free(id, *vtoc, n);
  id.writable = true;
  return true;
}

}  // namespace

bool IdentifyMyDos(Session& s, Identity& id) {
  return IdentifyByTotal(s, id, kMyDosTotal, FsKind::kMyDos, Dos::kMyDos, "MyDOS");
}

bool IdentifyDos2(Session& s, Identity& id) {
  return IdentifyByTotal(s, id, kDos2Total, FsKind::kAtariDos2, Dos::kAtariDos2, "Atari DOS 2.0D");
}

int DataBytes(const Identity&) { return kDataBytes; }

namespace {

// Walks the directory tree depth first with a stack of its own, so that a tree as deep as the
// disk holds needs no deeper recursion. A directory is walked only once its 8 sectors are
// claimed, so a directory that names one of its ancestors (or any sector held already) ends
// the walk there: the tree has no cycle to follow.
struct Checker {
  Session& s;
  const Identity& id;
  CheckReport& r;
  Holders& holders;

  // A directory being walked: its entries and how far the walk has come.
  struct Open {
    std::string path;
    std::vector<Record> entries;
    size_t next = 0;
    bool ended = false;  // its end has been met
    std::set<StoredName> names;
  };
  std::vector<Open> stack;

  void Walk() {
    Enter(kMainDirectory, "/");
    while (!stack.empty()) {
      Open& dir = stack.back();
      if (dir.next == dir.entries.size()) {
        stack.pop_back();
        continue;
      }
      const Record e = dir.entries[dir.next++];
      CheckEntry(dir, e);  // may push a directory, after which `dir` is not to be used
    }
  }

  // Reads the directory whose 8 sectors from `first` are claimed and puts it on the stack.
  void Enter(int first, const std::string& path) {
    const std::string what = "directory " + path;
    Open dir{path, {}, 0, false, {}};
    std::string problem;
    if (!ReadEntries(s, first, dir.entries, problem)) {
      r.problems.push_back(what + ": " + problem);
      for (int n = first; n < first + kDirSectors; ++n) {
        if (Unreadable(s, n)) {
          holders.Unreached("what " + what + " holds (its sector " + std::to_string(n) +
                            " cannot be read)");
          break;
        }
      }
      return;
    }
    CheckedFile listed{path, true, {}, {}};
    for (int n = first; n < first + kDirSectors; ++n) {
      const Sector& sector = *Read(s, n);
      listed.sectors.push_back(n);
      listed.bytes.insert(listed.bytes.end(), sector.begin(), sector.begin() + kDirBytesUsed);
      if (std::any_of(sector.begin() + kDirBytesUsed, sector.end(), [](uint8_t b) { return b; })) {
        r.notes.push_back(what + ": bytes 128-255 of sector " + std::to_string(n) +
                          " are not zero (MyDOS leaves them zero)");
      }
    }
    r.files.push_back(std::move(listed));
    stack.push_back(std::move(dir));
  }

  void CheckEntry(Open& dir, const Record& e) {
    const std::string what = "directory " + dir.path;
    const std::string slot = "entry " + std::to_string(e.slot);
    if (dir.ended || e.End()) {
      if (dir.ended && e.flags != 0) {
        r.problems.push_back(what + ": " + slot + " after the end of the directory has flags " +
                             Hex(e.flags));
      }
      dir.ended = true;
      return;
    }
    if (e.Deleted()) return;
    const std::string sub = Join(dir.path, e.name);
    if (e.Open()) {
      r.notes.push_back("file " + sub + ": flags " + Hex(e.flags) +
                        ", open for writing (a write that never ended); the DOS passes it " +
                        "over, and its sectors are free or leaked");
      return;
    }
    NoteName(r, what, slot, e.name, e.slot, dir.names);
    if (e.flags & kSubdirectory) {
      CheckDirectory(e, sub);
      return;
    }
    if (!(e.flags & kInUse)) {
      r.notes.push_back(what + ": " + slot + " has flags " + Hex(e.flags) +
                        ", which mark neither a file nor a directory; the DOS reads it as a file");
    }
    CheckFile(e, sub);
  }

  void CheckDirectory(const Record& e, const std::string& sub) {
    const std::string what = "directory " + sub;
    if (e.count != kDirSectors) {
      r.problems.push_back(what + ": its entry says " + SectorCount(e.count) + ", not 8");
    }
    if (e.first < 1 || e.first + kDirSectors - 1 > kSectors) {
      r.problems.push_back(what + ": its sectors " + std::to_string(e.first) + "-" +
                           std::to_string(e.first + kDirSectors - 1) + " leave the disk");
      return;
    }
    bool claimed = true;
    for (int n = e.first; n < e.first + kDirSectors; ++n)
      claimed = holders.Claim(n, what) && claimed;
    if (claimed) Enter(e.first, sub);
  }

  void CheckFile(const Record& e, const std::string& sub) {
    const std::string what = "file " + sub;
    Chain c = Follow(s, e, what);
    if (!c.problem.empty()) r.problems.push_back(c.problem);
    bool claimed = true;
    for (int n : c.sectors) claimed = holders.Claim(n, what) && claimed;
    // The chain names the sector that cannot be read: it is the file's; what follows is unknown.
    if (c.unreadable != 0) {
      holders.Claim(c.unreadable, what);
      holders.Unreached(what + " past its unreadable sector " + std::to_string(c.unreadable));
    }
    if (c.problem.empty() && static_cast<int>(c.sectors.size()) != e.count) {
      r.problems.push_back(what + ": its chain has " +
                           SectorCount(static_cast<int>(c.sectors.size())) + ", its entry says " +
                           std::to_string(e.count));
    }
    if (c.problem.empty() && claimed) {
      r.files.push_back(CheckedFile{sub, false, std::move(c.bytes), std::move(c.sectors)});
    }
  }
};

}  // namespace

void Check(Session& s, const Identity& id, CheckReport& r) {
  const Sector* read = Read(s, kVtocSector);
  if (read == nullptr) {
    r.problems.push_back("VTOC: " + ReadProblem(s, kVtocSector));
    return;
  }
  const Sector vtoc = *read;
  auto is_free = [&id, vtoc](int n) { return Free(id, vtoc, n); };
  int free_bits = 0;
  for (int n = 1; n <= kSectors; ++n) free_bits += is_free(n);
  if (free_bits != id.stored_free) {
    r.problems.push_back("VTOC: free count " + std::to_string(id.stored_free) +
                         ", but the bitmap has " + std::to_string(free_bits) + " free sectors");
  }
  if (BitFree(vtoc, kBitmap, 0)) r.problems.push_back("VTOC: sector 0 is marked free");
  // Byte 100: sector 720 in bit 7 (MyDOS only); its other bits would be sectors past the disk.
  if (!Dos2(id) && (vtoc[kBitmap + kSectors / 8] & 0x7F) != 0) {
    r.problems.push_back("VTOC: sectors past " + std::to_string(kSectors) + " are marked free");
  }

  Holders holders(r, s.geometry.sectors, is_free, "VTOC");
  for (int n = 1; n <= atari::kBootSectors; ++n) holders.Claim(n, "boot sectors");
  holders.Claim(kVtocSector, "VTOC");
  for (int n = kMainDirectory; n < kMainDirectory + kDirSectors; ++n) {
    holders.Claim(n, "directory /");
  }
  Checker{s, id, r, holders, {}}.Walk();
  holders.Finish([&id](int n) { return Usable(id, n); });
}

Listing List(Session& s, const Identity& id, const std::vector<StoredName>& dir) {
  Listing l;
  l.volume = id;
  l.path = PathText(dir);
  int first = kMainDirectory;
  if (!FindDirectory(s, dir, first, l.outcome)) return l;
  std::vector<Record> entries;
  std::string problem;
  if (!ReadEntries(s, first, entries, problem)) {
    l.outcome = Stopped(s) ? s.failure : Refusal(Error::kReadFailed, problem);
    return l;
  }
  for (const Record& r : entries) {
    if (r.End()) break;
    if (!r.Live()) continue;
    Entry e = EntryOf(r);
    if (!e.directory) {
      Chain c = Follow(s, r, "file " + Join(l.path, r.name));
      e.bytes = static_cast<int64_t>(c.bytes.size());
      e.problem = c.problem;
    }
    if (Stopped(s)) {
      l.outcome = s.failure;
      return l;
    }
    l.entries.push_back(std::move(e));
  }
  return l;
}

FileRead Read(Session& s, const Identity&, const std::vector<StoredName>& path) {
  FileRead f;
  Place place;
  if (!Locate(s, path, place, f.outcome, true)) return f;
  f.entry = EntryOf(*place.found);
  if (f.entry.directory) {
    f.outcome = IsADirectory(place.shown);
    return f;
  }
  Chain c = Follow(s, *place.found, place.shown);
  f.bytes = std::move(c.bytes);
  f.entry.bytes = static_cast<int64_t>(f.bytes.size());
  if (Stopped(s)) {
    f.outcome = s.failure;
  } else if (!c.problem.empty()) {
    f.outcome = Refusal(Error::kBrokenFile, c.problem + "; " + std::to_string(f.bytes.size()) +
                                                " bytes before it were read");
    f.outcome.sector = s.failure.sector;
    f.outcome.status = s.failure.status;
  }
  return f;
}

Change Write(Session& s, const Identity& id, const std::vector<StoredName>& path,
             std::span<const uint8_t> bytes, const WriteOptions& options) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome)) return ch;
  const Record* old = place.found;
  if (old != nullptr && old->Directory()) {
    ch.outcome = IsADirectory(place.shown);
    return ch;
  }
  if (old != nullptr && !options.replace) {
    ch.outcome = Exists(place.shown);
    return ch;
  }
  if (old != nullptr && (old->flags & kLocked)) {
    ch.outcome = Refusal(Error::kLocked, place.shown + " is locked");
    return ch;
  }
  const int slot = old != nullptr ? old->slot : FreeSlot(place.entries);
  if (slot < 0) {
    ch.outcome = DirectoryFull(path);
    return ch;
  }

  // An empty file still takes one sector.
  const int needed =
      std::max<int>(1, static_cast<int>((bytes.size() + kDataBytes - 1) / kDataBytes));
  const Sector vtoc = *Read(s, kVtocSector);
  std::vector<int> take;
  for (int n = std::max(1, options.room.first); n <= std::min(kSectors, options.room.last); ++n) {
    if (Usable(id, n) && Free(id, vtoc, n)) take.push_back(n);
  }
  if (static_cast<int>(take.size()) < needed) {
    ch.outcome = Refusal(Error::kNoRoom,
                         NoRoom(place.shown, std::to_string(bytes.size()) + " bytes", needed,
                                static_cast<int>(take.size()), options.room, old != nullptr));
    return ch;
  }
  take.resize(needed);

  Plan plan;
  const Sector allocated = VtocWith(vtoc, take, false);
  plan.writes.push_back({kVtocSector, allocated});
  for (int i = 0; i < needed; ++i) {
    Sector d{};
    const size_t start = static_cast<size_t>(i) * kDataBytes;
    const size_t used = std::min<size_t>(kDataBytes, bytes.size() - std::min(start, bytes.size()));
    std::copy_n(bytes.begin() + start, used, d.begin());
    const int next = i + 1 < needed ? take[i + 1] : 0;
    d[kLinkHigh] = static_cast<uint8_t>(slot << 2 | next >> 8);
    d[kLinkLow] = next & 0xFF;
    d[kUsed] = static_cast<uint8_t>(used);
    plan.writes.push_back({take[i], d});
  }
  plan.undoable = plan.writes.size();
  plan.commit = plan.writes.size();
  plan.writes.push_back(
      {EntrySector(place.first, slot),
       WithEntry(s, place.first, slot, kClosedFile, needed, take.front(), path.back())});
  if (old != nullptr) {
    const Chain c = Follow(s, *old, place.shown);
    plan.writes.push_back({kVtocSector, VtocWith(allocated, c.sectors, true), true});
    plan.freed = c.sectors;
  }
  plan.undo = {{kVtocSector, vtoc}};
  plan.allocated = take;
  Describe(plan, place.shown, "written");
  ch.outcome = Execute(s, plan, ch.writes);
  ch.entry.name = NameText(path.back());
  ch.entry.bytes = static_cast<int64_t>(bytes.size());
  ch.entry.sectors = needed;
  ch.entry.slot = slot;
  return ch;
}

Change Delete(Session& s, const Identity&, const std::vector<StoredName>& path) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(r);
  if (r.flags & kLocked) {
    ch.outcome = Refusal(Error::kLocked, place.shown + " is locked");
    return ch;
  }
  std::vector<int> sectors;
  if (r.Directory()) {
    std::vector<Record> inside;
    std::string problem;
    if (!ReadEntries(s, r.first, inside, problem)) {
      ch.outcome = Refusal(Error::kReadFailed, problem);
      return ch;
    }
    int live = 0;
    for (const Record& e : inside) {
      if (e.End()) break;
      live += e.Live();
    }
    if (live > 0) {
      ch.outcome = NotEmpty(place.shown, live);
      return ch;
    }
    for (int n = r.first; n < r.first + kDirSectors; ++n) sectors.push_back(n);
  } else {
    sectors = Follow(s, r, place.shown).sectors;
  }
  Plan plan;
  Sector entry = *Read(s, EntrySector(place.first, r.slot));
  entry[EntryOffset(r.slot) + kFlags] = kDeleted;  // exactly 80h; the rest stays
  plan.writes.push_back({EntrySector(place.first, r.slot), entry});
  plan.writes.push_back({kVtocSector, VtocWith(*Read(s, kVtocSector), sectors, true), true});
  plan.freed = sectors;
  Describe(plan, place.shown, "deleted");
  ch.outcome = Execute(s, plan, ch.writes);
  return ch;
}

Change MakeDirectory(Session& s, const Identity& id, const std::vector<StoredName>& path,
                     const Stamp&) {
  Change ch;
  if (Dos2(id)) {
    ch.outcome = Refusal(Error::kNoSubdirectories, "Atari DOS 2.0D has no subdirectories");
    return ch;
  }
  Place place;
  if (!Locate(s, path, place, ch.outcome)) return ch;
  if (place.found != nullptr) {
    ch.outcome = Exists(place.shown);
    return ch;
  }
  const int slot = FreeSlot(place.entries);
  if (slot < 0) {
    ch.outcome = DirectoryFull(path);
    return ch;
  }
  const Sector vtoc = *Read(s, kVtocSector);
  auto run_free = [&](int first) {
    for (int n = first; n < first + kDirSectors; ++n) {
      if (n > kSectors || !Usable(id, n) || !Free(id, vtoc, n)) return false;
    }
    return true;
  };
  int first = 0;
  for (int n = kSubdirectorySearch; first == 0 && n + kDirSectors - 1 <= LastUsable(id); ++n) {
    if (run_free(n)) first = n;
  }
  for (int n = atari::kBootSectors + 1; first == 0 && n < kSubdirectorySearch; ++n) {
    if (run_free(n)) first = n;
  }
  if (first == 0) {
    ch.outcome = Refusal(Error::kNoRoom, "no 8 free sectors in a row for " + place.shown +
                                             " (MyDOS keeps a directory in 8 contiguous sectors)");
    return ch;
  }
  std::vector<int> take;
  for (int n = first; n < first + kDirSectors; ++n) take.push_back(n);

  Plan plan;
  plan.writes.push_back({kVtocSector, VtocWith(vtoc, take, false)});
  for (int n : take) plan.writes.push_back({n, Sector{}});
  plan.undoable = plan.writes.size();
  plan.commit = plan.writes.size();
  plan.writes.push_back(
      {EntrySector(place.first, slot),
       WithEntry(s, place.first, slot, kSubdirectory, kDirSectors, first, path.back())});
  plan.undo = {{kVtocSector, vtoc}};
  plan.allocated = take;
  Describe(plan, place.shown, "made");
  ch.outcome = Execute(s, plan, ch.writes);
  ch.entry.name = NameText(path.back());
  ch.entry.directory = true;
  ch.entry.sectors = kDirSectors;
  ch.entry.slot = slot;
  return ch;
}

Change FreeLeaked(Session& s, const std::vector<int>& sectors) {
  Change ch;
  const Sector vtoc = *Read(s, kVtocSector);
  ch.outcome = Execute(
      s, FreeingPlan(sectors, {kVtocSector, VtocWith(vtoc, sectors, true)}, {kVtocSector, vtoc}),
      ch.writes);
  ch.entry.sectors = static_cast<int>(sectors.size());
  return ch;
}

}  // namespace varnok::dosfs::mydos
