#include "bios/emulated_bios.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace disk {
namespace {

// A medium that records what reaches it and answers every sector with its number.
struct Access {
  char op;
  // Held by value, so an entry keeps the geometry of its own access when the table changes later.
  Geometry g;
  int cylinder, head, sector;
};
class RecordingMedium : public Medium {
 public:
  // Both references must stay valid for as long as calls reach the medium.
  explicit RecordingMedium(std::vector<Access>& log, int& ended) : log_(log), ended_(ended) {}
  uint8_t Read(const Geometry& g, int c, int h, int s, uint8_t* out) override {
    log_.push_back({'R', g, c, h, s});
    // Fills the whole sector even when it is about to fail, so `out` needs g.sector_size bytes in
    // either case.
    std::fill(out, out + g.sector_size, static_cast<uint8_t>(s));
    return s == fail_sector ? kCrcError : kOk;
  }
  uint8_t Write(const Geometry& g, int c, int h, int s, const uint8_t* in) override {
    log_.push_back({'W', g, c, h, s});
    // The first byte is enough to tell which part of the caller's buffer arrived.
    written.push_back(in[0]);
    return kOk;
  }
  uint8_t Verify(const Geometry& g, int c, int h, int s) override {
    log_.push_back({'V', g, c, h, s});
    return kOk;
  }
  uint8_t Format(const Geometry& g, int c, int h, int count, const AddressField*) override {
    // A format has no single sector, so the entry's sector slot carries the field count.
    log_.push_back({'F', g, c, h, count});
    return kOk;
  }
  std::string OperationEnded() override {
    ++ended_;
    return {};
  }
  int fail_sector = -1;
  std::vector<uint8_t> written;

 private:
  std::vector<Access>& log_;
  int& ended_;
};

struct Fixture {
  Fixture() {
    auto m = std::make_unique<RecordingMedium>(log, ended);
    // Borrowed: the BIOS takes ownership in the next call, and tests use this pointer to set
    // fail_sector or look at `written`.
    medium = m.get();
    bios.AddDrive(0, 1, std::move(m));
  }
  EmulatedBios bios;
  std::vector<Access> log;
  int ended = 0;
  RecordingMedium* medium;
};

TEST(EmulatedBios, StartsWithTheStandardTable) {
  EmulatedBios bios;
  EXPECT_EQ(bios.Params(),
            (ParamTable{0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A, 0xFF, 0x50, 0xF6, 0x0F, 0x08}));
}

TEST(EmulatedBios, EveryAccessTakesTheGeometryTheTableHoldsThen) {
  Fixture f;
  uint8_t buffer[512 * 2];
  ASSERT_EQ(f.bios.ReadSectors(0, 0, 0, 1, 1, buffer), kOk);
  f.bios.SetDasdType(0, 2);
  // The size is 128 << code: the standard code 2 gives 512 bytes, code 1 gives 256.
  f.bios.Params()[kSectorSizeCode] = 1;
  f.bios.Params()[kLastSector] = 18;
  f.bios.Params()[kFormatFill] = 0x00;
  ASSERT_EQ(f.bios.VerifySectors(0, 4, 0, 2, 1), kOk);
  ASSERT_EQ(f.log.size(), 2u);
  EXPECT_EQ(f.log[0].g.sector_size, 512);
  EXPECT_EQ(f.log[0].g.last_sector, 9);
  EXPECT_EQ(f.log[0].g.fill, 0xF6);
  EXPECT_EQ(f.log[0].g.dasd_type, 0);
  EXPECT_EQ(f.log[0].g.drive_type, 1);
  EXPECT_EQ(f.log[1].g.sector_size, 256);
  EXPECT_EQ(f.log[1].g.last_sector, 18);
  EXPECT_EQ(f.log[1].g.fill, 0x00);
  EXPECT_EQ(f.log[1].g.dasd_type, 2);
  EXPECT_EQ(f.log[1].cylinder, 4);
}

TEST(EmulatedBios, MultiSectorCountsLoopOverTheSectorsAndStopAtTheFirstFailure) {
  Fixture f;
  f.bios.Params()[kSectorSizeCode] = 1;
  uint8_t buffer[256 * 3] = {};
  ASSERT_EQ(f.bios.ReadSectors(0, 2, 0, 4, 3, buffer), kOk);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[256], 5);
  // Sectors 4, 5 and 6 land at offsets 0, 256 and 512, so 767 is the last byte of the third.
  EXPECT_EQ(buffer[767], 6);
  uint8_t out[256 * 2];
  out[0] = 0x11;
  out[256] = 0x22;
  ASSERT_EQ(f.bios.WriteSectors(0, 2, 0, 7, 2, out), kOk);
  EXPECT_EQ(f.medium->written, (std::vector<uint8_t>{0x11, 0x22}));
  f.medium->fail_sector = 9;
  f.log.clear();
  EXPECT_EQ(f.bios.ReadSectors(0, 2, 0, 8, 3, buffer), kCrcError);
  // Sector 8 succeeds and 9 fails, so 10 is never asked for.
  EXPECT_EQ(f.log.size(), 2u);
}

TEST(EmulatedBios, DriveParamsReportTheDrivesPresent) {
  EmulatedBios bios;
  // Starting at 9 shows that the count of 0 is really written.
  uint8_t type = 9, count = 9;
  EXPECT_EQ(bios.GetDriveParams(0, type, count), kOk);  // a machine without floppy drives
  EXPECT_EQ(count, 0);
  std::vector<Access> log;
  int ended = 0;
  bios.AddDrive(0, 2, std::make_unique<RecordingMedium>(log, ended));
  EXPECT_EQ(bios.GetDriveParams(0, type, count), kOk);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(count, 1);
  EXPECT_NE(bios.GetDriveParams(1, type, count), kOk);
  bios.AddDrive(1, 4, std::make_unique<RecordingMedium>(log, ended));
  EXPECT_EQ(bios.GetDriveParams(1, type, count), kOk);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(count, 2);
  EXPECT_NE(bios.GetDriveParams(2, type, count), kOk);
}

TEST(EmulatedBios, ADriveNumberWithoutADriveFailsEveryService) {
  Fixture f;
  uint8_t buffer[512] = {};
  AddressField fields[1] = {};
  EXPECT_NE(f.bios.ReadSectors(1, 0, 0, 1, 1, buffer), kOk);
  EXPECT_NE(f.bios.WriteSectors(1, 0, 0, 1, 1, buffer), kOk);
  EXPECT_NE(f.bios.VerifySectors(1, 0, 0, 1, 1), kOk);
  EXPECT_NE(f.bios.FormatTrack(1, 0, 0, 1, fields), kOk);
  EXPECT_NE(f.bios.SetDasdType(1, 1), kOk);
  // 7 lies beyond the two drive slots, while 1 is a slot with no medium.
  EXPECT_NE(f.bios.SetDasdType(7, 1), kOk);
  EXPECT_TRUE(f.log.empty());
}

TEST(EmulatedBios, OperationEndedReachesTheMedia) {
  Fixture f;
  f.bios.OperationEnded();
  f.bios.OperationEnded();
  EXPECT_EQ(f.ended, 2);
}

}  // namespace
}  // namespace disk
