// ATXFER.COM on the volumes that ship beside varnok: the SpartaDOS volume of sp.dat and the
// MyDOS volume of md1x.dat and md2x.dat, read by each file system's checker, which follows the
// file's map or chain, hold a sound file ATXFER.COM with exactly the bytes of the build's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/volume_check.h"
#include "testing/files.h"

namespace varnok::data {
namespace {

using varnok::testing_support::ReadFile;

std::string Problems(const VolumeCheck& c) {
  std::string text;
  for (const auto& p : c.problems) text += "\n  " + p;
  return text;
}

void ExpectAtxferOn(const VolumeCheck& check, const char* volume) {
  const std::vector<uint8_t> built = ReadFile(ATXFER_COM_PATH);
  ASSERT_FALSE(built.empty()) << ATXFER_COM_PATH;
  EXPECT_TRUE(check.problems.empty()) << volume << ":" << Problems(check);
  auto file = std::find_if(check.files.begin(), check.files.end(),
                           [](const CheckedFile& f) { return f.name == "ATXFER.COM"; });
  ASSERT_NE(file, check.files.end()) << "no ATXFER.COM on the " << volume << " volume";
  EXPECT_EQ(file->bytes.size(), built.size()) << volume;
  EXPECT_TRUE(file->bytes == built) << "ATXFER.COM on the " << volume << " volume differs";
}

TEST(AtxferOnVolumes, SpartaDosVolumeHoldsIt) {
  AtariDisk disk;
  LoadDataFile(disk, ReadFile(std::string(SHIPPED_DATA_DIR) + "/sp.dat"), {1, 108});
  ExpectAtxferOn(CheckSpartaVolume(disk), "SpartaDOS");
}

TEST(AtxferOnVolumes, MyDosVolumeHoldsIt) {
  AtariDisk disk;
  LoadDataFile(disk, ReadFile(std::string(SHIPPED_DATA_DIR) + "/md1x.dat"), {1, 108});
  LoadDataFile(disk, ReadFile(std::string(SHIPPED_DATA_DIR) + "/md2x.dat"), {343, 378});
  ExpectAtxferOn(CheckMyDosVolume(disk), "MyDOS");
}

}  // namespace
}  // namespace varnok::data
