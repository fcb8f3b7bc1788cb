// Menu letters D and C: a PC file onto a data disk and back. Each operation is its screen
// dialogue around sector work that the commands for scripts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "crc16/crc_table.h"
#include "disk/program.h"
#include "disk/sector_steps.h"
#include "transfer/layout.h"

namespace varnok {

void WriteFileToAtari(Program& p);
void ReadFileFromAtari(Program& p);

// What a transfer's sector work did.
struct TransferResult {
  int32_t bytes = 0;          // bytes of the PC file read (write) or handed to it (read)
  bool stopped = false;       // hooks.Stop() ended it early
  bool write_failed = false;  // the PC file took no more bytes (reported through the trap)
};

// The existence test and the binary open of p.FileSpec as file 1. Its length, or -1 when the
// trap has reported why the file cannot be used (file 1 is closed then).
int64_t OpenFileToSend(Program& p);
// Where the bytes a write puts on the disk come from: file 1 for the menu, the bytes read
// beforehand for a command. Fills `out` with the next n bytes.
using ByteSource = std::function<void(uint8_t* out, std::size_t n)>;
// The data sectors, the last partial sector and then the header of `size` bytes (at most
// kMaxFileBytes) from `source`, with CrcValue and ErrorCount of the run. A stop comes before a
// data sector and leaves the header as it was; so does giving up (hooks.GiveUp()) after a failed
// data sector or remainder sector. Closes file 1.
TransferResult WriteFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t size,
                                const ByteSource& source, const SectorHooks& hooks);
// The same from the open file 1, read as the write goes (bytes past its end are zero bytes).
TransferResult WriteFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t size,
                                const SectorHooks& hooks);

// Reads the header sector: false when it cannot be read or holds a count no write can have
// stored. Sets CrcText and CountText from a sector that was read.
bool ReadTransferHeader(Program& p, HeaderValues& header);
// Creates (or empties) p.FileSpec and opens it in binary mode as file 1; false when the trap
// has reported a failure.
bool CreateOutputFile(Program& p);
// Where the bytes read from the disk go: file 1 for the menu, standard output for a command.
// False when they could not all be written (the failure has been reported).
using ByteSink = std::function<bool(const uint8_t* bytes, std::size_t n)>;
// Reads the `count` bytes the header names from the data sectors into `sink`, with CrcValue
// and ErrorCount of the run. A failed read still hands its 256 bytes on.
TransferResult ReadFileSectors(Program& p, const crc16::CrcTable& crc_table, int32_t count,
                               const ByteSink& sink, const SectorHooks& hooks);
// Closes file 1 after a read and returns the bytes the output file holds of those handed to it.
int32_t CloseOutputFile(Program& p, TransferResult& result);

}  // namespace varnok
