// Menu letter D: a PC file onto the data disk, data sectors first and the header sector last, so
// that a write broken off early leaves the header as it was.
#include <cstdint>
#include <string>

#include "crc16/crc_table.h"
#include "disk/atari_mode.h"
#include "disk/sector_steps.h"
#include "runtime/errors.h"
#include "runtime/file_channel.h"
#include "runtime/input.h"
#include "runtime/print.h"
#include "transfer/layout.h"
#include "transfer/transfer.h"

namespace varnok {

namespace {

// The closing summary; the file's bytes read so far are `byte_count`.
void WriteSummary(Program& p, int32_t byte_count) {
  AtariModeOn(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt);
  rt::PrintLine(p.rt, "There were ", p.ErrorCount, " errors.");
  rt::PrintLine(p.rt, "CRC16 = ", p.CrcValue, " byte count = ", byte_count);
  rt::PrintLine(p.rt, "Hit a key to continue.");
  rt::WaitForKey(p.rt);
}

[[noreturn]] void RefuseTooBigFile(Program& p, int64_t size) {
  rt::PrintLine(p.rt, "This file is too big");
  rt::CloseFile(p.rt);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::EndProgram(1, "This file is too big: " + p.FileSpec + " holds " + std::to_string(size) +
                        " bytes; a data disk takes at most " + std::to_string(kMaxFileBytes) + ".");
}

// Ends the write after a failed sector the hooks give up at: the header stays as it was.
TransferResult EndAfterFailedSector(Program& p, const TransferResult& result) {
  rt::CloseFile(p.rt);
  return result;
}

}  // namespace

int64_t OpenFileToSend(Program& p) {
  // The existence test: a missing file has gone through the error trap, which set DiskStatus.
  p.DiskStatus = 0;
  rt::CloseFile(p.rt);
  rt::OpenForReading(p.rt, p.FileSpec);
  if (p.DiskStatus != 0) return -1;

  rt::CloseFile(p.rt);
  rt::OpenBinaryForReading(p.rt, p.FileSpec);
  if (p.DiskStatus != 0) return -1;  // reported; file 1 stays closed
  const int64_t file_size = rt::FileLength(p.rt);
  // The trap has reported why the length is unknown; nothing can be planned from it.
  if (file_size < 0) rt::CloseFile(p.rt);
  return file_size;
}

TransferResult WriteFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t size,
                                const ByteSource& source, const SectorHooks& hooks) {
  TransferResult result;
  const SectorPlan plan = PlanFor(size);
  p.Sector = 1;
  p.Track = kFirstDataTrack;
  p.ErrorCount = 0;
  p.SectorBytes = kBytesPerSector;
  p.CrcValue = 0;

  for (int32_t done = 0; done < plan.full_sectors; ++done) {
    if (hooks.Stop()) {
      result.stopped = true;
      rt::CloseFile(p.rt);
      return result;
    }
    source(p.SectorBuf.data(), kBytesPerSector);
    result.bytes += p.SectorBytes;
    for (uint8_t byte : p.SectorBuf) crc16::CrcUpdate(p.CrcValue, crc_table, byte);
    WriteSectorInAtariMode(p);
    if (p.DiskStatus != 0) ++p.ErrorCount;
    hooks.SectorDone();
    if (p.DiskStatus != 0 && hooks.GiveUp()) return EndAfterFailedSector(p, result);
    AdvanceSector(p);
  }

  // The remainder byte by byte over the start of the buffer; the rest of the buffer keeps the
  // last full sector (or the zero bytes an operation starts with).
  for (int32_t i = 0; i < plan.remainder; ++i) {
    uint8_t byte = 0;
    source(&byte, 1);
    ++result.bytes;
    p.SectorBuf[i] = byte;
    crc16::CrcUpdate(p.CrcValue, crc_table, byte);
  }
  // Written even when R is 0; readers go by the byte count and ignore it then.
  WriteSectorInAtariMode(p);
  if (p.DiskStatus != 0) ++p.ErrorCount;
  hooks.SectorDone(false);
  if (p.DiskStatus != 0 && hooks.GiveUp()) return EndAfterFailedSector(p, result);

  p.Track = kHeaderTrack;
  p.Sector = kHeaderSector;
  p.CrcText = DecimalText(p.CrcValue);
  p.CountText = DecimalText(result.bytes);
  EncodeHeader(p.SectorBuf, p.CrcText, p.CountText);
  WriteSectorInAtariMode(p);
  if (p.DiskStatus != 0) ++p.ErrorCount;
  hooks.SectorDone(false);
  rt::CloseFile(p.rt);
  return result;
}

TransferResult WriteFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t size,
                                const SectorHooks& hooks) {
  const ByteSource file1 = [&p](uint8_t* out, std::size_t n) { rt::ReadBytes(p.rt, out, n); };
  return WriteFileSectors(p, crc_table, size, file1, hooks);
}

void WriteFileToAtari(Program& p) {
  crc16::CrcTable crc_table;

  crc16::BuildCrcTable(p.rt, crc_table);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  rt::PrintLine(p.rt, "Enter filespec to write.");
  p.FileSpec = rt::LineInput(p.rt);

  const int64_t file_size = OpenFileToSend(p);
  if (file_size < 0) return WriteSummary(p, 0);
  rt::PrintLine(p.rt, "File size = ", rt::Single{static_cast<float>(file_size)});
  if (file_size > kMaxFileBytes) RefuseTooBigFile(p, file_size);

  const auto size = static_cast<int32_t>(file_size);
  const PositionReport report = ReportFor(size);
  rt::PrintLine(p.rt, "This goes to track ", rt::Single{static_cast<float>(report.x)}, " plus ",
                rt::Single{static_cast<float>(report.y)}, " sectors.");

  SectorHooks hooks;
  hooks.stop = [&p] { return rt::PollKey(p.rt) == rt::kEscKey; };
  hooks.sector_done = [&p, on_screen = SectorStatusOnScreen(p)](bool shown) {
    on_screen.SectorDone(shown);
    if (shown && p.DiskStatus != 0) rt::PrintLine(p.rt, p.ErrorCount, rt::Zone{}, p.DiskStatus);
  };
  const TransferResult result = WriteFileSectors(p, crc_table, size, hooks);
  WriteSummary(p, result.bytes);
}

}  // namespace varnok
