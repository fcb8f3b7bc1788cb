// ATXFER.COM read as Atari DOS binary-loads it: $FFFF, then segments of start and end address
// (little-endian, inclusive) and their bytes, an optional $FFFF before any of them; a segment
// over $02E2-$02E3 (INITAD) is called as soon as it is loaded, one over $02E0-$02E1 (RUNAD) is
// where DOS jumps when the file ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Segment {
  uint16_t start;
  uint16_t end;
  std::vector<uint8_t> bytes;
};

struct LoadFile {
  std::vector<Segment> segments;
  std::string error;  // empty when the file is well formed
};

uint16_t Word(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

LoadFile Parse(const std::vector<uint8_t>& d) {
  LoadFile f;
  if (d.size() < 2 || Word(d, 0) != 0xFFFF) {
    f.error = "no $FFFF header";
    return f;
  }
  size_t at = 2;
  while (at < d.size()) {
    if (d.size() - at >= 2 && Word(d, at) == 0xFFFF) {
      at += 2;
      continue;
    }
    if (d.size() - at < 4) {
      f.error = "segment header cut short at offset " + std::to_string(at);
      return f;
    }
    Segment s{Word(d, at), Word(d, at + 2), {}};
    at += 4;
    if (s.end < s.start) {
      f.error = "segment ends before it starts at offset " + std::to_string(at - 4);
      return f;
    }
    size_t length = size_t{s.end} - s.start + 1;
    if (d.size() - at < length) {
      f.error = "segment runs past the end of the file at offset " + std::to_string(at - 4);
      return f;
    }
    s.bytes.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + length));
    at += length;
    f.segments.push_back(std::move(s));
  }
  return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The word a segment puts at `address`, if it covers both its bytes.
std::optional<uint16_t> WordAt(const Segment& s, uint16_t address) {
  if (address < s.start || address + 1 > s.end) return std::nullopt;
  size_t i = address - s.start;
  return static_cast<uint16_t>(s.bytes[i] | (s.bytes[i + 1] << 8));
}

bool IsVector(const Segment& s) { return s.start >= 0x02E0 && s.end <= 0x02E3; }

// The segment loaded before the vector segment at `vector_index` that holds `address`.
bool LoadedBefore(const LoadFile& f, size_t vector_index, uint16_t address) {
  for (size_t i = 0; i < vector_index; ++i) {
    const Segment& s = f.segments[i];
    if (!IsVector(s) && address >= s.start && address <= s.end) return true;
  }
  return false;
}

TEST(AtxferLoadFile, ParserRefusesBrokenFiles) {
  EXPECT_FALSE(Parse({0x00, 0x30}).error.empty());
  EXPECT_FALSE(Parse({0xFF, 0xFF, 0x00, 0x30, 0x01}).error.empty());              // cut header
  EXPECT_FALSE(Parse({0xFF, 0xFF, 0x00, 0x30, 0x01, 0x30, 0xEA}).error.empty());  // 1 of 2 bytes
  EXPECT_FALSE(Parse({0xFF, 0xFF, 0x01, 0x30, 0x00, 0x30}).error.empty());        // end < start
  LoadFile ok = Parse(
      {0xFF, 0xFF, 0x00, 0x30, 0x00, 0x30, 0x60, 0xFF, 0xFF, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x30});
  EXPECT_TRUE(ok.error.empty()) << ok.error;
  ASSERT_EQ(ok.segments.size(), 2u);
  EXPECT_EQ(WordAt(ok.segments[1], 0x02E0), 0x3000);
}

TEST(AtxferLoadFile, IsAWellFormedBinaryLoadFileThatRuns) {
  std::vector<uint8_t> d = ReadFile(ATXFER_COM_PATH);
  ASSERT_GE(d.size(), 2u) << ATXFER_COM_PATH << " is missing or empty";
  LoadFile f = Parse(d);
  ASSERT_TRUE(f.error.empty()) << f.error;
  ASSERT_FALSE(f.segments.empty());

  std::optional<uint16_t> run;
  size_t run_index = 0;
  for (size_t i = 0; i < f.segments.size(); ++i) {
    const Segment& s = f.segments[i];
    if (IsVector(s)) {
      if (auto a = WordAt(s, 0x02E2)) {
        EXPECT_TRUE(LoadedBefore(f, i, *a)) << "INITAD $" << std::hex << *a << " loads nothing";
      }
      if (auto a = WordAt(s, 0x02E0)) {
        run = a;
        run_index = i;
      }
      continue;
    }
    // Everything else lands in free RAM: above the DOS, below the screen and the OS.
    EXPECT_GE(s.start, 0x3000) << "segment at $" << std::hex << s.start;
    EXPECT_LT(s.end, 0xBC20) << "segment at $" << std::hex << s.start;
  }
  ASSERT_TRUE(run.has_value()) << "no RUNAD segment ($02E0-$02E1)";
  EXPECT_TRUE(LoadedBefore(f, run_index, *run))
      << "RUNAD $" << std::hex << *run << " is in no segment loaded before it";
}

}  // namespace
