#include "data/volume_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

namespace varnok::data {

namespace {

// "bitmap: bits past sector 720 are set"
std::string BitsPastTheDisk(const std::string& map) {
  return map + ": bits past sector " + std::to_string(kSectorCount) + " are set";
}

std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(v));
  return buf;
}

// What each sector belongs to, and the rules every structure's sector must meet.
class Holders {
 public:
  Holders(VolumeCheck& check, std::span<const SectorRange> written,
          std::function<bool(int)> is_free)
      : check_(check), written_(written), is_free_(std::move(is_free)) {}

  // False when `sector` cannot be read as part of `what` (out of the disk or held already).
  bool Claim(int sector, const std::string& what) {
    if (sector < 1 || sector > kSectorCount) {
      check_.problems.push_back(what + ": sector " + std::to_string(sector) + " is not on a " +
                                std::to_string(kSectorCount) + "-sector disk");
      return false;
    }
    if (!holder_[sector].empty()) {
      check_.problems.push_back(what + ": sector " + std::to_string(sector) + " is held by " +
                                holder_[sector] + " already");
      return false;
    }
    holder_[sector] = what;
    if (!InRanges(sector, written_)) {
      check_.problems.push_back(what + ": sector " + std::to_string(sector) +
                                " lies outside the sectors the data files cover");
    }
    if (is_free_(sector)) {
      check_.problems.push_back(what + ": sector " + std::to_string(sector) + " is marked free");
    }
    return true;
  }

  // Every used sector must be held by something; then the list of held sectors.
  void Finish() {
    for (int n = 1; n <= kSectorCount; ++n) {
      if (!holder_[n].empty()) {
        check_.held_sectors.push_back(n);
      } else if (!is_free_(n)) {
        check_.problems.push_back("sector " + std::to_string(n) +
                                  " is marked used but nothing holds it");
      }
    }
  }

 private:
  VolumeCheck& check_;
  std::span<const SectorRange> written_;
  std::function<bool(int)> is_free_;
  std::array<std::string, kSectorCount + 1> holder_;
};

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
    const SectorData& s = At(disk, n);
    if (std::any_of(s.begin() + kBootSectorSize, s.end(), [](uint8_t b) { return b != 0; })) {
      c.problems.push_back("sector " + std::to_string(n) + ": bytes 128-255 are not zero");
    }
  }
  if (count < 1 || count > 3) return;

  std::vector<uint8_t> memory;
  for (int n = 1; n <= count; ++n) {
    memory.insert(memory.end(), At(disk, n).begin(), At(disk, n).begin() + kBootSectorSize);
  }
  auto byte_at = [&](uint32_t address, int& out) {
    if (address < load || address - load >= memory.size()) return false;
    out = memory[address - load];
    return true;
  };
  uint32_t pc = load + 6;
  int op = 0, lo = 0, hi = 0;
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

bool NameChar(uint8_t ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }

// A directory name field: letters or digits, then blanks only; the name part not empty.
bool ReadName(const uint8_t* field, int name_size, int ext_size, std::string& out) {
  auto part = [](const uint8_t* f, int size, std::string& text) {
    int i = 0;
    while (i < size && NameChar(f[i])) text += static_cast<char>(f[i++]);
    while (i < size && f[i] == ' ') ++i;
    return i == size;
  };
  std::string name, ext;
  const bool ok = part(field, name_size, name) && part(field + name_size, ext_size, ext) &&
                  !name.empty() && name[0] >= 'A';
  out = ext.empty() ? name : name + "." + ext;
  return ok;
}

bool AllZero(const SectorData& s, int from, int to) {
  return std::all_of(s.begin() + from, s.begin() + to, [](uint8_t b) { return b == 0; });
}

struct SpartaReader {
  const AtariDisk& disk;
  VolumeCheck& c;
  Holders& holders;

