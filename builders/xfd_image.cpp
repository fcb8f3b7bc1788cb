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

#include "bios/atari_geometry.h"
#include "bios/image_medium.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "disk/sector_steps.h"
#include "dosfs/dosfs.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"

namespace varnok {

namespace {

constexpr int32_t kRawBytes = atari::kSectors * atari::kSectorBytes;  // every sector whole

}  // namespace

bool CreateImageFile(Program& p) {
  rt::CloseFile(p.rt);
  if (!rt::OpenForWriting(p.rt, p.FileSpec)) return false;
  if (!rt::CloseFile(p.rt)) return false;
  if (!rt::OpenBinary(p.rt, p.FileSpec)) return false;
  return BeginImageFile(p);
}

std::array<uint8_t, atari::kAtrHeaderBytes> AtrHeaderOf(atari::DiskGeometry g) {
  const int64_t paragraphs = atari::ImageDataBytes(g) / 16;
  std::array<uint8_t, atari::kAtrHeaderBytes> header{};
  header[0] = atari::kAtrMagic & 0xFF;
  header[1] = atari::kAtrMagic >> 8;
  header[2] = static_cast<uint8_t>(paragraphs & 0xFF);
  header[3] = static_cast<uint8_t>((paragraphs >> 8) & 0xFF);
  header[4] = static_cast<uint8_t>(g.sector_bytes & 0xFF);
  header[5] = static_cast<uint8_t>(g.sector_bytes >> 8);
  header[6] = static_cast<uint8_t>((paragraphs >> 16) & 0xFF);
  return header;
}

bool BeginImageFile(Program& p, atari::DiskGeometry g) {
  if (!disk::IsAtrPath(p.FileSpec)) return true;
  const auto header = AtrHeaderOf(g);
  return rt::WriteBytes(p.rt, header.data(), header.size());
}

ImageResult CopyDiskToImage(Program& p, const SectorHooks& hooks) {
  return CopyDiskToImage(p, hooks, [&p](const uint8_t* bytes, std::size_t n) {
    return rt::WriteBytes(p.rt, bytes, n);
  });
}

// The first failed write (reported already) ends the reading too.
ImageResult CopyDiskToImage(Program& p, const SectorHooks& hooks, const ImageSink& sink) {
  ImageResult result;
  p.Track = 0;
  p.Sector = 1;
  for (int n = 1; n <= atari::kSectors; ++n) {
    if (hooks.Stop()) {
      result.stopped = true;
      break;
    }
    ReadSectorInAtariMode(p);
    if (p.DiskStatus != 0) ++p.ErrorCount;
    hooks.SectorDone();
    AdvanceSector(p);
    // A sector that failed to read keeps its place with whatever the read left in the buffer.
    const auto size = static_cast<std::size_t>(atari::ImageSectorExtent(n).bytes);
    if (!sink(p.SectorBuf.data(), size)) {
      result.write_failed = true;
      break;
    }
    result.bytes += static_cast<int32_t>(size);
  }
  return result;
}

int32_t CloseImageFile(Program& p, ImageResult& result, atari::DiskGeometry g) {
  // What was written stays in the file, also after a stop. Closing writes out the last bytes.
  int64_t stored = 0;
  if (!rt::CloseFile(p.rt, stored)) result.write_failed = true;
  if (!result.write_failed) return result.bytes;
  // After a failed write the bytes handed to the file say more than arrived: the file's own
  // length counts, less the header.
  const int64_t header = disk::IsAtrPath(p.FileSpec) ? int64_t{atari::kAtrHeaderBytes} : 0;
  return static_cast<int32_t>(std::clamp<int64_t>(stored - header, 0, atari::ImageDataBytes(g)));
}

ImageResult CopyStoreToImage(Program& p, dosfs::SectorStore& disk, const NumberedHooks& hooks,
                             const ImageSink& sink) {
  ImageResult result;
  const atari::DiskGeometry g = disk.geometry();
  dosfs::Sector sector{};
  for (int n = 1; n <= g.sectors; ++n) {
    if (hooks.Stop()) {
      result.stopped = true;
      break;
    }
    const int status = disk.Read(n, sector);
    if (status != 0) ++p.ErrorCount;
    hooks.SectorDone(n, status);
    // A sector that failed to read keeps its place with whatever the read left.
    const auto size = static_cast<std::size_t>(atari::SectorBytesOf(g, n));
    if (!sink(sector.data(), size)) {
      result.write_failed = true;
      break;
    }
    result.bytes += static_cast<int32_t>(size);
  }
  return result;
}

void MakeXfdImage(Program& p) {
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::ClearScreen(p.rt);
  p.ErrorCount = 0;
  rt::PrintLine(p.rt, "Input filespec of output file, will erase if already present.");
  rt::PrintLine(p.rt, "<ESC> to abort during this process.");
  p.FileSpec = rt::LineInput(p.rt);

  ImageResult result;
  if (CreateImageFile(p)) {
    rt::Locate(p.rt, 5, 10);
    rt::PrintLine(p.rt, " # of bytes = ", kRawBytes);
    rt::Locate(p.rt, 6, 10);
    rt::PrintLine(p.rt, "Read to track", atari::kLastTrack, "sector #", atari::kSectorsPerTrack);
    SectorHooks hooks;
    hooks.stop = [&p] { return rt::PollKey(p.rt) == rt::kEscKey; };
    hooks.sector_done = [&p, on_screen = SectorStatusOnScreen(p)](bool shown) {
      on_screen.SectorDone(shown);
      if (p.DiskStatus == 0) return;
      rt::PrintLine(p.rt);
      rt::PrintLine(p.rt, "# errors = ", p.ErrorCount, " Last error code = ", p.DiskStatus);
    };
    result = CopyDiskToImage(p, hooks);
  }
  const int32_t byte_count = CloseImageFile(p, result);
  AtariModeOn(p, p.DriveNum, p.DasdType);

  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "byte count is ", byte_count,
                " and should be " + std::to_string(atari::kXfdBytes));
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::ClearScreen(p.rt);
}

}  // namespace varnok
