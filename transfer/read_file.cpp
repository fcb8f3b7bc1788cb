// Menu letter C: the file a data disk carries back into a PC file. The disk is only read; the
// summary shows the CRC and count found beside those the header holds, and the user compares.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "crc16/crc_table.h"
#include "disk/atari_mode.h"
#include "disk/sector_steps.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"
#include "transfer/layout.h"
#include "transfer/transfer.h"

namespace varnok {

namespace {

// What the header said.
struct Expected {
  int32_t crc;
  int32_t count;
};

// The bytes the output file really holds, at most `handed`. The file channel buffers its
// writes and drops what it could not write, so after a failure the bytes handed to it say more
// than arrived; a device that keeps nothing (not a regular file) holds none.
int32_t BytesInFile(const std::string& name, int32_t handed) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) return 0;
  return static_cast<int32_t>(std::min<std::uintmax_t>(size, static_cast<std::uintmax_t>(handed)));
}

// `write_failed`: a write to the output file has failed (and been reported) before.
void ReadSummary(Program& p, const Expected& expected, int32_t bytes_written,
                 bool write_failed = false) {
  // Closing writes out the last bytes; a failure there has been reported by the trap too.
  if (!rt::CloseFile(p.rt)) write_failed = true;
  if (write_failed) bytes_written = BytesInFile(p.FileSpec, bytes_written);
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "crc16 is ", p.CrcValue, " and should be ", expected.crc);
  rt::PrintLine(p.rt, "byte count is ", bytes_written, " and should be ", expected.count);
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
}

// Creates the output file (or empties it) and opens it in binary mode. False when the trap has
// reported a failure: then no file can take the data and no sector is worth reading.
bool CreateOutputFile(Program& p) {
  p.DiskStatus = 0;
  rt::CloseFile(p.rt);
  rt::OpenForWriting(p.rt, p.FileSpec);
  if (p.DiskStatus != 0) return false;
  rt::CloseFile(p.rt);
  rt::OpenBinary(p.rt, p.FileSpec);
  return p.DiskStatus == 0;
}

}  // namespace

void ReadFileFromAtari(Program& p) {
  crc16::CrcTable crc_table;

  AtariModeOff(p, p.DriveNum, p.DasdType);
  crc16::BuildCrcTable(p.rt, crc_table);

  p.Track = kHeaderTrack;
  p.Sector = kHeaderSector;
  p.ErrorCount = 0;
  ReadSectorInAtariMode(p);
  // A count no write can have stored (it would read past track 38) is as good as no header.
  HeaderValues header;
  if (p.DiskStatus == 0) {
    header = ParseHeader(p.SectorBuf);
    p.CrcText = header.crc_text.view();
    p.CountText = header.count_text.view();
  }
  if (p.DiskStatus != 0 || !CountFitsDataDisk(header.count)) {
    rt::PrintLine(p.rt, "There was an error reading the crc16 and byte count.");
    rt::WaitForKey(p.rt);
    return;
  }
  const Expected expected = {header.crc, static_cast<int32_t>(header.count)};

  rt::PrintLine(p.rt, "Input filespec of output file");
  p.FileSpec = rt::LineInput(p.rt);
  if (!CreateOutputFile(p)) return ReadSummary(p, expected, 0);

  p.SectorBytes = kBytesPerSector;
  const SectorPlan plan = PlanFor(expected.count);
  const PositionReport report = ReportFor(expected.count);
  rt::Locate(p.rt, 5, 10);
  rt::PrintLine(p.rt, "crc16 = ", expected.crc, "  # of bytes = ", expected.count);
  rt::Locate(p.rt, 6, 10);
  rt::PrintLine(p.rt, "Read to track", report.x, "sector #", rt::Whole{double(report.y)});

  p.Track = kFirstDataTrack;
  p.Sector = 1;
  int32_t bytes_written = 0;
  p.CrcValue = 0;

  for (int32_t done = 0; done < plan.full_sectors; ++done) {
    ReadSectorInAtariMode(p);
    PrintSectorStatus(p);
    if (p.DiskStatus != 0) ++p.ErrorCount;
    AdvanceSector(p);
    // A failed read still leaves 256 bytes in the buffer; they go to the file all the same, and
    // the error count and the CRC show the damage. A failed write of the file (a full disk) has
    // been reported by the trap; the rest cannot reach the file either.
    if (!rt::WriteBytes(p.rt, p.SectorBuf.data(), kBytesPerSector)) {
      return ReadSummary(p, expected, bytes_written, true);
    }
    for (int i = 0; i < p.SectorBytes; ++i) {
      crc16::CrcUpdate(p.CrcValue, crc_table, p.SectorBuf[i]);
      ++bytes_written;
    }
  }

  if (plan.remainder != 0) {
    ReadSectorInAtariMode(p);
    PrintSectorStatus(p);
    if (p.DiskStatus != 0) ++p.ErrorCount;
    for (int32_t i = 0; i < plan.remainder; ++i) {
      if (!rt::WriteBytes(p.rt, &p.SectorBuf[i], 1)) {
        return ReadSummary(p, expected, bytes_written, true);
      }
      crc16::CrcUpdate(p.CrcValue, crc_table, p.SectorBuf[i]);
      ++bytes_written;
    }
  }

  ReadSummary(p, expected, bytes_written);
}

}  // namespace varnok