  // The bytes of a file of `length` bytes through its maps; false when the map is unsound.
  bool ReadFile(int first_map, uint32_t length, const std::string& what,
                std::vector<uint8_t>& bytes, std::vector<int>& sectors) {
    const uint32_t want = (length + kSectorSize - 1) / kSectorSize;
    std::vector<int> data;
    int previous = 0;
    bool ok = true;
    for (int map = first_map; map != 0;) {
      if (!holders.Claim(map, what + " map")) return false;
      sectors.push_back(map);
      const SectorData& m = At(disk, map);
      if (static_cast<int>(Get16(m, 2)) != previous) {
        c.problems.push_back(what + ": map sector " + std::to_string(map) +
                             " names the previous map " + std::to_string(Get16(m, 2)) + ", not " +
                             std::to_string(previous));
        ok = false;
      }
      for (int i = 4; i < kSectorSize; i += 2) {
        const int s = Get16(m, i);
        if (s == 0) continue;
        if (data.size() >= want) {
          c.problems.push_back(what + ": its map names more data sectors than its " +
                               std::to_string(length) + " bytes fill");
          return false;
        }
        data.push_back(s);
      }
      previous = map;
      map = Get16(m, 0);
    }
    if (data.size() != want) {
      c.problems.push_back(what + ": its map names " + std::to_string(data.size()) +
                           " data sectors, its length needs " + std::to_string(want));
      return false;
    }
    for (int s : data) {
      if (!holders.Claim(s, what)) return false;
      sectors.push_back(s);
      bytes.insert(bytes.end(), At(disk, s).begin(), At(disk, s).end());
    }
    bytes.resize(length);
    return ok;
  }

  void ReadDirectory(int first_map, int parent_map, const std::string& path, int depth) {
    const std::string what = "directory " + path;
    // The header comes first; its length says how far to read.
    const SectorData& m = At(disk, first_map);
    const int first_data = Get16(m, 4);
    if (first_data < 1 || first_data > kSectorCount) {
      c.problems.push_back(what + ": no first data sector in its map " + std::to_string(first_map));
      return;
    }
    const uint32_t length = Get24(At(disk, first_data), 3);
    if (length < 23 || length % 23 != 0) {
      c.problems.push_back(what + ": length " + std::to_string(length) +
                           " is not a multiple of 23 records");
      return;
    }
    std::vector<uint8_t> dir;
    std::vector<int> sectors;
    if (!ReadFile(first_map, length, what, dir, sectors)) return;

    std::string header_name;
    if (dir[0] != 0x28)
      c.problems.push_back(what + ": header status " + Hex(dir[0], 2) + ", not 28");
    if (static_cast<int>(dir[1] | dir[2] << 8) != parent_map) {
      c.problems.push_back(what + ": header names parent map " +
                           std::to_string(dir[1] | dir[2] << 8) + ", not " +
                           std::to_string(parent_map));
    }
    if (!ReadName(&dir[6], 8, 3, header_name) || (parent_map == 0 && header_name != "MAIN")) {
      c.problems.push_back(what + ": header name \"" +
                           std::string(dir.begin() + 6, dir.begin() + 17) + "\"");
    }

    for (size_t r = 23; r < dir.size(); r += 23) {
      const uint8_t status = dir[r];
      if (status == 0) {
        // Status 0 ends a directory, so its length must end there too.
        c.problems.push_back(what + ": record " + std::to_string(r / 23) +
                             " has status 0 inside the directory's length " +
                             std::to_string(length));
        break;
      }
      if (status & 0x10) continue;  // deleted
      std::string name;
      if (!ReadName(&dir[r + 6], 8, 3, name)) {
        c.problems.push_back(what + ": record " + std::to_string(r / 23) + " has a bad name");
      }
      if (!(status & 0x08)) {
        c.problems.push_back(what + ": record " + std::to_string(r / 23) + " status " +
                             Hex(status, 2) + " is neither in use nor deleted");
        continue;
      }
      const int map = dir[r + 1] | dir[r + 2] << 8;
      const uint32_t size = dir[r + 3] | dir[r + 4] << 8 | dir[r + 5] << 16;
      if (status & 0x20) {
        if (depth < 16) ReadDirectory(map, first_map, path + name + ">", depth + 1);
        continue;
      }
      CheckedFile file{path + name, {}, {}};
      if (map == 0) {
        c.problems.push_back(what + ": file " + name + " has no sector map");
        continue;
      }
      if (ReadFile(map, size, "file " + path + name, file.bytes, file.sectors)) {
        c.files.push_back(std::move(file));
      }
    }
  }
};

