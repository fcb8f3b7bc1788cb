// Little-endian numbers inside a sector, as both DOSes store them.
#pragma once

#include <cstdint>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

// Read and write 16-bit and 24-bit numbers, low byte first. Offsets go through at(), so a number
// that would run past the sector's end throws, and the Put functions drop bits above their width.
inline uint32_t Get16(const Sector& s, int offset) {
  return s.at(offset) | static_cast<uint32_t>(s.at(offset + 1)) << 8;
}
inline uint32_t Get24(const Sector& s, int offset) {
  return Get16(s, offset) | static_cast<uint32_t>(s.at(offset + 2)) << 16;
}
inline void Put16(Sector& s, int offset, uint32_t value) {
  s.at(offset) = value & 0xFF;
  s.at(offset + 1) = (value >> 8) & 0xFF;
}
inline void Put24(Sector& s, int offset, uint32_t value) {
  Put16(s, offset, value);
  s.at(offset + 2) = (value >> 16) & 0xFF;
}

}  // namespace varnok::dosfs
