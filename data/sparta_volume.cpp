#include "data/sparta_volume.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bios/atari_geometry.h"
#include "data/atari_name.h"
#include "data/field_table.h"

namespace varnok::data {

namespace {

// Offsets in the volume record, sector 1.
enum VolumeRecord : int {
  kBootFlag = 0,         // OS boot flag
  kBootSectors = 1,      // sectors the OS loads at boot
  kLoadAddress = 2,      // 2 bytes: where they are loaded
  kInitAddress = 4,      // 2 bytes: DOSINI, called after a boot that succeeded
  kBootJump = 6,         // JMP opcode; the OS calls load address + 6
  kBootJumpTarget = 7,   // 2 bytes: its target; the low byte 0x80 marks SpartaDOS
  kMainDirMap = 9,       // 2 bytes: first sector map of the main directory
  kTotalSectors = 11,    // 2 bytes
  kFreeSectors = 13,     // 2 bytes
  kBitmapSectors = 15,   // number of bitmap sectors
  kFirstBitmap = 16,     // 2 bytes: first bitmap sector
  kDataSearch = 18,      // 2 bytes: where the search for a free data sector starts
  kDirSearch = 20,       // 2 bytes: where the search for a free directory sector starts
  kVolumeName = 22,      // 8 characters, blank padded
  kTracks = 30,          // tracks; bit 7 would mean two sides
  kSectorSizeCode = 31,  // 0x00 = 256-byte sectors
  kVersion = 32,         // file system version
  kSequence = 38,        // volume sequence number
  kRandom = 39,          // volume random number
  kBootFileMap = 40,     // 2 bytes: sector map of the file loaded at boot, 0 = none
};

// Where the structures of an empty volume lie.
constexpr int kBitmapSector = 4;
constexpr int kMainMapSector = 5;
constexpr int kMainDataSector = 6;
constexpr int kFirstFree = 7;
constexpr uint32_t kLoad = 0x3000;
constexpr uint32_t kBootEntry = 0x3080;  // sector 2, byte 0: where the JMP at load + 6 lands

constexpr Field kEmptyVolumeRecord[] = {
    {kBootFlag, 1, 0x00},               // no boot flags
    {kBootSectors, 1, 3},               // sectors 1-3
    {kLoadAddress, 2, kLoad},           // $3000
    {kInitAddress, 2, kBootEntry + 1},  // the RTS of the boot code: DOSINI does nothing
    {kBootJump, 1, 0x4C},               // JMP
    {kBootJumpTarget, 2, kBootEntry},   // $3080
    {kMainDirMap, 2, kMainMapSector},   // sector 5
    {kTotalSectors, 2, kSectorCount},   // 720
    {kFreeSectors, 2, 714},             // sectors 7-720
    {kBitmapSectors, 1, 1},             // one bitmap sector holds 720 bits
    {kFirstBitmap, 2, kBitmapSector},   // sector 4
    {kDataSearch, 2, kFirstFree},       // the first free sector
    {kDirSearch, 2, kFirstFree},        // the first free sector
    {kTracks, 1, atari::kTracks},       // 40 tracks, one side
    {kSectorSizeCode, 1, 0x00},         // 256-byte sectors
    {kVersion, 1, 0x20},                // SpartaDOS 2.x/3.x
    {kSequence, 1, 0x00},               // a new volume
    {kRandom, 1, 0xA7},                 // fixed, so that every build gives the same bytes
    {kBootFileMap, 2, 0},               // no boot file
};
constexpr char kVolumeNameText[8] = {'V', 'A', 'R', 'N', 'O', 'K', ' ', ' '};

// There is no DOS on the disk: the boot returns with the carry set and the OS reports a boot
// error. SEC, RTS.
constexpr uint8_t kFailingBoot[] = {0x38, 0x60};

// A sector map: links, then the file's data sectors in order.
enum SectorMap : int {
  kNextMap = 0,      // 2 bytes: next map sector, 0 = none
  kPreviousMap = 2,  // 2 bytes: previous map sector, 0 in the first
  kMapEntries = 4,   // 2 bytes each: the data sectors
};
constexpr int kEntriesPerMap = (kSectorSize - kMapEntries) / 2;  // 126

// A directory record, 23 bytes; the first record of a directory is its header.
enum DirRecord : int {
  kStatus = 0,    // status bits; in the header 0x28
  kFirstMap = 1,  // 2 bytes: first sector map of the file (header: of the parent directory)
  kLength = 3,    // 3 bytes: length in bytes (header: of the directory, header included)
  kName = 6,      // 8 characters, blank padded (header: 11 characters)
  kExt = 14,      // 3 characters, blank padded
  kDate = 17,     // day, month, year; zero: the generator has no clock
  kTime = 20,     // hours, minutes, seconds; zero likewise
  kRecordSize = 23,
};
constexpr uint8_t kHeaderStatus = 0x28;
constexpr uint8_t kInUse = 0x08;
constexpr uint8_t kDeleted = 0x10;
constexpr char kMainName[11] = {'M', 'A', 'I', 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

int CeilDiv(size_t a, int b) { return static_cast<int>((a + b - 1) / b); }

// The bit of sector `n`: a set bit means free.
uint8_t& BitmapByte(AtariDisk& disk, int n) {
  const int first = Get16(At(disk, 1), kFirstBitmap);
  return At(disk, first + n / 8 / kSectorSize).at(n / 8 % kSectorSize);
}
bool IsFree(AtariDisk& disk, int n) { return BitmapByte(disk, n) & (0x80 >> (n % 8)); }
void SetFree(AtariDisk& disk, int n, bool free) {
  const uint8_t mask = 0x80 >> (n % 8);
  BitmapByte(disk, n) = free ? BitmapByte(disk, n) | mask : BitmapByte(disk, n) & ~mask;
}

// The map sectors of a file and its data sectors, from its first map sector.
void ReadMap(const AtariDisk& disk, int first_map, std::vector<int>& maps, std::vector<int>& data) {
  for (int m = first_map; m != 0 && maps.size() < kSectorCount; m = Get16(At(disk, m), kNextMap)) {
    maps.push_back(m);
    for (int i = 0; i < kEntriesPerMap; ++i) {
      const int s = Get16(At(disk, m), kMapEntries + 2 * i);
      if (s != 0) data.push_back(s);
    }
  }
}

// Writes the map chain of `data` into `maps` (enough of them) and `bytes` into `data`.
void WriteFile(AtariDisk& disk, const std::vector<int>& maps, const std::vector<int>& data,
               std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < maps.size(); ++i) {
    SectorData& m = At(disk, maps[i]);
    m.fill(0);
    Put16(m, kNextMap, i + 1 < maps.size() ? maps[i + 1] : 0);
    Put16(m, kPreviousMap, i > 0 ? maps[i - 1] : 0);
    for (int e = 0; e < kEntriesPerMap; ++e) {
      const size_t k = i * kEntriesPerMap + e;
      if (k < data.size()) Put16(m, kMapEntries + 2 * e, data[k]);
    }
  }
  for (size_t i = 0; i < data.size(); ++i) {
    SectorData& s = At(disk, data[i]);
    s.fill(0);
    const size_t start = i * kSectorSize;
    std::copy_n(bytes.begin() + start, std::min<size_t>(kSectorSize, bytes.size() - start),
                s.begin());
  }
}

}  // namespace

void FormatSpartaVolume(AtariDisk& disk) {
  disk = AtariDisk{};
  SectorData& record = At(disk, 1);
  WriteFields(record, kEmptyVolumeRecord);
  std::copy(std::begin(kVolumeNameText), std::end(kVolumeNameText), record.begin() + kVolumeName);
  WriteBootCode(disk, kLoad, kBootEntry, kFailingBoot);

  for (int n = 1; n <= kSectorCount; ++n) SetFree(disk, n, n >= kFirstFree);

  const std::vector<uint8_t> header = [] {
    std::vector<uint8_t> h(kRecordSize, 0);
    h[kStatus] = kHeaderStatus;  // parent map 0: this is the main directory
    h[kLength] = kRecordSize;    // the header alone
    std::copy(std::begin(kMainName), std::end(kMainName), h.begin() + kName);
    return h;
  }();
  WriteFile(disk, {kMainMapSector}, {kMainDataSector}, header);
}

bool AddSpartaFile(AtariDisk& disk, std::string_view name, std::span<const uint8_t> bytes,
                   SectorRange room, std::string& error) {
  AtariName atari_name;
  if (!ParseAtariName(name, atari_name, error)) return false;
  const std::string shown = NameText(atari_name);
  if (bytes.size() > 0xFFFFFF) {
    error = shown + " is too long for a SpartaDOS file";
    return false;
  }
  AtariDisk work = disk;

  // The main directory as bytes, and where they lie.
  std::vector<int> dir_maps, dir_data;
  ReadMap(work, Get16(At(work, 1), kMainDirMap), dir_maps, dir_data);
  std::vector<uint8_t> dir;
  for (int s : dir_data) dir.insert(dir.end(), At(work, s).begin(), At(work, s).end());
  dir.resize(Get24(At(work, dir_data.front()), kLength));
  for (size_t r = kRecordSize; r + kRecordSize <= dir.size(); r += kRecordSize) {
    const bool live = (dir[r + kStatus] & kInUse) && !(dir[r + kStatus] & kDeleted);
    if (live &&
        std::equal(atari_name.name.begin(), atari_name.name.end(), dir.begin() + r + kName) &&
        std::equal(atari_name.ext.begin(), atari_name.ext.end(), dir.begin() + r + kExt)) {
      error = shown + " is already on the SpartaDOS volume";
      return false;
    }
  }

  const int file_data = CeilDiv(bytes.size(), kSectorSize);
  const int file_maps = std::max(1, CeilDiv(file_data, kEntriesPerMap));
  const int dir_data_needed = CeilDiv(dir.size() + kRecordSize, kSectorSize);
  const int dir_extra_data = dir_data_needed - static_cast<int>(dir_data.size());
  const int dir_extra_maps =
      CeilDiv(dir_data_needed, kEntriesPerMap) - static_cast<int>(dir_maps.size());
  const int needed = file_data + file_maps + dir_extra_data + dir_extra_maps;

  std::vector<int> free;
  for (int n = std::max(1, room.first); n <= std::min(kSectorCount, room.last); ++n) {
    if (IsFree(work, n)) free.push_back(n);
  }
  if (static_cast<int>(free.size()) < needed) {
    error = shown + " (" + std::to_string(bytes.size()) + " bytes) does not fit on the SpartaDOS " +
            "volume: it needs " + std::to_string(needed) + " sectors, and only " +
            std::to_string(free.size()) + " are free in sectors " + atari::RangeText(room);
    return false;
  }
  auto next = free.begin();
  auto take = [&](int count, std::vector<int>& into) {
    for (int i = 0; i < count; ++i) {
      into.push_back(*next++);
      SetFree(work, into.back(), false);
    }
  };
  take(dir_extra_maps, dir_maps);
  take(dir_extra_data, dir_data);
  std::vector<int> maps, data;
  take(file_maps, maps);
  take(file_data, data);
  WriteFile(work, maps, data, bytes);

  std::array<uint8_t, kRecordSize> record{};
  record[kStatus] = kInUse;
  record[kFirstMap] = maps.front() & 0xFF;
  record[kFirstMap + 1] = maps.front() >> 8;
  for (int i = 0; i < 3; ++i) record[kLength + i] = (bytes.size() >> (8 * i)) & 0xFF;
  std::copy(atari_name.name.begin(), atari_name.name.end(), record.begin() + kName);
  std::copy(atari_name.ext.begin(), atari_name.ext.end(), record.begin() + kExt);
  dir.insert(dir.end(), record.begin(), record.end());
  for (int i = 0; i < 3; ++i) dir[kLength + i] = (dir.size() >> (8 * i)) & 0xFF;
  WriteFile(work, dir_maps, dir_data, dir);

  SectorData& volume = At(work, 1);
  Put16(volume, kFreeSectors, Get16(volume, kFreeSectors) - needed);
  // Both searches start at the lowest free sector.
  int lowest = 1;
  while (lowest < kSectorCount && !IsFree(work, lowest)) ++lowest;
  Put16(volume, kDataSearch, lowest);
  Put16(volume, kDirSearch, lowest);
  disk = work;
  return true;
}

}  // namespace varnok::data
