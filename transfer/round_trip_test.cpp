// PC file -> data disk -> PC file, for sizes at every boundary of the layout, on seeded random
// bytes, through the test BIOS and through the emulated BIOS over an .atr image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "runtime/file_channel.h"
#include "testing/test_support.h"
#include "testing/transfer_test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using testing_support::Bytes;
using testing_support::Field;
using testing_support::RandomBytes;
using testing_support::ReferenceCrc;

using testing_support::HowToRepeat;
using testing_support::RowStartingWith;
using testing_support::TestSeed;

std::string Trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Writes `bytes` with menu letter D and reads them back with C on the program `p`, whose console
// is `console`; `begin_pass` puts the program into the state a pass of the main loop leaves.
template <typename BeginPass>
void RoundTrip(Program& p, rt::ScriptedConsole& console, BeginPass begin_pass, const Bytes& bytes,
               const std::string& in, const std::string& out) {
  {
    std::ofstream file(in, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string crc = Field(ReferenceCrc(bytes));
  const std::string count = Field(long(bytes.size()));

  begin_pass();
  console.AddLine(in);
  console.AddKey("x", int(bytes.size() / 256));  // after the full sectors' polls for ESC
  WriteFileToAtari(p);
  EXPECT_EQ(RowStartingWith(p.rt.screen, "There were"), "There were  0  errors.");
  EXPECT_EQ(RowStartingWith(p.rt.screen, "CRC16 ="),
            Trimmed("CRC16 = " + crc + " byte count = " + count));

  begin_pass();
  console.AddLine(out);
  console.AddKey("x");
  ReadFileFromAtari(p);
  EXPECT_EQ(RowStartingWith(p.rt.screen, "There were"), "There were  0  errors.");
  EXPECT_EQ(RowStartingWith(p.rt.screen, "crc16 is"),
            Trimmed("crc16 is " + crc + " and should be " + crc));
  EXPECT_EQ(RowStartingWith(p.rt.screen, "byte count is"),
            Trimmed("byte count is " + count + " and should be " + count));

  std::ifstream file(out, std::ios::binary);
  Bytes back{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(back.size(), bytes.size());
  EXPECT_TRUE(back == bytes) << "the file read back differs from the file written";
}

class RoundTripTest : public testing_support::TransferTest {
 protected:
  void BeginPass() { t.StartAsMenuDoes(); }
};

TEST_F(RoundTripTest, BoundarySizesThroughTheTestBios) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  for (int size :
       {0, 1, 3, 255, 256, 257, 511, 512, 4607, 4608, 4609, 9216, 174847, 174848, 174849, 175000}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    RoundTrip(
        t.p, t.console, [this] { BeginPass(); }, RandomBytes(size, random()), Path("in"),
        Path("out"));
    if (HasFailure()) return;
  }
}

// A data disk in an .atr image on the default medium, as the program runs it.
struct ImageProgram : testing_support::EmulatedProgram {
  explicit ImageProgram(const std::string& image) {
    bios.AddDrive(0, 1, disk::OpenImageMedium(image));
  }
};

// A fresh double-density .atr: the 16-byte header and the data part all zero bytes.
void MakeBlankAtr(const std::string& path) {
  const auto header = disk::NewAtrHeader();
  Bytes image(header.begin(), header.end());
  image.resize(static_cast<size_t>(atari::kAtrBytes), 0);
  testing_support::WriteFile(path, image);
}

TEST_F(RoundTripTest, ThroughTheEmulatedBiosOnAnAtrImage) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  MakeBlankAtr(Path("disk.atr"));
  ImageProgram image(Path("disk.atr"));
  for (int size : {0, 300, 4609, 12345}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    RoundTrip(
        image.p, image.console, [&image] { image.BeginPass(); }, RandomBytes(size, random()),
        Path("in"), Path("out"));
    if (HasFailure()) return;
  }
  // The image holds the Atari's view: data sector 0 is Atari sector 19, at 16 + 3 x 128 +
  // 15 x 256 bytes, and starts with the last file's first bytes.
  std::ifstream atr(Path("disk.atr"), std::ios::binary);
  Bytes whole{std::istreambuf_iterator<char>(atr), {}};
  ASSERT_EQ(whole.size(), static_cast<size_t>(atari::kAtrBytes));
  std::ifstream in(Path("in"), std::ios::binary);
  Bytes last{std::istreambuf_iterator<char>(in), {}};
  const std::size_t sector19 = 16 + 3 * 128 + 15 * 256;
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 256, whole.begin() + sector19));
  const std::size_t sector10 = 16 + 3 * 128 + 6 * 256;
  EXPECT_EQ(std::string(whole.begin() + sector10, whole.begin() + sector10 + 15),
            (DecimalText(ReferenceCrc(last)) + "      ").substr(0, 6) + "12345    ");
}

}  // namespace
}  // namespace varnok
