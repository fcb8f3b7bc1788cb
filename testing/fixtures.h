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
// The bytes of a file the DOSes copied onto the fixture disks, by its name ("BIG.DAT"): byte i
// of a binary file is (i * 7 + length of its name) & FFh; TEXT.TXT and ATXFER.COM are their own.
Bytes FixtureFileBytes(const std::string& name, size_t size);

}  // namespace varnok::testing_support
