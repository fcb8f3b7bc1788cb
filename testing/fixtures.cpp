/*
 * Locates fixtures under a directory fixed at build time and unpacks gzipped files into memory.
 */
#include "testing/fixtures.h"

#include <zlib.h>

namespace varnok::testing_support {

std::filesystem::path FixturePath(const std::string& name) {
  return std::filesystem::path(VARNOK_FIXTURE_DIR) / name;
}

Bytes ReadGzipFile(const std::filesystem::path& path) {
  Bytes bytes;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  unsigned char buffer[65536];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // A read error midway discards the part already unpacked, so callers never get a truncated
  // image.
  if (n < 0) bytes.clear();
  gzclose(in);
  return bytes;
}

}  // namespace varnok::testing_support
