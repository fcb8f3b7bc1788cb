// The two sides of a transfer on one .atr image: what VARNOK's D writes, the Atari core reads
// back byte for byte, and what the Atari core writes, VARNOK's C reads; both writers leave the
// same disk; and both sides read header fields and plan sectors alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "core/ax_layout.h"
#include "core/ax_transfer.h"
#include "crc16/crc16.h"
#include "disk/atari_mode.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/scripted_console.h"
#include "testing/test_support.h"
#include "transfer/layout.h"
#include "transfer/transfer.h"

namespace {

using varnok::testing_support::Bytes;

constexpr std::size_t kAtrHeader = 16;
constexpr std::size_t kAtrData = 183936;  // sectors 1-3 of 128 bytes, 4-720 of 256

using varnok::testing_support::HowToRepeat;
using varnok::testing_support::RandomBytes;
using varnok::testing_support::ReadFile;
using varnok::testing_support::TestSeed;
using varnok::testing_support::WriteFile;

unsigned ReferenceCrc(const Bytes& bytes) {
  return crc16::CrcUpdateBlock(bytes.data(), bytes.size(), 0);
}

// A double-density .atr: the 16-byte header, then `data` (183936 bytes).
void PutAtr(const std::string& path, const Bytes& data) {
  const auto header = disk::NewAtrHeader();
  Bytes whole(header.size() + data.size());
  std::copy(data.begin(), data.end(), std::copy(header.begin(), header.end(), whole.begin()));
  WriteFile(path, whole);
}

// The Atari side's sector reader and writer over an .atr image file: Atari sector n (1-720)
// is at 16 + 128 (n - 1) for n <= 3, else at 16 + 384 + 256 (n - 4); the file holds the bytes
// as the Atari sees them. Sectors outside 4-720 fail with 139, as a drive refuses (NAKs) a
// sector it does not have.
struct AtrDisk {
  std::string path;

  static long Offset(unsigned n) {
    return long(kAtrHeader) + (n <= 3 ? 128L * (n - 1) : 384L + 256L * (n - 4));
  }
  static unsigned char Read(void* context, unsigned sector, unsigned char* buffer) {
    auto* d = static_cast<AtrDisk*>(context);
    if (sector < 4 || sector > 720) return 139;
    std::ifstream in(d->path, std::ios::binary);
    in.seekg(Offset(sector));
    in.read(reinterpret_cast<char*>(buffer), 256);
    return in ? 0 : 144;
  }
  static unsigned char Write(void* context, unsigned sector, const unsigned char* buffer) {
    auto* d = static_cast<AtrDisk*>(context);
    if (sector < 4 || sector > 720) return 139;
    std::fstream out(d->path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(Offset(sector));
    out.write(reinterpret_cast<const char*>(buffer), 256);
    return out ? 0 : 144;
  }
  AxDisk Disk() { return AxDisk{this, Read, Write, nullptr}; }
};

// VARNOK with drive A: holding the image, in the state the main menu hands to an operation.
struct Varnok : varnok::testing_support::EmulatedProgram {
  explicit Varnok(const std::string& image) { bios.AddDrive(0, 1, disk::OpenImageMedium(image)); }
  // Menu letter D with the PC file `path`.
  void WriteFile(const std::string& path, std::size_t size) {
    BeginPass();
    console.AddLine(path);
    console.AddKey("x", int(size / 256));  // after the full sectors' polls for ESC
    varnok::WriteFileToAtari(p);
  }
  // Menu letter C into the PC file `path`.
  void ReadFile(const std::string& path) {
    BeginPass();
    console.AddLine(path);
    console.AddKey("x");
    varnok::ReadFileFromAtari(p);
  }
  std::string RowStartingWith(const std::string& start) const { return Row(start); }
};

// A number as VARNOK's console prints it: sign position, digits, one blank.
std::string Field(long value) { return " " + std::to_string(value) + " "; }
std::string Trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

class AtariRoundTrip : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  AxWork work_{};
  AxResult result_{};
  varnok::testing_support::ScratchDir scratch_;
  std::string dir_ = scratch_.path.string();
};

const std::size_t kSizes[] = {0, 1, 3, 255, 256, 300, 4607, 4608, 4609, 12345, 174848, 175000};

TEST_F(AtariRoundTrip, WhatVarnokWritesTheAtariCoreReadsBack) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  PutAtr(Path("disk.atr"), Bytes(kAtrData, 0));
  Varnok pc(Path("disk.atr"));
  AtrDisk atari{Path("disk.atr")};
  AxDisk disk = atari.Disk();
  for (std::size_t size : kSizes) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    Bytes bytes = RandomBytes(size, random);
    WriteFile(Path("in"), bytes);
    pc.WriteFile(Path("in"), size);
    ASSERT_EQ(pc.RowStartingWith("There were"), "There were  0  errors.");

