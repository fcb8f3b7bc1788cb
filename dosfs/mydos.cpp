// MyDOS and Atari DOS 2.0D: the VTOC in 360, directories of 64 entries in 8 sectors (the main
// one in 361-368), files as chains of sectors that carry their file number.
#include <algorithm>
#include <optional>
#include <set>

#include "dosfs/common.h"
#include "dosfs/file_systems.h"
#include "dosfs/mydos_layout.h"

namespace varnok::dosfs::mydos {

namespace {

// What a volume of the MyDOS layout keeps where, from its kind and the disk's geometry.
struct Layout {
  FsKind kind = FsKind::kMyDos;
  int sectors = 0;          // the disk's
  int sector_bytes = 0;     // of its data sectors
  int link = 0;             // where a data sector's link bytes start: the data bytes it holds
  int vtoc_sectors = 1;     // 360 and those below it
  int last_usable = 0;      // the last sector a file may take
  bool wide_links = false;  // new files get 16-bit links (MyDOS with VTOC byte 0 of 3 or more)
  bool vtoc2 = false;       // DOS 2.5: sectors 720-1023 in the VTOC2 (1024)
  int FirstVtoc() const { return kVtocSector - vtoc_sectors + 1; }
};

Layout LayoutOf(atari::DiskGeometry g, FsKind kind) {
  Layout l;
  l.kind = kind;
  l.sectors = g.sectors;
  l.sector_bytes = g.sector_bytes;
  l.link = LinkAt(g.sector_bytes);
  if (kind == FsKind::kMyDos) {
    const int code = MyDosCode(g);
    l.vtoc_sectors = VtocSectorCount(code, g.sector_bytes);
    l.last_usable = g.sectors;  // MyDOS uses sector 720 and every one after it
    l.wide_links = code > kDos2Code;
  } else if (kind == FsKind::kAtariDos25) {
    l.last_usable = kDos25Last;
    l.vtoc2 = true;
  } else {
    l.last_usable = atari::kSectors - 1;  // DOS 2 has no bit for sector 720
  }
  return l;
}
Layout LayoutOf(const Session& s, const Identity& id) { return LayoutOf(s.geometry, id.kind); }

// Sectors no file may take: the boot sectors, the VTOC's, the main directory; on DOS 2.5 720,
// which it keeps used, and the VTOC2.
bool SystemSector(const Layout& l, int n) {
  return n <= atari::kBootSectors || (n >= l.FirstVtoc() && n < kMainDirectory + kDirSectors) ||
         (l.vtoc2 && (n == kVtoc2First || n == kVtoc2Sector));
}
bool Usable(const Layout& l, int n) { return n >= 1 && n <= l.last_usable && !SystemSector(l, n); }

// The sectors that hold the bitmap and the free counts: the VTOC's (360 first, then down), then
// on DOS 2.5 the VTOC2; as read, or as a change leaves them.
struct Map {
  std::vector<int> numbers;
  std::vector<Sector> sectors;
};

// Where a sector's bit lies: which sector of the map, which byte, which bit.
struct BitPlace {
  size_t part;
  int byte;
  uint8_t mask;
};
BitPlace PlaceOf(const Layout& l, int n) {
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (n % 8));
  if (l.vtoc2 && n >= kVtoc2First) {
    return {static_cast<size_t>(l.vtoc_sectors), kVtoc2Bitmap + (n - kVtoc2First) / 8, mask};
  }
  const int at = kBitmap + n / 8;
  return {static_cast<size_t>(at / l.sector_bytes), at % l.sector_bytes, mask};
}
// The sectors whose bits the VTOC's sectors hold (0 to this less one).
int VtocBits(const Layout& l) { return 8 * (l.vtoc_sectors * l.sector_bytes - kBitmap); }

bool BitFree(const Layout& l, const Map& m, int n) {
  const BitPlace p = PlaceOf(l, n);
  return (m.sectors.at(p.part).at(p.byte) & p.mask) != 0;
}
// Whether sector n is marked free; only sectors up to the last usable one count.
bool Free(const Layout& l, const Map& m, int n) {
  return n >= 1 && n <= l.last_usable && BitFree(l, m, n);
}

// A free count of the map: at `offset` of the map's sector `part`, counting sectors first-last.
struct Counter {
  size_t part;
  int offset;
  int first;
  int last;
  const char* name;
};
std::vector<Counter> CountersOf(const Layout& l) {
  if (!l.vtoc2) return {{0, kFree, 1, l.last_usable, "VTOC"}};
  return {{0, kFree, 1, kVtoc2First - 1, "VTOC"},
          {static_cast<size_t>(l.vtoc_sectors), kVtoc2Free, kVtoc2First, kDos25Last, "VTOC2"}};
}
int FreeBits(const Layout& l, const Map& m, const Counter& c) {
  int count = 0;
  for (int n = c.first; n <= c.last; ++n) count += Free(l, m, n);
  return count;
}

// The map's sectors read; false with `problem` when one cannot be read.
bool ReadMap(Session& s, const Layout& l, Map& m, std::string& problem) {
  m = Map{};
  for (int i = 0; i < l.vtoc_sectors; ++i) m.numbers.push_back(kVtocSector - i);
  if (l.vtoc2) m.numbers.push_back(kVtoc2Sector);
  for (int n : m.numbers) {
    const Sector* sector = Read(s, n);
    if (sector == nullptr) {
      problem = (n == kVtoc2Sector ? "VTOC2: " : "VTOC: ") + ReadProblem(s, n);
      return false;
    }
    m.sectors.push_back(*sector);
  }
  return true;
}
// The map of a volume Check found sound (every sector of it was read).
Map MapOf(Session& s, const Layout& l) {
  Map m;
  std::string problem;
  ReadMap(s, l, m, problem);
  return m;
}

// The map with `sectors` marked free (or used), each free count set to its bitmap's, and on
// DOS 2.5 the VTOC2's copy of the VTOC's bitmap brought up to date.
Map MapWith(const Layout& l, Map m, const std::vector<int>& sectors, bool free) {
  for (int n : sectors) {
    const BitPlace p = PlaceOf(l, n);
    uint8_t& b = m.sectors.at(p.part).at(p.byte);
    b = free ? (b | p.mask) : (b & ~p.mask);
  }
  for (const Counter& c : CountersOf(l)) Put16(m.sectors.at(c.part), c.offset, FreeBits(l, m, c));
  if (l.vtoc2) {
    Sector& vtoc2 = m.sectors.back();
    std::copy_n(m.sectors.front().begin() + kVtoc2CopyFrom, kVtoc2CopyBytes,
                vtoc2.begin() + kVtoc2Copy);
  }
  return m;
}

// The writes that turn map `from` into `to`, in an order a kill cannot make unsound: the VTOC's
// free count lies in 360 with only the first part of the bitmap, and a count below its bitmap's
// is harmless while one above is not. So sectors are taken with 360 first and given back with
// 360 last; the VTOC2 keeps its own count beside its bits.
std::vector<PlannedWrite> MapWrites(const Map& from, const Map& to, bool frees) {
  std::vector<PlannedWrite> writes;
  for (size_t i = 0; i < to.sectors.size(); ++i) {
    if (to.sectors[i] == from.sectors[i]) continue;
    writes.push_back({to.numbers[i], to.sectors[i], frees,
                      "the VTOC's free count lags behind its bitmap (harmless)"});
  }
  if (frees && !writes.empty() && writes.front().sector == kVtocSector) {
    std::rotate(writes.begin(), writes.begin() + 1, writes.end());
  }
  return writes;
}
// The map as it was: what undoes the writes that allocated.
std::vector<PlannedWrite> MapUndo(const Map& from, const Map& to) {
  std::vector<PlannedWrite> undo;
  for (const PlannedWrite& w : MapWrites(to, from, true)) undo.push_back({w.sector, w.bytes});
  return undo;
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

// Slot 19 is in the third sector (19 / 8 = 2) at place 3 (19 % 8), which is byte 48 of that
// sector.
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
  std::vector<bool> seen(static_cast<size_t>(s.geometry.sectors) + 1, false);
  const int link = LinkAt(s.geometry.sector_bytes);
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
    const uint8_t high = d[link], low = d[link + 1], used = d[link + 2];
    if (!wide && high >> 2 != r.slot) {
      c.problem = what + ": sector " + std::to_string(n) + " carries file number " +
                  std::to_string(high >> 2) + ", not " + std::to_string(r.slot) +
                  " (the DOS stops there with error 164)";
      return c;
    }
    if (used > link) {
      c.problem = what + ": sector " + std::to_string(n) + " says " + std::to_string(used) +
                  " bytes used, more than " + std::to_string(link);
      return c;
    }
    c.bytes.insert(c.bytes.end(), d.begin(), d.begin() + used);
    n = wide ? high << 8 | low : (high & 3) << 8 | low;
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
    if (r->first < 1 || r->first + kDirSectors - 1 > s.geometry.sectors) {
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
  // Points into `entries` of this same Place, so that vector must not change while `found` is in
  // use, and a copied Place would still point into the original.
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
  // Taking the first such slot keeps the new entry ahead of the end marker, where Find can see it.
  // The result is -1 when all 64 slots are live.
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

// The length in bytes is not part of a directory entry; List and Read fill it in after following
// the chain.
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
  // Works on a copy of the whole sector so that the neighbouring entries are written back
  // unchanged. ReadEntries must already have read this directory, since the result is not tested
  // for nullptr.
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

}  // namespace

bool IdentifyByVtoc(Session& s, Identity& id, FsKind kind, Dos dos, const char* fs_name, int code,
                    int total) {
  if (!OnDisk(s, kMainDirectory + kDirSectors - 1)) return false;
  const Sector* vtoc = Read(s, kVtocSector);
  if (vtoc == nullptr || (*vtoc)[kDosCode] != code) return false;
  if (static_cast<int>(Get16(*vtoc, kTotal)) != total) return false;
  const Layout l = LayoutOf(s.geometry, kind);
  Map m;
  std::string problem;
  if (!ReadMap(s, l, m, problem)) return false;
  id.kind = kind;
  id.dos = dos;
  id.fs_name = fs_name;
  id.total_sectors = total;
  id.stored_free = 0;
  for (const Counter& c : CountersOf(l)) {
    id.stored_free += static_cast<int>(Get16(m.sectors.at(c.part), c.offset));
  }
  id.free_sectors = 0;
  for (int n = 1; n <= l.last_usable; ++n) id.free_sectors += Usable(l, n) && Free(l, m, n);
  id.writable = true;
  return true;
}

// MyDOS: the VTOC as its I(nitialize) lays it out on a disk of this geometry. On 720 sectors
// that is the DOS 2 format, told from DOS 2's by the total (708: sector 720 is MyDOS's too).
bool IdentifyMyDos(Session& s, Identity& id) {
  return IdentifyByVtoc(s, id, FsKind::kMyDos, Dos::kMyDos, "MyDOS", MyDosCode(s.geometry),
                        MyDosTotal(s.geometry));
}

// Atari DOS 2.0S (128-byte sectors) or 2.0D (256) on 720 sectors.
bool IdentifyDos2(Session& s, Identity& id) {
  if (s.geometry.sectors != atari::kSectors) return false;
  return IdentifyByVtoc(s, id, FsKind::kAtariDos2, Dos::kAtariDos2,
                        s.geometry.sector_bytes == 128 ? "Atari DOS 2.0S" : "Atari DOS 2.0D",
                        kDos2Code, kDos2Total);
}

int DataBytes(const Identity& id) { return LinkAt(id.geometry.sector_bytes); }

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
      if (std::any_of(sector.begin() + kDirBytesUsed, sector.begin() + SectorBytes(s, n),
                      [](uint8_t b) { return b; })) {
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
    if (e.first < 1 || e.first + kDirSectors - 1 > s.geometry.sectors) {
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
  const Layout l = LayoutOf(s, id);
  Map m;
  std::string problem;
  if (!ReadMap(s, l, m, problem)) {
    r.problems.push_back(problem);
    return;
  }
  // A count and its bitmap in one sector are written together, so any difference is damage;
  // a VTOC of several sectors keeps its count in 360 only, and a change cut short between them
  // leaves the count below the bitmap's (never above: see MapWrites), which is harmless.
  for (const Counter& c : CountersOf(l)) {
    const int stored = static_cast<int>(Get16(m.sectors.at(c.part), c.offset));
    const int free_bits = FreeBits(l, m, c);
    const bool lags = stored < free_bits && c.part == 0 && l.vtoc_sectors > 1;
    if (stored != free_bits && !lags) {
      r.problems.push_back(std::string(c.name) + ": free count " + std::to_string(stored) +
                           ", but the bitmap has " + std::to_string(free_bits) + " free sectors");
    } else if (lags) {
      r.notes.push_back(std::string(c.name) + ": free count " + std::to_string(stored) +
                        ", lower than the " + std::to_string(free_bits) +
                        " free sectors of the bitmap: a change was cut short between the "
                        "sectors of the VTOC (harmless; the next change sets it)");
    }
  }
  if (BitFree(l, m, 0)) r.problems.push_back("VTOC: sector 0 is marked free");
  // MyDOS's bitmap ends with the disk; bits past it would be sectors no drive has.
  if (l.kind == FsKind::kMyDos) {
    for (int n = l.sectors + 1; n < VtocBits(l); ++n) {
      if (BitFree(l, m, n)) {
        r.problems.push_back("VTOC: sectors past " + std::to_string(l.sectors) +
                             " are marked free");
        break;
      }
    }
  }

  auto is_free = [&l, &m](int n) { return Free(l, m, n); };
  Holders holders(r, s.geometry.sectors, is_free, "VTOC");
  for (int n = 1; n <= atari::kBootSectors; ++n) holders.Claim(n, "boot sectors");
  for (int n = l.FirstVtoc(); n <= kVtocSector; ++n) holders.Claim(n, "VTOC");
  if (l.vtoc2) holders.Claim(kVtoc2Sector, "VTOC2");
  for (int n = kMainDirectory; n < kMainDirectory + kDirSectors; ++n) {
    holders.Claim(n, "directory /");
  }
  Checker{s, id, r, holders, {}}.Walk();
  holders.Finish([&l](int n) { return Usable(l, n); });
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
      // The length can only be had by following the chain, so listing a directory reads its files
      // as well. A broken file stays in the list with its problem and the bytes counted so far.
      Chain c = Follow(s, r, "file " + Join(l.path, r.name));
      e.bytes = static_cast<int64_t>(c.bytes.size());
      e.problem = c.problem;
    }
    // On a stop the entries finished earlier are kept, while the one in progress is left out
    // because its length may be incomplete.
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
  const Layout l = LayoutOf(s, id);
  const int needed = std::max<int>(1, static_cast<int>((bytes.size() + l.link - 1) / l.link));
  const Map map = MapOf(s, l);
  std::vector<int> take;
  const int last = std::min(l.last_usable, options.room.last);
  for (int n = std::max(1, options.room.first); n <= last; ++n) {
    if (Usable(l, n) && Free(l, map, n)) take.push_back(n);
  }
  if (static_cast<int>(take.size()) < needed) {
    ch.outcome = Refusal(Error::kNoRoom,
                         NoRoom(place.shown, std::to_string(bytes.size()) + " bytes", needed,
                                static_cast<int>(take.size()), options.room, old != nullptr));
    return ch;
  }
  take.resize(needed);

  Plan plan;
  const Map allocated = MapWith(l, map, take, false);
  plan.writes = MapWrites(map, allocated, false);
  for (int i = 0; i < needed; ++i) {
    Sector d{};
    const size_t start = static_cast<size_t>(i) * l.link;
    const size_t used = std::min<size_t>(l.link, bytes.size() - std::min(start, bytes.size()));
    std::copy_n(bytes.begin() + start, used, d.begin());
    const int next = i + 1 < needed ? take[i + 1] : 0;
    d[l.link] = static_cast<uint8_t>(l.wide_links ? next >> 8 : slot << 2 | next >> 8);
    d[l.link + 1] = next & 0xFF;
    d[l.link + 2] = static_cast<uint8_t>(used);
    plan.writes.push_back({take[i], d});
  }
  plan.undoable = plan.writes.size();
  plan.commit = plan.writes.size();
  // DOS 2.5 marks a file that reaches past sector 719 (DOS 2.0 could not follow it there).
  uint8_t flags = l.wide_links ? kWideFile : kClosedFile;
  if (l.vtoc2 && take.back() >= kVtoc2First) flags = kDos25Extended;
  plan.writes.push_back(
      {EntrySector(place.first, slot),
       WithEntry(s, place.first, slot, flags, needed, take.front(), path.back())});
  if (old != nullptr) {
    const Chain c = Follow(s, *old, place.shown);
    const std::vector<PlannedWrite> frees =
        MapWrites(allocated, MapWith(l, allocated, c.sectors, true), true);
    plan.writes.insert(plan.writes.end(), frees.begin(), frees.end());
    plan.freed = c.sectors;
  }
  plan.undo = MapUndo(map, allocated);
  plan.allocated = take;
  Describe(plan, place.shown, "written");
  ch.outcome = Execute(s, plan, ch.writes);
  ch.entry.name = NameText(path.back());
  ch.entry.bytes = static_cast<int64_t>(bytes.size());
  ch.entry.sectors = needed;
  ch.entry.slot = slot;
  return ch;
}

Change Delete(Session& s, const Identity& id, const std::vector<StoredName>& path) {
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
  const Layout l = LayoutOf(s, id);
  const Map map = MapOf(s, l);
  const std::vector<PlannedWrite> frees = MapWrites(map, MapWith(l, map, sectors, true), true);
  plan.writes.insert(plan.writes.end(), frees.begin(), frees.end());
  plan.freed = sectors;
  Describe(plan, place.shown, "deleted");
  ch.outcome = Execute(s, plan, ch.writes);
  return ch;
}

Change MakeDirectory(Session& s, const Identity& id, const std::vector<StoredName>& path,
                     const Stamp&) {
  Change ch;
  if (id.kind != FsKind::kMyDos) {
    ch.outcome = Refusal(Error::kNoSubdirectories, id.fs_name + " has no subdirectories");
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
  const Layout l = LayoutOf(s, id);
  const Map map = MapOf(s, l);
  auto run_free = [&](int first) {
    for (int n = first; n < first + kDirSectors; ++n) {
      if (!Usable(l, n) || !Free(l, map, n)) return false;
    }
    return true;
  };
  int first = 0;
  for (int n = kSubdirectorySearch; first == 0 && n + kDirSectors - 1 <= l.last_usable; ++n) {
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
  const Map allocated = MapWith(l, map, take, false);
  plan.writes = MapWrites(map, allocated, false);
  for (int n : take) plan.writes.push_back({n, Sector{}});
  plan.undoable = plan.writes.size();
  plan.commit = plan.writes.size();
  plan.writes.push_back(
      {EntrySector(place.first, slot),
       WithEntry(s, place.first, slot, kSubdirectory, kDirSectors, first, path.back())});
  plan.undo = MapUndo(map, allocated);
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
  // The volume is identified already: its sectors come from the session's cache.
  Identity id;
  id.geometry = s.geometry;
  if (!IdentifyMyDos(s, id) && !IdentifyDos2(s, id)) IdentifyDos25(s, id);
  const Layout l = LayoutOf(s, id);
  const Map map = MapOf(s, l);
  std::vector<PlannedWrite> writes = MapWrites(map, MapWith(l, map, sectors, true), true);
  std::vector<PlannedWrite> undo = MapWrites(MapWith(l, map, sectors, true), map, false);
  for (PlannedWrite& w : writes) {
    w.frees = false;
    w.if_it_fails =
        "some of them stay leaked, or the VTOC's free count lags behind its bitmap "
        "(harmless)";
  }
  const PlannedWrite first = writes.front();
  writes.erase(writes.begin());
  const auto first_undo = std::find_if(
      undo.begin(), undo.end(), [&](const PlannedWrite& u) { return u.sector == first.sector; });
  ch.outcome = Execute(s, FreeingPlan(sectors, first, *first_undo, writes), ch.writes);
  ch.entry.sectors = static_cast<int>(sectors.size());
  return ch;
}

namespace {

// The plan that gives entry `r` of the directory at `place` the name `name` and, where
// `locked` says, the lock flag set or cleared (the rest of its flags stay as stored, a DOS 2.5
// file's 03h too): one write of the directory sector that holds it, which completes the change.
Change WriteEntry(Session& s, const Place& place, const Record& r, std::optional<bool> locked,
                  const StoredName& name, const std::string& verb) {
  Change ch;
  Plan plan;
  const int n = EntrySector(place.first, r.slot);
  Sector sector = *Read(s, n);
  uint8_t* e = sector.data() + EntryOffset(r.slot);
  if (locked) e[kFlags] = *locked ? e[kFlags] | kLocked : e[kFlags] & ~kLocked;
  std::copy(name.begin(), name.end(), e + kName);
  plan.writes.push_back({n, sector});
  Describe(plan, place.shown, verb);
  ch.outcome = Execute(s, plan, ch.writes);
  Record after = r;
  if (locked) after.flags = *locked ? r.flags | kLocked : r.flags & ~kLocked;
  after.name = name;
  ch.entry = EntryOf(after);
  return ch;
}

}  // namespace

Change Rename(Session& s, const Identity&, const std::vector<StoredName>& path,
              const StoredName& name) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(r);
  std::vector<StoredName> renamed(path.begin(), path.end() - 1);
  renamed.push_back(name);
  if (r.flags & kLocked) {
    ch.outcome = Refusal(Error::kLocked, place.shown + " is locked");
  } else if (Find(place.entries, name) != nullptr) {
    ch.outcome = Exists(PathText(renamed));
  } else {
    ch = WriteEntry(s, place, r, std::nullopt, name, "renamed");
  }
  return ch;
}

Change SetLocked(Session& s, const Identity&, const std::vector<StoredName>& path, bool locked) {
  Change ch;
  Place place;
  if (!Locate(s, path, place, ch.outcome, true)) return ch;
  const Record& r = *place.found;
  ch.entry = EntryOf(r);
  if (ch.entry.locked == locked) return ch;
  return WriteEntry(s, place, r, locked, r.name, locked ? "locked" : "unlocked");
}

}  // namespace varnok::dosfs::mydos
