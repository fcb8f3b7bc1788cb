// Menu letter I: an image file of the whole Atari disk in the drive, sector by sector in
// logical order. A name ending in .atr gets the 16-byte ATR header in front of the sectors.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "builders/builder_steps.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "disk/image_medium.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

namespace {

constexpr int32_t kRawBytes = 184320;  // 720 sectors of 256 bytes
constexpr int16_t kSectorsPerTrack = 18;
constexpr int32_t kSectorCount = kRawBytes / 256;                    // 720
constexpr int16_t kLastTrack = kSectorCount / kSectorsPerTrack - 1;  // 39
// The image: Atari sectors 1 to 3 keep only the first half of their 256 bytes.
constexpr int32_t kShortSectors = 3;
constexpr std::size_t kShortSectorBytes = 128;
constexpr uint32_t kImageBytes =
    kShortSectors * kShortSectorBytes + (kSectorCount - kShortSectors) * 256;
static_assert(kImageBytes == 183936, "the summary names this size");

constexpr std::size_t kAtrHeaderBytes = 16;

// Creates or empties the file, then opens it for binary writes as file 1. A failure has gone
// through the trap once; nothing further is tried on the file.
bool CreateImageFile(Program& p) {
  rt::CloseFile(p.rt);
  if (!rt::OpenForWriting(p.rt, p.FileSpec)) return false;
  if (!rt::CloseFile(p.rt)) return false;
  if (!rt::OpenBinary(p.rt, p.FileSpec)) return false;
  if (disk::IsAtrPath(p.FileSpec)) {
    const auto header = disk::NewAtrHeader();
    if (!rt::WriteBytes(p.rt, header.data(), header.size())) return false;
  }
  return true;
}

// The sector bytes the image file really holds. After a failed write the counter of bytes
// handed to the file says more than arrived, so the summary shows this instead.
int32_t SectorBytesInFile(const Program& p) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p.FileSpec, ec)) return 0;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(p.FileSpec, ec));
  if (ec) return 0;
  const int64_t header = disk::IsAtrPath(p.FileSpec) ? static_cast<int64_t>(kAtrHeaderBytes) : 0;
  return static_cast<int32_t>(std::clamp<int64_t>(size - header, 0, kImageBytes));
}

// Reads the sectors into the open file until the last one or ESC; returns the sector bytes
// written. The first failed write to the file (reported by the trap) ends the reading too:
// `write_failed` tells the caller.
int32_t CopySectors(Program& p, bool& write_failed) {
  int32_t byte_count = 0;
  p.Track = 0;
  p.Sector = 1;
  for (int32_t n = 0; n < kSectorCount; ++n) {
    const std::string key = rt::PollKey(p.rt);
    if (!key.empty() && key[0] == 27) break;

    ReadSectorInAtariMode(p);
    PrintSectorStatus(p);
    AdvanceSector(p);
    if (p.DiskStatus != 0) {
      ++p.ErrorCount;
      rt::PrintLine(p.rt);
      rt::PrintLine(p.rt, "# errors = ", p.ErrorCount, " Last error code = ", p.DiskStatus);
    }
    // A sector that failed to read keeps its place with whatever the read left in the buffer.
    const std::size_t size = n < kShortSectors ? kShortSectorBytes : p.SectorBuf.size();
    if (!rt::WriteBytes(p.rt, p.SectorBuf.data(), size)) {
      write_failed = true;
      break;
    }
    byte_count += static_cast<int32_t>(size);
  }
  return byte_count;
}

}  // namespace

void MakeXfdImage(Program& p) {
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::ClearScreen(p.rt);
  p.ErrorCount = 0;
  rt::PrintLine(p.rt, "Input filespec of output file, will erase if already present.");
  rt::PrintLine(p.rt, "<ESC> to abort during this process.");
  p.FileSpec = rt::LineInput(p.rt);

  int32_t byte_count = 0;
  bool write_failed = false;
  if (CreateImageFile(p)) {
    rt::Locate(p.rt, 5, 10);
    rt::PrintLine(p.rt, " # of bytes = ", kRawBytes);
    rt::Locate(p.rt, 6, 10);
    rt::PrintLine(p.rt, "Read to track", kLastTrack, "sector #", kSectorsPerTrack);
    byte_count = CopySectors(p, write_failed);
  }
  // What was written stays in the file, also after ESC. Closing writes out the last bytes.
  if (!rt::CloseFile(p.rt)) write_failed = true;
  if (write_failed) byte_count = SectorBytesInFile(p);
  AtariModeOn(p, p.DriveNum, p.DasdType);

  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "byte count is ", byte_count, " and should be 183936");
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::ClearScreen(p.rt);
}

}  // namespace varnok
