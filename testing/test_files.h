// Fixtures the builders' tests share: a scratch current directory with a data directory beside
// it, files of chosen bytes, and checks of what the test BIOS holds and logged.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "testing/files.h"
#include "testing/test_program.h"

namespace varnok {

// Bytes that differ from record to record and within each record.
inline std::vector<uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 31 + (i / 256) * 7 + seed);
  }
  return bytes;
}

using testing_support::ReadFile;
using testing_support::WriteFile;

// Record r of a data file (256 bytes, zero bytes past its end).
inline SectorBuffer Record(const std::vector<uint8_t>& file, std::size_t r) {
  SectorBuffer record{};
  for (std::size_t i = 0; i < 256 && r * 256 + i < file.size(); ++i) record[i] = file[r * 256 + i];
  return record;
}

// Gives every Atari sector n (1-720) of drive 0 the Atari's view `view(n)`, stored complemented.
inline void StoreEverySector(disk::TestBios& bios, const std::function<SectorBuffer(int)>& view) {
  for (int n = 1; n <= atari::kSectors; ++n) {
    const SectorBuffer atari_view = view(n);
    const atari::TrackSector at = atari::TrackSectorOf(n);
    auto& stored = bios.Stored(0, at.track, at.sector);
    for (std::size_t i = 0; i < stored.size(); ++i)
      stored[i] = static_cast<uint8_t>(~atari_view[i]);
  }
}

inline bool Untouched(disk::TestBios& bios, int track, int sector) {
  for (uint8_t byte : bios.Stored(0, track, sector)) {
    if (byte != 0) return false;
  }
  return true;
}

inline bool ScreenHas(const TestProgram& t, const std::string& row_text) {
  for (int row = 1; row <= 25; ++row) {
    if (t.Row(row) == row_text) return true;
  }
  return false;
}

inline int RowsStartingWith(const TestProgram& t, const std::string& prefix) {
  int n = 0;
  for (int row = 1; row <= 25; ++row) n += t.Row(row).rfind(prefix, 0) == 0;
  return n;
}

// Runs in a fresh directory of its own ("cwd"), with p.DataDirs a second one ("data").
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(root_ / "cwd");
    std::filesystem::create_directory(root_ / "data");
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "cwd");
    t.StartAsMenuDoes();
    t.p.DataDirs = {(root_ / "data").string()};
  }
  void TearDown() override { std::filesystem::current_path(old_cwd_); }
  std::filesystem::path Here(const std::string& name) const { return root_ / "cwd" / name; }
  std::filesystem::path InData(const std::string& name) const { return root_ / "data" / name; }

  testing_support::ScratchDir scratch_;
  std::filesystem::path root_ = scratch_.path;
  std::filesystem::path old_cwd_;
  TestProgram t;
};

// Whether Atari mode was off at some call between every two consecutive writes (the data file
// is only read with the system's parameter table).
inline bool ModeOffBetweenWrites(const disk::TestBios& bios) {
  bool seen_write = false;
  bool off_since = true;
  for (const auto& call : bios.log) {
    if (call.op == disk::TestBios::Op::kWrite) {
      if (seen_write && !off_since) return false;
      seen_write = true;
      off_since = false;
    } else if (call.params[disk::kSectorSizeCode] != 1) {
      off_since = true;
    }
  }
  return true;
}

}  // namespace varnok
