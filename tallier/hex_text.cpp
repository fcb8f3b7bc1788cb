/*
 * Builds fixed-width upper-case hexadecimal by halving: HexLong joins two HexWord results and
 * HexWord two HexByte results, and TotalField trims and pads what HexLong gives.
 */
#include "tallier/hex_text.h"

namespace tallier {

std::string HexByte(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string HexWord(uint16_t value) {
  return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value));
}

std::string HexLong(uint32_t value) {
  return HexWord(static_cast<uint16_t>(value >> 16)) + HexWord(static_cast<uint16_t>(value));
}

std::string TotalField(uint32_t total) {
  std::string digits = HexLong(total);
  // With eight "0" digits the search gives npos, and erase(0, npos) empties the string.
  digits.erase(0, digits.find_first_not_of('0'));  // all of it when the total is 0
  return std::string(11 - digits.size(), ' ') + digits;
}

}  // namespace tallier
