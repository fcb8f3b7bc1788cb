/*
 * Unpacks gzipped fixtures from the fixture directory through zlib, and supplies the expected
 * contents of files that stand on the fixture disks, computed, spelled out or read from a fixture
 * of their own.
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
  // A read error discards what was already unpacked, so the caller gets nothing rather than the
  // part before the error.
  if (n < 0) bytes.clear();
  gzclose(in);
  return bytes;
}

Bytes FixtureFileBytes(const std::string& name, size_t size) {
  if (name == "ATXFER.COM") return ReadFixture("ATXFER-7c7dda3.COM.gz");
  if (name == "TEXT.TXT") {
    const std::string text =
        "THIS IS A SHORT ATASCII TEXT FILE.\x9B"
        "Each line ends with the byte 9Bh.\x9B"
        "0123456789 !\"#$%&'()*+,-./:;<=>?@\x9B\x9B"
        "LAST LINE.\x9B";
    return Bytes(text.begin(), text.end());
  }
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + name.size()) & 0xFF);
  return bytes;
}

}  // namespace varnok::testing_support
