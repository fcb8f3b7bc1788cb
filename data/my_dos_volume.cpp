#include "data/my_dos_volume.h"

#include <algorithm>
#include <vector>

#include "bios/atari_geometry.h"
#include "data/atari_name.h"
#include "data/field_table.h"

namespace varnok::data {

namespace {

// Offsets in sector 1.
enum BootSector : int {
  kBootFlag = 0,        // OS boot flag byte; 'M' marks MyDOS
  kBootSectors = 1,     // sectors the OS loads at boot
  kLoadAddress = 2,     // 2 bytes: where they are loaded
  kInitAddress = 4,     // 2 bytes: DOSINI, called after a boot that succeeded
  kBootJump = 6,        // JMP opcode; the OS calls load address + 6
  kBootJumpTarget = 7,  // 2 bytes: its target, where the boot code goes on
  kFileBuffers = 9,     // number of file buffers
  kRamDiskUnit = 10,    // RAM-disk unit, 0 = none
  kDefaultDrive = 11,   // default drive number
  kDosEnd = 12,         // 2 bytes: end of DOS in memory
  kDosFlag = 14,        // 0 = no DOS.SYS on the disk
  kDosSector = 15,      // 2 bytes: first sector of DOS.SYS
  kLinkOffset = 17,     // offset of the link bytes in a data sector
  kDosLoad = 18,        // 2 bytes: load address of DOS.SYS
};

constexpr uint32_t kLoad = 0x0700;
constexpr uint32_t kBootEntry = 0x0714;  // sector 1, byte 20: where the JMP at load + 6 lands

constexpr Field kEmptyBootSector[] = {
    {kBootFlag, 1, 'M'},                        // MyDOS
    {kBootSectors, 1, 3},                       // sectors 1-3
    {kLoadAddress, 2, kLoad},                   // $0700
    {kInitAddress, 2, kBootEntry + 1},          // the RTS of the boot code: DOSINI does nothing
    {kBootJump, 1, 0x4C},                       // JMP
    {kBootJumpTarget, 2, kBootEntry},           // $0714
    {kFileBuffers, 1, 3},                       // three
    {kRamDiskUnit, 1, 0},                       // no RAM disk
    {kDefaultDrive, 1, 1},                      // D1:
    {kDosEnd, 2, kLoad + 3 * kBootSectorSize},  // no DOS: the end of the boot sectors, $0880
    {kDosFlag, 1, 0},                           // no DOS.SYS
    {kDosSector, 2, 4},                         // where DOS.SYS would start
    {kLinkOffset, 1, 0xFD},                     // 253 on 256-byte sectors
    {kDosLoad, 2, 0},                           // no DOS.SYS to load
};

// There is no DOS on the disk: the boot returns with the carry set and the OS reports a boot
// error. SEC, RTS.
constexpr uint8_t kFailingBoot[] = {0x38, 0x60};

// The VTOC, sector 360.
constexpr int kVtocSector = 360;
enum Vtoc : int {
  kDosCode = 0,  // 2: DOS 2 format, which MyDOS keeps
  kTotal = 1,    // 2 bytes: usable sectors
  kFree = 3,     // 2 bytes: free sectors, the set bits of the bitmap
  kBitmap = 10,  // sector n is byte 10 + n / 8, mask 0x80 >> n % 8; a set bit means free
};
constexpr Field kEmptyVtoc[] = {
    {kDosCode, 1, 2},  // DOS 2 format
    {kTotal, 2, 708},  // 720 less boot sectors 1-3 and VTOC and directory 360-368
};

// The directory: 64 entries of 16 bytes, 8 to a sector in its first 128 bytes.
constexpr int kFirstDirSector = 361;
constexpr int kDirSectors = 8;
constexpr int kEntriesPerSector = 8;
enum DirEntry : int {
  kFlags = 0,        // 0x42 a closed file, 0x80 deleted, 0 ends the directory
  kCount = 1,        // 2 bytes: sectors of the file
  kFirstSector = 3,  // 2 bytes: first data sector
  kName = 5,         // 8 characters, blank padded
  kExt = 13,         // 3 characters, blank padded
  kEntrySize = 16,
};
constexpr uint8_t kClosedFile = 0x42;
constexpr uint8_t kDeletedFile = 0x80;

// A data sector of a file.
enum DataSector : int {
  kDataBytes = 253,  // bytes 0-252 hold data
  kLinkHigh = 253,   // file number << 2, and bits 8-9 of the next sector
  kLinkLow = 254,    // bits 0-7 of the next sector, 0 after the last
  kUsed = 255,       // data bytes used, 0-253
};

bool IsFree(const AtariDisk& disk, int n) {
  return At(disk, kVtocSector).at(kBitmap + n / 8) & (0x80 >> (n % 8));
}
void SetFree(AtariDisk& disk, int n, bool free) {
  uint8_t& b = At(disk, kVtocSector).at(kBitmap + n / 8);
  const uint8_t mask = 0x80 >> (n % 8);
  b = free ? b | mask : b & ~mask;
}
int FreeBits(const AtariDisk& disk) {
  int count = 0;
  for (int n = 1; n <= kSectorCount; ++n) count += IsFree(disk, n);
  return count;
}

uint8_t* Entry(AtariDisk& disk, int k) {
  return At(disk, kFirstDirSector + k / kEntriesPerSector).data() +
         kEntrySize * (k % kEntriesPerSector);
}

}  // namespace

void FormatMyDosVolume(AtariDisk& disk) {
  disk = AtariDisk{};
  WriteFields(At(disk, 1), kEmptyBootSector);
  WriteBootCode(disk, kLoad, kBootEntry, kFailingBoot);

  SectorData& vtoc = At(disk, kVtocSector);
  WriteFields(vtoc, kEmptyVtoc);
  for (int n = 1; n <= kSectorCount; ++n) {
    const bool system = n <= 3 || (n >= kVtocSector && n < kFirstDirSector + kDirSectors);
    SetFree(disk, n, !system);
  }
  Put16(vtoc, kFree, FreeBits(disk));
  // The directory sectors stay zero: the first entry's flag 0 ends the directory.
}

bool AddMyDosFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                  SectorRange room, std::string& error) {
  AtariName atari_name;
  if (!ParseAtariName(name, atari_name, error)) return false;
  const std::string shown = NameText(atari_name);
  AtariDisk work = disk;

  int number = -1;
  for (int k = 0; k < kDirSectors * kEntriesPerSector; ++k) {
    const uint8_t* e = Entry(work, k);
    const bool live = e[kFlags] != 0 && !(e[kFlags] & kDeletedFile);
    if (live && std::equal(atari_name.name.begin(), atari_name.name.end(), e + kName) &&
        std::equal(atari_name.ext.begin(), atari_name.ext.end(), e + kExt)) {
      error = shown + " is already on the MyDOS volume";
      return false;
    }
    if (!live && number < 0) number = k;
    if (e[kFlags] == 0) break;  // the end of the directory
  }
  if (number < 0) {
    error = "the MyDOS directory is full: no entry left for " + shown;
    return false;
  }

  // An empty file still takes one sector.
  const int needed = std::max<int>(1, (bytes.size() + kDataBytes - 1) / kDataBytes);
  std::vector<int> sectors;
  for (int n = std::max(1, room.first); n <= std::min(kSectorCount, room.last); ++n) {
    if (IsFree(work, n)) sectors.push_back(n);
  }
  if (static_cast<int>(sectors.size()) < needed) {
    error = shown + " (" + std::to_string(bytes.size()) + " bytes) does not fit on the MyDOS " +
            "volume: it needs " + std::to_string(needed) + " sectors, and only " +
            std::to_string(sectors.size()) + " are free in sectors " + atari::RangeText(room);
    return false;
  }
  sectors.resize(needed);

  for (int i = 0; i < needed; ++i) {
    SectorData& s = At(work, sectors[i]);
    s.fill(0);
    const size_t start = static_cast<size_t>(i) * kDataBytes;
    const size_t used = std::min<size_t>(kDataBytes, bytes.size() - start);
    std::copy_n(bytes.begin() + start, used, s.begin());
    const int next = i + 1 < needed ? sectors[i + 1] : 0;
    s[kLinkHigh] = static_cast<uint8_t>(number << 2 | next >> 8);
    s[kLinkLow] = next & 0xFF;
    s[kUsed] = static_cast<uint8_t>(used);
    SetFree(work, sectors[i], false);
  }

  uint8_t* e = Entry(work, number);
  e[kFlags] = kClosedFile;
  e[kCount] = needed & 0xFF;
  e[kCount + 1] = needed >> 8;
  e[kFirstSector] = sectors.front() & 0xFF;
  e[kFirstSector + 1] = sectors.front() >> 8;
  std::copy(atari_name.name.begin(), atari_name.name.end(), e + kName);
  std::copy(atari_name.ext.begin(), atari_name.ext.end(), e + kExt);
  Put16(At(work, kVtocSector), kFree, FreeBits(work));
  disk = work;
  return true;
}

}  // namespace varnok::data
