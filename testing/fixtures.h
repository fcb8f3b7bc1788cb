// The disk images and files under testing/fixtures, kept there gzipped: what real Atari DOSes
// wrote, for tests that read them as those DOSes left them.
#pragma once

#include <filesystem>
#include <string>

#include "testing/files.h"

namespace varnok::testing_support {

// The path of fixture `name` ("mydos-mydos.atr.gz").
std::filesystem::path FixturePath(const std::string& name);
// The bytes of a gzipped file, uncompressed; nothing when it cannot be read.
Bytes ReadGzipFile(const std::filesystem::path& path);
// A fixture's bytes, uncompressed.
inline Bytes ReadFixture(const std::string& name) { return ReadGzipFile(FixturePath(name)); }

}  // namespace varnok::testing_support
