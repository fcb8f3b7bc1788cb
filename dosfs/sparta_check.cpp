// SpartaDOS 2.x/3.x and BW-DOS: the check of a whole volume.
#include <set>

#include "dosfs/sparta_volume.h"

namespace varnok::dosfs::sparta {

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
      if (!OnDisk(s, e.map) || holders.Held(e.map)) {
        r.problems.push_back("directory " + sub + ": its map " + std::to_string(e.map) +
                             (!OnDisk(s, e.map) ? " is outside the disk" : " is held already"));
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
    if (!DataSlots(s, l, e.length, what, data, problem)) {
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
  const int last = LastSector(s);
  if (id.total_sectors != last) {
    r.problems.push_back("sector 1: " + std::to_string(id.total_sectors) +
                         " sectors, but the disk has " + std::to_string(last));
  }
  // The sectors are the disk's: a volume that says another size would be read and changed wrong.
  if (v[kSectorSizeCode] != SizeCode(s)) {
    r.problems.push_back("sector 1: sector size code " + Hex(v[kSectorSizeCode]) + ", not " +
                         Hex(SizeCode(s)) + " (" + std::to_string(SectorSize(s)) + " bytes)");
  }
  const int bitmaps = v[kBitmapSectors];
  const int first_bitmap = static_cast<int>(Get16(v, kFirstBitmap));
  const int want_bitmaps = BitmapSectorsFor(last, SectorSize(s));
  if (bitmaps != want_bitmaps || first_bitmap <= atari::kBootSectors ||
      first_bitmap + bitmaps - 1 > last) {
    r.problems.push_back("sector 1: " + std::to_string(bitmaps) + " bitmap sectors from " +
                         std::to_string(first_bitmap) + ", not " + std::to_string(want_bitmaps) +
                         " within the disk");
    return;
  }
  Bitmap bits;
  if (!ReadBitmap(s, v, bits)) {
    r.problems.push_back("bitmap: " +
                         ReadProblem(s, first_bitmap + static_cast<int>(bits.sectors.size())));
    return;
  }
  const struct {
    int offset;
    const char* what;
  } hints[] = {{kDataSearch, "data"}, {kDirSearch, "directory"}};
  for (const auto& h : hints) {
    const int at = static_cast<int>(Get16(v, h.offset));
    if (!OnDisk(s, at)) {
      r.problems.push_back("sector 1: the search for free " + std::string(h.what) +
                           " sectors starts at " + std::to_string(at) + ", outside the disk");
    }
  }
  auto is_free = [&bits](int n) { return bits.Free(n); };
  const int free_bits = bits.FreeCount(last);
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
  for (int n = last + 1; n < bitmaps * bits.bits_per_sector; ++n) {
    if (is_free(n)) {
      r.problems.push_back("bitmap: sectors past " + std::to_string(last) + " are marked free");
      break;
    }
  }
  if (is_free(last)) {
    r.notes.push_back("bitmap: sector " + std::to_string(last) +
                      " is marked free, which BW-DOS never uses (its free count shows one "
                      "sector too many); the next change marks it used");
  }

  Holders holders(r, last, is_free, "bitmap");
  for (int n = 1; n <= atari::kBootSectors; ++n) holders.Claim(n, "boot sectors");
  for (int i = 0; i < bitmaps; ++i) holders.Claim(first_bitmap + i, "bitmap");
  const int main_map = static_cast<int>(Get16(v, kMainDirMap));
  if (!OnDisk(s, main_map)) {
    r.problems.push_back("sector 1: the main directory's map " + std::to_string(main_map) +
                         " is outside the disk");
  } else {
    Checker{s, r, holders, {}}.Walk(main_map);
  }
  // The volume's last sector is BW-DOS's to keep used.
  holders.Finish([last](int n) { return n < last; });
}

}  // namespace varnok::dosfs::sparta
