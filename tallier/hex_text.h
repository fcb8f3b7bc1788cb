// Hexadecimal text of the list: digits from "0123456789ABCDEF", most significant first, always
// the full width.
#pragma once

#include <cstdint>
#include <string>

namespace tallier {

std::string HexByte(uint8_t value);   // 2 digits
std::string HexWord(uint16_t value);  // 4 digits
std::string HexLong(uint32_t value);  // 8 digits

// The total field: HexLong without its leading "0" digits, right-aligned in 11 columns; a total
// of 0 is 11 blanks.
std::string TotalField(uint32_t total);

}  // namespace tallier
