/*
 * Judges a SpartaDOS or MyDOS volume and collects what is wrong as lines of text. Both public
 * checkers first let CheckFileSystem run the dosfs check, which fills in the files, the free count
 * and the held sectors. CheckBoot and the tests of single fields then add to the same problem
 * list. A problem in one step does not keep the next from running, so a single damaged byte can
 * give several lines.
 */
#include "data/volume_check.h"

#include <algorithm>
#include <cstdio>

#include "dosfs/mydos_layout.h"
#include "dosfs/sparta_layout.h"

namespace varnok::data {

namespace {

// The digits are a minimum width, not a limit: a larger value is printed in full. There is no
// prefix, so callers add the $ for addresses themselves.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(v));
  return buf;
}

// The end is not included: 33 and 38 test bytes 33-37.
bool AllZero(const SectorData& s, int from, int to) {
  return std::all_of(s.begin() + from, s.begin() + to, [](uint8_t b) { return b == 0; });
}

// The file system's own check: every problem and every note (the data files' volumes have
// nothing harmless to note either), the files, the held sectors, and the sectors outside the
// data files.
VolumeCheck CheckFileSystem(const AtariDisk& disk, dosfs::FsKind kind,
                            std::span<const SectorRange> written) {
  VolumeCheck c;
  // The check works on a copy, so the caller's disk stays as it was.
  AtariDisk copy = disk;
  dosfs::MemoryStore store(copy);
  const dosfs::CheckReport r = dosfs::Check(store);
  c.problems = r.problems;
  c.problems.insert(c.problems.end(), r.notes.begin(), r.notes.end());
  // When no file system was recognised there is no kind to compare, so this line is added only for
  // a volume of the other DOS.
  if (r.volume.kind != dosfs::FsKind::kNone && r.volume.kind != kind) {
    c.problems.push_back("a " + r.volume.fs_name + " volume");
  }
  c.free_sectors = r.volume.stored_free;
  c.held_sectors = r.held;
  for (int n : r.held) {
    if (!InRanges(n, written)) {
      c.problems.push_back("sector " + std::to_string(n) +
                           " is held, but it lies outside the sectors the data files cover");
    }
  }
  for (const dosfs::CheckedFile& f : r.files) {
    // The first character of the path is dropped, so "/SUB/NAME.EXT" becomes "SUB/NAME.EXT". An
    // empty path would make substr throw. Directories are not listed as files.
    if (!f.directory) c.files.push_back({f.path.substr(1), f.bytes, f.sectors});
  }
  return c;
}

// The boot as the OS runs it: the first 128 bytes of each boot sector at the load address, a
// call of load address + 6; whatever JMPs that follows must end at SEC, RTS, and DOSINI must be
// an RTS. The halves of sectors 1-3 that the Atari never reads must be zero.
void CheckBoot(const AtariDisk& disk, uint32_t want_load, VolumeCheck& c) {
  const SectorData& s1 = At(disk, 1);
  const int count = s1[1];
  const uint32_t load = Get16(s1, 2);
  if (count != 3)
    c.problems.push_back("sector 1: " + std::to_string(count) + " boot sectors, not 3");
  if (load != want_load) c.problems.push_back("sector 1: load address $" + Hex(load, 4));
  for (int n = 1; n <= 3; ++n) {
    if (!AllZero(At(disk, n), kBootSectorSize, kSectorSize)) {
      c.problems.push_back("sector " + std::to_string(n) + ": bytes 128-255 are not zero");
    }
  }
  // The steps below build memory from `count` sectors, so a count outside 1-3 ends the check here,
  // already reported above.
  if (count < 1 || count > 3) return;

  std::vector<uint8_t> memory;
  for (int n = 1; n <= count; ++n) {
    memory.insert(memory.end(), At(disk, n).begin(), At(disk, n).begin() + kBootSectorSize);
  }
  // Reads one byte of the loaded boot by its Atari address. Outside the loaded bytes it returns
  // false and leaves `out` unchanged.
  auto byte_at = [&](uint32_t address, int& out) {
    if (address < load || address - load >= memory.size()) return false;
    out = memory[address - load];
    return true;
  };
  uint32_t pc = load + 6;
  int op = 0, lo = 0, hi = 0;
  // 4C is JMP with the low address byte first: 4C 14 07 at $0706 moves pc to $0714. The limit of
  // eight hops ends a boot that jumps in a circle, and a JMP still at pc then fails the test
  // below.
  for (int hops = 0; byte_at(pc, op) && op == 0x4C && hops < 8; ++hops) {
    if (!byte_at(pc + 1, lo) || !byte_at(pc + 2, hi)) break;
    pc = lo | hi << 8;
  }
  int next = 0;
  if (!byte_at(pc, op) || !byte_at(pc + 1, next) || op != 0x38 || next != 0x60) {
    c.problems.push_back("boot: the code at $" + Hex(pc, 4) +
                         " is not SEC, RTS (38 60) within the boot sectors");
  }
  const uint32_t init = Get16(s1, 4);
  if (!byte_at(init, op) || op != 0x60) {
    c.problems.push_back("boot: DOSINI $" + Hex(init, 4) + " is not an RTS in the boot sectors");
  }
}

}  // namespace