    AxReadDataDisk(&work_, &disk, Path("copy").c_str(), nullptr, &result_);
    EXPECT_EQ(result_.outcome, AX_DONE);
    EXPECT_EQ(result_.errors, 0u);
    EXPECT_EQ(result_.header.count, long(size));
    EXPECT_EQ(result_.header.crc, long(ReferenceCrc(bytes)));
    EXPECT_EQ(result_.crc, ReferenceCrc(bytes));
    EXPECT_EQ(result_.bytes, size);
    EXPECT_TRUE(ReadFile(Path("copy")) == bytes) << "the copy differs from the file";
    if (HasFailure()) return;
  }
}

TEST_F(AtariRoundTrip, WhatTheAtariCoreWritesVarnokReadsBack) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  PutAtr(Path("disk.atr"), Bytes(kAtrData, 0));
  Varnok pc(Path("disk.atr"));
  AtrDisk atari{Path("disk.atr")};
  AxDisk disk = atari.Disk();
  for (std::size_t size : kSizes) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    Bytes bytes = RandomBytes(size, random);
    WriteFile(Path("atari"), bytes);
    AxWriteDataDisk(&work_, &disk, Path("atari").c_str(), nullptr, &result_);
    ASSERT_EQ(result_.outcome, AX_DONE);
    EXPECT_EQ(result_.errors, 0u);
    EXPECT_EQ(result_.crc, ReferenceCrc(bytes));

    pc.ReadFile(Path("pc"));
    const std::string crc = Field(long(ReferenceCrc(bytes)));
    const std::string count = Field(long(size));
    EXPECT_EQ(pc.RowStartingWith("There were"), "There were  0  errors.");
    EXPECT_EQ(pc.RowStartingWith("crc16 is"), Trimmed("crc16 is " + crc + " and should be " + crc));
    EXPECT_EQ(pc.RowStartingWith("byte count is"),
              Trimmed("byte count is " + count + " and should be " + count));
    EXPECT_TRUE(ReadFile(Path("pc")) == bytes) << "VARNOK's copy differs from the file";
    if (HasFailure()) return;
  }
}

// From the same disk, full of old bytes, VARNOK's D and the Atari core leave identical images:
// the same data sectors, the same sector after them (its tail as the buffer held it), the same
// header, and nothing else touched.
TEST_F(AtariRoundTrip, BothWritersLeaveTheSameDisk) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  const Bytes old_disk = RandomBytes(kAtrData, random);
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{256}, std::size_t{300},
                           std::size_t{4608}, std::size_t{4609}, std::size_t{175000}}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    Bytes bytes = RandomBytes(size, random);
    WriteFile(Path("in"), bytes);
    PutAtr(Path("pc.atr"), old_disk);
    PutAtr(Path("atari.atr"), old_disk);
    {
      Varnok pc(Path("pc.atr"));
      pc.WriteFile(Path("in"), size);
      ASSERT_EQ(pc.RowStartingWith("There were"), "There were  0  errors.");
    }
    AtrDisk atari{Path("atari.atr")};
    AxDisk disk = atari.Disk();
    AxWriteDataDisk(&work_, &disk, Path("in").c_str(), nullptr, &result_);
    ASSERT_EQ(result_.outcome, AX_DONE);

    const Bytes pc_image = ReadFile(Path("pc.atr"));
    const Bytes atari_image = ReadFile(Path("atari.atr"));
    ASSERT_EQ(pc_image.size(), atari_image.size());
    for (std::size_t i = 0; i < pc_image.size(); ++i) {
      if (pc_image[i] != atari_image[i]) {
        const std::size_t sector =
            i < kAtrHeader + 384 ? (i - kAtrHeader) / 128 + 1 : (i - kAtrHeader - 384) / 256 + 4;
        FAIL() << "the images first differ in Atari sector " << sector << " at file offset " << i;
      }
    }
  }
}

