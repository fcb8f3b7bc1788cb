#include "crc16/crc16.h"

namespace crc16 {

uint16_t CrcUpdateBlock(const uint8_t* block, std::size_t count, uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i) crc = CrcUpdateByte(crc, block[i]);
  return crc;
}

}  // namespace crc16
