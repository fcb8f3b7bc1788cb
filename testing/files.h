// Files of bytes and scratch directories for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace varnok::testing_support {

using Bytes = std::vector<uint8_t>;

// The whole file; nothing when it cannot be read.
Bytes ReadFile(const std::filesystem::path& path);
// Creates or empties the file and writes `bytes`.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// `size` bytes from `random` (any of the standard engines), or from a new engine seeded `seed`.
template <typename Engine>
Bytes RandomBytes(std::size_t size, Engine& random) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}
Bytes RandomBytes(std::size_t size, uint32_t seed);

// A fresh directory under the system's temporary directory (its canonical path), removed with
// all it holds at the end, even where a test took its write permission away.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path path;
};

}  // namespace varnok::testing_support