VolumeCheck CheckSpartaVolume(const AtariDisk& disk, std::span<const SectorRange> written) {
  namespace sp = dosfs::sparta;
  VolumeCheck c = CheckFileSystem(disk, dosfs::FsKind::kSpartaDos, written);
  CheckBoot(disk, 0x3000, c);
  const SectorData& v = At(disk, 1);
  if (v[sp::kBootFlag] != 0)
    c.problems.push_back("sector 1: boot flag " + Hex(v[0], 2) + ", not 00");
  if (!AllZero(v, 33, 38)) c.problems.push_back("sector 1: bytes 33-37 are not zero");
  if (v[sp::kTracks] != atari::kTracks) {
    c.problems.push_back("sector 1: tracks byte " + Hex(v[sp::kTracks], 2));
  }
  if (v[sp::kVersion] != sp::kVersion2) {
    c.problems.push_back("sector 1: version " + Hex(v[sp::kVersion], 2));
  }
  if (Get16(v, sp::kBootFileMap) != 0) {
    c.problems.push_back("sector 1: a boot file, with no DOS to load it");
  }
  // Each bad character adds its own line, so one damaged name can give several equal messages.
  for (int i = sp::kVolumeName; i < sp::kVolumeName + sp::kVolumeNameBytes; ++i) {
    if (v[i] < 0x20 || v[i] > 0x7E) c.problems.push_back("sector 1: volume name not printable");
  }
  const int main_map = static_cast<int>(Get16(v, sp::kMainDirMap));
  // Both sector numbers come from the disk itself, so each is tested against 1-720 before it is
  // used to look up a sector.
  if (main_map >= 1 && main_map <= kSectorCount) {
    const int header = static_cast<int>(Get16(At(disk, main_map), sp::kMapEntries));
    if (header >= 1 && header <= kSectorCount &&
        !std::equal(At(disk, header).begin() + sp::kName, At(disk, header).begin() + sp::kName + 11,
                    "MAIN       ")) {
      c.problems.push_back("directory /: header name is not MAIN");
    }
  }
  return c;
}

VolumeCheck CheckMyDosVolume(const AtariDisk& disk, std::span<const SectorRange> written) {
  namespace my = dosfs::mydos;
  VolumeCheck c = CheckFileSystem(disk, dosfs::FsKind::kMyDos, written);
  const SectorData& b = At(disk, 1);
  if (b[my::kBootFlag] != 'M') {
    c.problems.push_back("sector 1: byte 0 is " + Hex(b[0], 2) + ", not 'M'");
  }
  if (b[my::kDosFlag] != 0) {
    c.problems.push_back("sector 1: DOS flag " + std::to_string(b[my::kDosFlag]) +
                         ", but there is no DOS.SYS");
  }
  if (b[my::kLinkOffset] != my::kDataBytes) {
    c.problems.push_back("sector 1: link offset " + Hex(b[my::kLinkOffset], 2) + ", not FD");
  }
  CheckBoot(disk, 0x0700, c);
  const SectorData& vtoc = At(disk, my::kVtocSector);
  if (Get16(vtoc, my::kTotal) != static_cast<uint32_t>(my::MyDosTotal(atari::kDoubleDensity))) {
    c.problems.push_back("VTOC: total " + std::to_string(Get16(vtoc, my::kTotal)));
  }
  if (!AllZero(vtoc, 5, my::kBitmap)) c.problems.push_back("VTOC: bytes 5-9 are not zero");
  // The bits start at sector 0, so sector 720 needs a 91st byte. The bitmap is bytes 10-100 and
  // the zeros must start at byte 101.
  if (!AllZero(vtoc, my::kBitmap + kSectorCount / 8 + 1, kSectorSize)) {
    c.problems.push_back("VTOC: bytes past the bitmap are not zero");
  }
  // Nothing at all after the end of the main directory.
  bool ended = false;
  for (int k = 0; k < my::kEntries; ++k) {
    const uint8_t* e = At(disk, my::kMainDirectory + k / my::kEntriesPerSector).data() +
                       my::kEntryBytes * (k % my::kEntriesPerSector);
    // The test comes before `ended` is updated, so the entry that ends the directory is not
    // judged, only those after it. With a file in entry 0 and a zero flag in entry 1, any byte set
    // in entry 2 is reported.
    if (ended && std::any_of(e, e + my::kEntryBytes, [](uint8_t x) { return x != 0; })) {
      c.problems.push_back("directory entry " + std::to_string(k) +
                           ": bytes after the end of the directory");
    }
    ended = ended || e[my::kFlags] == 0;
  }
  return c;
}

}  // namespace varnok::data