bool MyDosFree(const AtariDisk& disk, int n) {
  return At(disk, 360)[10 + n / 8] & (0x80 >> (n % 8));
}

}  // namespace

VolumeCheck CheckSpartaVolume(const AtariDisk& disk, std::span<const SectorRange> written) {
  VolumeCheck c;
  const SectorData& v = At(disk, 1);
  if (v[6] != 0x4C || v[7] != 0x80) {
    c.problems.push_back("sector 1: bytes 6-7 are " + Hex(v[6], 2) + " " + Hex(v[7], 2) +
                         ", not the SpartaDOS signature 4C 80");
  }
  CheckBoot(disk, 0x3000, c);
  if (v[0] != 0) c.problems.push_back("sector 1: boot flag " + Hex(v[0], 2) + ", not 00");
  if (!AllZero(v, 33, 38)) c.problems.push_back("sector 1: bytes 33-37 are not zero");
  if (Get16(v, 11) != kSectorCount)
    c.problems.push_back("sector 1: total " + std::to_string(Get16(v, 11)));
  if (v[30] != atari::kTracks) c.problems.push_back("sector 1: tracks byte " + Hex(v[30], 2));
  if (v[31] != 0x00) c.problems.push_back("sector 1: sector size code " + Hex(v[31], 2));
  if (v[32] != 0x20) c.problems.push_back("sector 1: version " + Hex(v[32], 2));
  if (Get16(v, 40) != 0) c.problems.push_back("sector 1: a boot file, with no DOS to load it");
  for (int i = 22; i < 30; ++i) {
    if (v[i] < 0x20 || v[i] > 0x7E) c.problems.push_back("sector 1: volume name not printable");
  }
  for (int hint : {18, 20}) {
    const uint32_t at = Get16(v, hint);
    if (at < 1 || at > kSectorCount)
      c.problems.push_back("sector 1: search hint " + std::to_string(at));
  }

  // One bitmap sector holds the bits of sectors 0-2047.
  const int bitmap = Get16(v, 16);
  if (v[15] != 1 || bitmap < 1 || bitmap > kSectorCount) {
    c.problems.push_back("sector 1: " + std::to_string(v[15]) + " bitmap sectors from " +
                         std::to_string(bitmap) + ", not one");
    return c;
  }
  const SectorData& bits = At(disk, bitmap);
  auto is_free = [&bits](int n) { return (bits[n / 8] & (0x80 >> (n % 8))) != 0; };
  int free_bits = 0;
  for (int n = 1; n <= kSectorCount; ++n) free_bits += is_free(n);
  c.free_sectors = Get16(v, 13);
  if (free_bits != c.free_sectors) {
    c.problems.push_back("sector 1: free count " + std::to_string(c.free_sectors) + ", but " +
                         std::to_string(free_bits) + " free bits");
  }
  if (is_free(0)) c.problems.push_back("bitmap: the bit of sector 0 is set");
  for (int n = kSectorCount + 1; n < kSectorSize * 8; ++n) {
    if (is_free(n)) {
      c.problems.push_back(BitsPastTheDisk("bitmap"));
      break;
    }
  }

  Holders holders(c, written, is_free);
  for (int n = 1; n <= 3; ++n) holders.Claim(n, "boot sectors");
  holders.Claim(bitmap, "bitmap");
  SpartaReader reader{disk, c, holders};
  const int main_map = Get16(v, 9);
  if (main_map < 1 || main_map > kSectorCount) {
    c.problems.push_back("sector 1: main directory map " + std::to_string(main_map));
  } else {
    reader.ReadDirectory(main_map, 0, "", 0);
  }
  holders.Finish();
  return c;
}

