// Helpers of TALLIER's tests, over the shared ones: files as text, the bitwise CRC, seeds.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testing/files.h"
#include "testing/reference_crc.h"
#include "testing/seed.h"

namespace tallier::test {

using varnok::testing_support::BitwiseCrc;
using varnok::testing_support::ScratchDir;

inline void WriteFile(const std::string& path, const std::string& bytes) {
  varnok::testing_support::WriteFile(path, {bytes.begin(), bytes.end()});
}

inline std::string ReadFile(const std::string& path) {
  const auto bytes = varnok::testing_support::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// Two bytes whose CRC is `crc`: the CRC of two bytes takes every value exactly once.
inline std::string BytesWithCrc(uint16_t crc) {
  for (unsigned v = 0; v < 65536; ++v) {
    const std::string s = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    if (BitwiseCrc(s) == crc) return s;
  }
  return {};
}

inline std::string RandomBytes(std::size_t n, std::mt19937_64& rng) {
  const auto bytes = varnok::testing_support::RandomBytes(n, rng);
  return {bytes.begin(), bytes.end()};
}

using varnok::testing_support::TestSeed;
inline std::string RepeatLine(uint64_t seed) { return varnok::testing_support::HowToRepeat(seed); }

}  // namespace tallier::test