// Header fields with odd contents, read by both sides: the same CRC, and the same count where
// the count is one a transfer can hold (the Atari side holds wider values to 32 bits).
TEST(AtariHeaderReading, AgreesWithThePcSide) {
  const uint32_t seed = static_cast<uint32_t>(TestSeed());
  SCOPED_TRACE(HowToRepeat(seed));
  std::mt19937 random(seed);
  std::vector<std::string> fields = {
      "38712 3        ",   "  42      17   ", "12 345175000   ", "1A2345  1.5E2  ",
      "-5    -0.5     ",   "2.5   3.5      ", "&HFFFF&O777    ", "9E999 1.8E308  ",
      "\t7    \t175000  ", "1D3   1E-3     ", ".5    .        ", "+1.   +        ",
      "      17976E304",   "99999 174999.5 ", "1E    2E+      ", "XXXXXXXXXXXXXXX",
  };
  const std::string alphabet = " \t0123456789.+-EeDd&HhOoX";
  for (int i = 0; i < 20000; ++i) {
    std::string f(15, ' ');
    for (auto& c : f) c = alphabet[random() % alphabet.size()];
    fields.push_back(f);
  }
  for (const std::string& f : fields) {
    varnok::SectorBuffer sector;
    sector.fill('X');
    std::copy(f.begin(), f.end(), sector.begin());
    const varnok::HeaderValues pc = varnok::ParseHeader(sector);
    AxHeader atari;
    AxParseHeader(sector.data(), &atari);
    EXPECT_EQ(atari.crc, long(pc.crc)) << "fields \"" << f << "\"";
    const bool atari_fits = atari.count >= 0 && atari.count <= 175000;
    EXPECT_EQ(atari_fits, varnok::CountFitsDataDisk(pc.count)) << "fields \"" << f << "\"";
    if (atari_fits) {
      EXPECT_EQ(double(atari.count), pc.count) << "fields \"" << f << "\"";
    }
    if (HasFailure()) return;
  }
}

TEST(AtariSectorPlan, AgreesWithThePcSideForEveryLength) {
  AxPlan plan;
  for (int32_t n = 0; n <= varnok::kMaxFileBytes; ++n) {
    ASSERT_TRUE(AxPlanFile(static_cast<unsigned long>(n), &plan));
    const varnok::SectorPlan pc = varnok::PlanFor(n);
    const varnok::PositionReport report = varnok::ReportFor(n);
    if (int32_t(plan.full_sectors) != pc.full_sectors || int32_t(plan.remainder) != pc.remainder ||
        int32_t(plan.x_track) != report.x || int32_t(plan.y_sectors) != report.y) {
      FAIL() << n << " bytes: F " << plan.full_sectors << " R " << plan.remainder << " X "
             << plan.x_track << " Y " << plan.y_sectors << "; the PC side says " << pc.full_sectors
             << " " << pc.remainder << " " << report.x << " " << report.y;
    }
  }
  EXPECT_FALSE(AxPlanFile(static_cast<unsigned long>(varnok::kMaxFileBytes) + 1, &plan));
  for (unsigned k = 0; k < 684; ++k) {
    unsigned track, sector;
    AxSectorPosition(AxDataSector(k), &track, &sector);
    const varnok::DiskPosition pc = varnok::DataSectorPosition(int32_t(k));
    ASSERT_EQ(int(track), pc.track) << "data sector " << k;
    ASSERT_EQ(int(sector), pc.sector) << "data sector " << k;
  }
}

}  // namespace
