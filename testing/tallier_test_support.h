// Helpers of TALLIER's tests: scratch directories, files of chosen contents, the bitwise CRC.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tallier::test {

// A fresh directory under the system's temporary directory, removed again at the end.
struct ScratchDir {
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tallier-test-XXXXXX").string();
    path = std::filesystem::canonical(mkdtemp(templ.data()));
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The definition, one bit at a time.
inline uint16_t BitwiseCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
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
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

inline uint64_t TestSeed() {
  if (const char* s = std::getenv("VARNOK_SEED")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

inline std::string RepeatLine(uint64_t seed) {
  return "seed " + std::to_string(seed) + "; repeat with VARNOK_SEED=" + std::to_string(seed) +
         " ctest -R tallier_tests";
}

}  // namespace tallier::test