VolumeCheck CheckMyDosVolume(const AtariDisk& disk, std::span<const SectorRange> written) {
  VolumeCheck c;
  const SectorData& b = At(disk, 1);
  if (b[0] != 'M') c.problems.push_back("sector 1: byte 0 is " + Hex(b[0], 2) + ", not 'M'");
  if (b[14] != 0)
    c.problems.push_back("sector 1: DOS flag " + std::to_string(b[14]) +
                         ", but there is no DOS.SYS");
  if (b[17] != 0xFD) c.problems.push_back("sector 1: link offset " + Hex(b[17], 2) + ", not FD");
  CheckBoot(disk, 0x0700, c);

  const SectorData& vtoc = At(disk, 360);
  if (vtoc[0] != 2) c.problems.push_back("VTOC: DOS code " + std::to_string(vtoc[0]));
  if (Get16(vtoc, 1) != 708) c.problems.push_back("VTOC: total " + std::to_string(Get16(vtoc, 1)));
  if (!AllZero(vtoc, 5, 10)) c.problems.push_back("VTOC: bytes 5-9 are not zero");
  if (!AllZero(vtoc, 101, kSectorSize))
    c.problems.push_back("VTOC: bytes past the bitmap are not zero");
  auto is_free = [&disk](int n) { return MyDosFree(disk, n); };
  int free_bits = 0;
  for (int n = 1; n <= kSectorCount; ++n) free_bits += is_free(n);
  c.free_sectors = Get16(vtoc, 3);
  if (free_bits != c.free_sectors) {
    c.problems.push_back("VTOC: free count " + std::to_string(c.free_sectors) + ", but " +
                         std::to_string(free_bits) + " free bits");
  }
  if (is_free(0)) c.problems.push_back("VTOC: sector 0 is marked free");
  // Byte 100 holds sector 720 in bit 7; its other bits would be sectors the disk lacks.
  if (vtoc[100] & 0x7F) c.problems.push_back(BitsPastTheDisk("VTOC"));

  Holders holders(c, written, is_free);
  for (int n = 1; n <= 3; ++n) holders.Claim(n, "boot sectors");
  holders.Claim(360, "VTOC");
  for (int n = 361; n <= 368; ++n) {
    holders.Claim(n, "directory");
    if (!AllZero(At(disk, n), 128, kSectorSize)) {
      c.problems.push_back("directory: sector " + std::to_string(n) +
                           " bytes 128-255 are not zero");
    }
  }

  bool ended = false;
  for (int k = 0; k < 64; ++k) {
    const uint8_t* e = At(disk, 361 + k / 8).data() + 16 * (k % 8);
    const std::string what = "directory entry " + std::to_string(k);
    if (ended || e[0] == 0) {
      if (std::any_of(e, e + 16, [](uint8_t x) { return x != 0; })) {
        c.problems.push_back(what + ": bytes after the end of the directory");
      }
      ended = true;
      continue;
    }
    if (e[0] & 0x80) continue;  // deleted
    std::string name;
    if (!ReadName(e + 5, 8, 3, name)) c.problems.push_back(what + ": bad name");
    if (e[0] != 0x42 && e[0] != 0x62) {
      c.problems.push_back(what + ": flags " + Hex(e[0], 2) + ", not a closed file");
      continue;
    }
    const int count = e[1] | e[2] << 8;
    CheckedFile file{name, {}, {}};
    bool ok = true;
    int sector = e[3] | e[4] << 8;
    while (ok && sector != 0) {
      ok = holders.Claim(sector, "file " + name);
      if (!ok) break;
      const SectorData& s = At(disk, sector);
      file.sectors.push_back(sector);
      if (s[253] >> 2 != k) {
        c.problems.push_back("file " + name + ": sector " + std::to_string(sector) +
                             " carries file number " + std::to_string(s[253] >> 2));
        ok = false;
      }
      if (s[255] > 253) {
        c.problems.push_back("file " + name + ": sector " + std::to_string(sector) + " says " +
                             std::to_string(s[255]) + " bytes used");
        ok = false;
      }
      file.bytes.insert(file.bytes.end(), s.begin(), s.begin() + std::min<int>(s[255], 253));
      sector = (s[253] & 3) << 8 | s[254];
    }
    if (ok && file.sectors.empty()) {
      c.problems.push_back("file " + name + ": no first sector");
      ok = false;
    }
    if (ok && static_cast<int>(file.sectors.size()) != count) {
      c.problems.push_back("file " + name + ": its chain has " +
                           std::to_string(file.sectors.size()) + " sectors, its entry says " +
                           std::to_string(count));
      ok = false;
    }
    if (ok) c.files.push_back(std::move(file));
  }
  holders.Finish();
  return c;
}

}  // namespace varnok::data
