// Menu letter C: the file a data disk carries back into a PC file. The disk is only read; the
// summary shows the CRC and count found beside those the header holds, and the user compares.
#include <algorithm>
#include <cstdint>
#include <string>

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

// `result.write_failed`: a write to the output file has failed (and been reported) before.
void ReadSummary(Program& p, const Expected& expected, TransferResult result = {}) {
  const int32_t bytes_written = CloseOutputFile(p, result);
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "crc16 is ", p.CrcValue, " and should be ", expected.crc);
  rt::PrintLine(p.rt, "byte count is ", bytes_written, " and should be ", expected.count);
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
}

// One data sector at Track and Sector, counted and reported; false, with nothing read, when the
// front asks to stop first.
bool ReadDataSector(Program& p, const SectorHooks& hooks) {
  if (hooks.Stop()) return false;
  ReadSectorInAtariMode(p);
  if (p.DiskStatus != 0) ++p.ErrorCount;
  hooks.SectorDone();
  return true;
}

}  // namespace

int32_t CloseOutputFile(Program& p, TransferResult& result) {
  // Closing writes out the last bytes; a failure there has been reported by the trap too. The
  // file channel drops what it could not write, so after a failure the bytes handed to it say
  // more than arrived; a device that keeps nothing (not a regular file) holds none.
  int64_t stored = 0;
  if (!rt::CloseFile(p.rt, stored)) result.write_failed = true;
  if (result.write_failed) return static_cast<int32_t>(std::min<int64_t>(stored, result.bytes));
  return result.bytes;
}

bool CreateOutputFile(Program& p) {
  p.DiskStatus = 0;
  rt::CloseFile(p.rt);
  rt::OpenForWriting(p.rt, p.FileSpec);
  if (p.DiskStatus != 0) return false;
  rt::CloseFile(p.rt);
  rt::OpenBinary(p.rt, p.FileSpec);
  return p.DiskStatus == 0;
}

bool ReadTransferHeader(Program& p, HeaderValues& header) {
  p.Track = kHeaderTrack;
  p.Sector = kHeaderSector;
  p.ErrorCount = 0;
  ReadSectorInAtariMode(p);
  if (p.DiskStatus != 0) return false;
  header = ParseHeader(p.SectorBuf);
  p.CrcText = header.crc_text.view();
  p.CountText = header.count_text.view();
  // A count no write can have stored (it would read past track 38) is as good as no header.
  return CountFitsDataDisk(header.count);
}

TransferResult ReadFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t count,
                               const ByteSink& sink, const SectorHooks& hooks) {
  TransferResult result;
  p.SectorBytes = kBytesPerSector;
  const SectorPlan plan = PlanFor(count);
  p.Track = kFirstDataTrack;
  p.Sector = 1;
  p.CrcValue = 0;

  for (int32_t done = 0; done < plan.full_sectors; ++done) {
    if (!ReadDataSector(p, hooks)) {
      result.stopped = true;
      return result;
    }
    AdvanceSector(p);
    // A failed read still leaves 256 bytes in the buffer; they go to the file all the same, and
    // the error count and the CRC show the damage. A failed write of the file (a full disk) has
    // been reported by the trap; the rest cannot reach the file either.
    if (!sink(p.SectorBuf.data(), kBytesPerSector)) {
      result.write_failed = true;
      return result;
    }
    for (int i = 0; i < p.SectorBytes; ++i) {
      crc16::CrcUpdate(p.CrcValue, crc_table, p.SectorBuf[i]);
      ++result.bytes;
    }
  }

  if (plan.remainder != 0) {
    if (!ReadDataSector(p, hooks)) {
      result.stopped = true;
      return result;
    }
    for (int32_t i = 0; i < plan.remainder; ++i) {
      if (!sink(&p.SectorBuf[i], 1)) {
        result.write_failed = true;
        return result;
      }
      crc16::CrcUpdate(p.CrcValue, crc_table, p.SectorBuf[i]);
      ++result.bytes;
    }
  }
  return result;
}

void ReadFileFromAtari(Program& p) {
  crc16::CrcTable crc_table;

  AtariModeOff(p, p.DriveNum, p.DasdType);
  crc16::BuildCrcTable(p.rt, crc_table);

  HeaderValues header;
  if (!ReadTransferHeader(p, header)) {
    rt::PrintLine(p.rt, "There was an error reading the crc16 and byte count.");
    rt::WaitForKey(p.rt);
    return;
  }
  const Expected expected = {header.crc, static_cast<int32_t>(header.count)};

  rt::PrintLine(p.rt, "Input filespec of output file");
  p.FileSpec = rt::LineInput(p.rt);
  if (!CreateOutputFile(p)) return ReadSummary(p, expected);

  const PositionReport report = ReportFor(expected.count);
  rt::Locate(p.rt, 5, 10);
  rt::PrintLine(p.rt, "crc16 = ", expected.crc, "  # of bytes = ", expected.count);
  rt::Locate(p.rt, 6, 10);
  rt::PrintLine(p.rt, "Read to track", report.x, "sector #", rt::Whole{double(report.y)});

  const SectorHooks hooks = SectorStatusOnScreen(p);
  const ByteSink to_file = [&p](const uint8_t* bytes, std::size_t n) {
    return rt::WriteBytes(p.rt, bytes, n);
  };
  ReadSummary(p, expected, ReadFileSectors(p, crc_table, expected.count, to_file, hooks));
}

}  // namespace varnok
