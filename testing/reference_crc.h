// The CRC-16 of the definition, one bit at a time: reflected polynomial 0xA001, initial value
// `crc`, no final XOR. What the table and the fast kernels are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varnok::testing_support {

inline uint16_t BitwiseCrc(const uint8_t* bytes, std::size_t size, uint16_t crc = 0) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}
inline uint16_t BitwiseCrc(const std::vector<uint8_t>& bytes) {
  return BitwiseCrc(bytes.data(), bytes.size());
}
inline uint16_t BitwiseCrc(std::string_view bytes) {
  return BitwiseCrc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace varnok::testing_support
