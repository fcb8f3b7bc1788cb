/*
 * Runs each index 0-255 through eight shift-and-XOR steps, low bit first, so entry 1 ends as
 * 0xC0C1.
 */
#include "crc16/crc_table.h"

#include "runtime/print.h"

namespace crc16 {

void BuildCrcTable(rt::Runtime& rt, CrcTable& table) {
  rt::ClearScreen(rt);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    table[i] = c;
    rt::Print(rt, ".");
  }
  rt::PrintLine(rt);
  rt::ClearScreen(rt);
}

}  // namespace crc16
