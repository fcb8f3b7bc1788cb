// The commands that move a PC file to and from the data disk: write and read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crc16/crc_table.h"
#include "disk/atari_mode.h"
#include "runtime/file_channel.h"
#include "shell/command_input.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/pc_output.h"
#include "transfer/layout.h"
#include "transfer/transfer.h"

namespace varnok::command_mode {

// The file is read whole before the first sector is written: a file that cannot be read, or
// that another program writes meanwhile, leaves the disk as it was, header and all.
int RunWrite(Front& f, const Options& o) {
  Program& p = f.p;
  crc16::CrcTable crc_table;
  crc16::BuildCrcTable(p.rt, crc_table);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  std::vector<uint8_t> bytes;
  const InputLimit limit = {kMaxFileBytes,
                            "a data disk takes at most " + std::to_string(kMaxFileBytes)};
  // Nothing on the disk changes on this path: a failed read returns before the volume check and
  // before the first sector write.
  if (!ReadPcFile(f, o.operands[0], limit, bytes)) return kExitFailed;
  // An empty optional means go ahead; a value is the exit status to hand back unchanged.
  if (const std::optional<int> refused = RefusedOverVolume(f, o)) return *refused;
  const auto size = static_cast<int32_t>(bytes.size());
  std::size_t taken = 0;
  // Hands out the file in consecutive blocks and pads past its end with zeros. A 300-byte file
  // asked for 128 bytes three times gives 128, 128, then 44 bytes and 84 zeros. It holds
  // references to bytes and taken, so both must outlive the transfer.
  const ByteSource source = [&bytes, &taken](uint8_t* out, std::size_t n) {
    // taken counts the bytes asked for, so it can pass the end (384 in that example). Without this
    // clamp the unsigned subtraction below would wrap to a huge length.
    const std::size_t from = std::min(taken, bytes.size());
    const std::size_t copied = std::min(n, bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), copied, out);
    std::fill(out + copied, out + n, uint8_t{0});
    taken += n;
  };
  StartProgress(f, PlanFor(size).full_sectors + 2, "write");
  const TransferResult result = WriteFileSectors(p, crc_table, size, source, SectorHooksFor(f));
  EndProgress(f);
  if (result.stopped) return Interrupted(f, "the header sector is as it was");
  Result(f, "bytes", result.bytes);
  Result(f, "crc16", p.CrcValue);
  Result(f, "errors", p.ErrorCount);
  // Both must be zero: a nonzero DiskStatus fails the command even when no error was counted.
  return StatusOf(p.ErrorCount == 0 && p.DiskStatus == 0);
}

int RunRead(Front& f, const Options& o) {
  Program& p = f.p;
  crc16::CrcTable crc_table;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  crc16::BuildCrcTable(p.rt, crc_table);
  HeaderValues header;
  // The header is read and judged before the output is opened, so either refusal below leaves the
  // PC file untouched.
  if (!ReadTransferHeader(p, header)) {
    Message(f, SectorName(kHeaderTrack, kHeaderSector) + ": " +
                   (p.DiskStatus > 0
                        ? "the header cannot be read, BIOS status " + StatusText(p.DiskStatus)
                        : std::string("the header holds no byte count a data "
                                      "disk can carry")));
    return kExitFailed;
  }
  // A blank or foreign disk reads as a file of some length all the same: not here.
  if (!header.data_disk) {
    Message(f, SectorName(kHeaderTrack, kHeaderSector) +
                   ": not a data disk: the header sector holds no CRC and byte count a write "
                   "left there; nothing read");
    return kExitFailed;
  }
  const auto count = static_cast<int32_t>(header.count);
  const bool to_standard_output = o.operands[0] == "-";
  PcOutput out;
  OutputSink sink;
  if (!OpenOutputSink(f, o.operands[0], out, sink)) return kExitFailed;
  const SectorPlan plan = PlanFor(count);
  // A partly filled last sector counts as one step: 2 full sectors and a remainder of 44 make 3,
  // with no remainder 2.
  StartProgress(f, plan.full_sectors + (plan.remainder != 0 ? 1 : 0), "read");
  TransferResult result = ReadFileSectors(p, crc_table, count, sink, SectorHooksFor(f));
  EndProgress(f);
  // The close comes before the stop check, so a named file is closed before it is discarded.
  const int32_t bytes = to_standard_output ? result.bytes : CloseOutputFile(p, result);
  if (result.stopped) {
    DiscardPcOutput(f, out);
    return Interrupted(
        f, to_standard_output ? "the output file keeps what was read" : UnchangedText(out));
  }
  Result(f, "bytes", bytes);
  Result(f, "crc16", p.CrcValue);
  Result(f, "header-bytes", count);
  Result(f, "header-crc16", header.crc);
  Result(f, "errors", p.ErrorCount);
  const std::string output = to_standard_output ? "standard output" : o.operands[0];
  bool good = p.ErrorCount == 0 && !result.write_failed;
  // After a failed write good is already false, so neither comparison is reported. Otherwise both
  // run, and one read can report a wrong CRC and a wrong length.
  if (!result.write_failed && p.CrcValue != header.crc) {
    Message(f, output + ": crc16 " + std::to_string(p.CrcValue) + ", the header says " +
                   std::to_string(header.crc));
    good = false;
  }
  if (!result.write_failed && bytes != count) {
    Message(f, output + ": " + std::to_string(bytes) + " bytes, the header says " +
                   std::to_string(count));
    good = false;
  }
  if (to_standard_output) return StatusOf(good);
  // A completed write is passed apart from good, so a whole file with a bad CRC can be told from
  // one cut short by a failed write.
  return StatusOf(EndPcOutput(f, out, good, !result.write_failed, "what was read"));
}

}  // namespace varnok::command_mode
