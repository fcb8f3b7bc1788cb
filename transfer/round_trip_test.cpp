// PC file -> data disk -> PC file, for sizes at every boundary of the layout, on seeded random
// bytes, through the test BIOS and through the emulated BIOS over an .atr image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "disk/emulated_bios.h"
#include "disk/image_medium.h"
#include "runtime/file_channel.h"
#include "transfer/transfer.h"
#include "transfer/transfer_test_support.h"

namespace varnok {
namespace {

using testing_support::Bytes;
using testing_support::Field;
using testing_support::RandomBytes;
using testing_support::ReferenceCrc;

// VARNOK_TRANSFER_SEED repeats a run; otherwise every run tries new bytes.
uint32_t Seed() {
  if (const char* s = std::getenv("VARNOK_TRANSFER_SEED")) return uint32_t(std::stoul(s));
  return std::random_device{}();
}

std::string HowToRepeat(uint32_t seed) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream text;
  text << "seed " << seed << "; repeat with: VARNOK_TRANSFER_SEED=" << seed
       << " ctest --test-dir <build dir> -R '^" << info->test_suite_name() << "\\."
       << info->name() << "$' --output-on-failure";
  return text.str();
}

std::string Trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

std::string RowStartingWith(const rt::Screen& screen, const std::string& start) {
  for (int row = 1; row <= rt::Screen::kRows; ++row) {
    std::string text = rt::RowText(screen, row);
    if (text.rfind(start, 0) == 0) return text;
  }
  return "(no row starts with \"" + start + "\")";
}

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
  void BeginPass() {
    rt::CloseAll(t.rt);
    t.StartAsMenuDoes();
  }
};

TEST_F(RoundTripTest, BoundarySizesThroughTheTestBios) {
  const uint32_t seed = Seed();
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  for (int size : {0, 1, 3, 255, 256, 257, 511, 512, 4607, 4608, 4609, 9216, 174847, 174848,
                   174849, 175000}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    RoundTrip(
        t.p, t.console, [this] { BeginPass(); }, RandomBytes(size, random()), Path("in"),
        Path("out"));
    if (HasFailure()) return;
  }
}

// A data disk in an .atr image on the default medium, as the program runs it.
struct ImageProgram {
  explicit ImageProgram(const std::string& image) {
    bios.AddDrive(0, 1, disk::OpenImageMedium(image));
    InstallErrorTrap(p);
  }
  void BeginPass() {
    rt::CloseAll(rt);
    ResetSharedState(p);
    p.SecPerTrack = 18;
    p.SectorBytes = 256;
    p.DasdType = 1;
    AtariModeOn(p, p.DriveNum, p.DasdType);
  }
  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  disk::EmulatedBios bios;
  Program p{rt, bios};
};

// A fresh double-density .atr: the 16-byte header and 183936 zero bytes.
void MakeBlankAtr(const std::string& path) {
  const uint8_t header[16] = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(std::string(183936, '\0').data(), 183936);
}

TEST_F(RoundTripTest, ThroughTheEmulatedBiosOnAnAtrImage) {
  const uint32_t seed = Seed();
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
  ASSERT_EQ(whole.size(), 16u + 183936u);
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
