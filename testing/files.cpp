/*
 * Reads and writes whole files for tests and manages a scratch directory that lives as long as its
 * object. Cleanup reports no removal errors, since every call that takes an error code drops it.
 */
#include "testing/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varnok::testing_support {

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes RandomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  return RandomBytes(size, random);
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnok-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on the string holds the name of the directory
  // made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path = std::filesystem::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    // The iterator enters a directory only on its next step, so rights added here come in time for
    // reading and emptying it.
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The walk yields only what lies below the root, which needs its rights restored separately.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

}  // namespace varnok::testing_support
