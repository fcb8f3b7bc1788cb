/*
 * Checks the BIOS disk routines by the exact sequence of BIOS calls they make, the status they
 * hand back and the bytes that end up in the buffer and on the simulated medium. Most tests start
 * from a BIOS already patched to Atari geometry, inject failures by call type or by sector, run
 * one routine and compare its call log with the expected order. Stored sectors are compared in
 * complemented form, since the routines invert data on its way in and out. The parameter table
 * tests also look at the table as it stood when the reset was issued, because the order of
 * patching and resetting matters.
 */
#include "disk/bios_disk.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;
using Op = TestBios::Op;

// Reduces the log to the order of operations, so a whole retry sequence can be compared in one
// expectation.
std::vector<Op> Ops(const TestBios& bios) {
  std::vector<Op> ops;
  for (const TestBios::Call& c : bios.log) ops.push_back(c.op);
  return ops;
}

// The step 37 is odd, so the 256 values modulo 256 are all different and a shifted or partly
// copied sector cannot match. Seed 3 gives 3, 40, 77 and so on; another seed differs at every
// position.
SectorBuffer Pattern(uint8_t seed) {
  SectorBuffer b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + 37 * i);
  return b;
}

// Inverts into a new buffer, independently of the routines under test, so the expected value does
// not rest on their own complement step.
SectorBuffer Complemented(const SectorBuffer& b) {
  SectorBuffer out{};
  for (size_t i = 0; i < b.size(); ++i) out[i] = static_cast<uint8_t>(~b[i]);
  return out;
}

// A BIOS with drive A: in Atari geometry, as the mode switch leaves it.
struct AtariBios {
  AtariBios() {
    // Without this patch the table would still ask for the system's sector size and the transfers
    // would not find the 256-byte sectors.
    PatchDiskParams(bios, 0, 1, 18, save);
    // Drops the DASD and reset calls made by the patch, so the log starts with the routine under
    // test.
    bios.log.clear();
  }
  // Makes the first `n` calls of `op` fail with `codes[i]` (the last code repeats).
  void FailFirst(Op op, int n, std::vector<uint8_t> codes) {
    // The counter lives inside the lambda, hence mutable; it advances only on calls of the chosen
    // operation. Assigning a new hook replaces the earlier one and starts counting from zero.
    bios.fail = [=, seen = 0](const TestBios::Call& c) mutable -> uint8_t {
      if (c.op != op || seen >= n) return 0;
      // Clamps to the last code once the list runs out, so codes must hold at least one entry.
      // With five codes and n = 5, the fifth failure returns codes[4].
      const size_t i = std::min(static_cast<size_t>(seen++), codes.size() - 1);
      return codes[i];
    };
  }
  TestBios bios;
  ParamSaveArea save{};
};

struct RetryCase {
  int failures;         // failed attempts before the one that succeeds (5: none succeeds)
  std::vector<Op> ops;  // the calls the routine makes, in order
  int16_t status;       // what the caller's status holds afterwards
};

// Short names let a sequence be read at a glance: R, Z, R, V is a failed read, a reset, a good
// read and its verify.
constexpr Op R = Op::kRead, W = Op::kWrite, Z = Op::kReset, V = Op::kVerify;
// Each failed attempt fails with its own code, so the one reported is identifiable.
const std::vector<uint8_t> kAttemptCodes = {0x10, 0x20, 0x40, 0x80, 0x02};

class ReadRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(ReadRetries, ResetsBetweenFailedAttemptsOnlyAndVerifiesOnlyAfterSuccess) {
  const RetryCase& c = GetParam();
  AtariBios t;
  t.bios.Stored(0, 7, 9) = Pattern(3);
  t.FailFirst(Op::kRead, c.failures, kAttemptCodes);
  int16_t status = 0;
  // Starts with data unlike the stored sector, so the check can tell a real transfer from an
  // untouched buffer.
  SectorBuffer buffer = Pattern(99);
  ReadSector(t.bios, status, 0, 7, 9, buffer);
  EXPECT_EQ(Ops(t.bios), c.ops);
  EXPECT_EQ(status, c.status);
  if (c.failures < 5) {
    EXPECT_EQ(buffer, Complemented(Pattern(3)));
  } else {
    // The failed attempts left the buffer alone; it is still complemented once.
    EXPECT_EQ(buffer, Complemented(Pattern(99)));
  }
  for (const TestBios::Call& call : t.bios.log) {
    // A reset carries only a drive, so it has no sector address to compare.
    if (call.op == Z) continue;
    EXPECT_EQ(call.drive, 0);
    EXPECT_EQ(call.cylinder, 7);
    EXPECT_EQ(call.head, 0);
    EXPECT_EQ(call.sector, 9);
    EXPECT_EQ(call.count, 1);
  }
}

// With five failures there are five reads but only four resets and no verify, and the status is
// the code of the fifth attempt, 0x02, not of the first.
INSTANTIATE_TEST_SUITE_P(Cases, ReadRetries,
                         testing::Values(RetryCase{0, {R, V}, 0},
                                         RetryCase{2, {R, Z, R, Z, R, V}, 0},
                                         RetryCase{4, {R, Z, R, Z, R, Z, R, Z, R, V}, 0},
                                         RetryCase{5, {R, Z, R, Z, R, Z, R, Z, R}, 0x02}));

class WriteRetries : public testing::TestWithParam<RetryCase> {};

TEST_P(WriteRetries, ResetsAfterEveryFailedAttemptAndKeepsTheBuffer) {
  const RetryCase& c = GetParam();
  AtariBios t;
  t.FailFirst(Op::kWrite, c.failures, kAttemptCodes);
  int16_t status = 0;
  SectorBuffer buffer = Pattern(5);
  // Track 39, sector 18 is the last sector of the disk.
  WriteSector(t.bios, status, 0, 39, 18, buffer);
  EXPECT_EQ(Ops(t.bios), c.ops);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(buffer, Pattern(5));
  // When all five attempts fail, nothing reaches the medium and the sector keeps its initial
  // zeros.
  EXPECT_EQ(t.bios.Stored(0, 39, 18), c.failures < 5 ? Complemented(Pattern(5)) : SectorBuffer{});
}

// Unlike the read, the write also resets after the fifth failure, so the last case ends in Z.
INSTANTIATE_TEST_SUITE_P(Cases, WriteRetries,
                         testing::Values(RetryCase{0, {W, V}, 0},
                                         RetryCase{2, {W, Z, W, Z, W, V}, 0},
                                         RetryCase{4, {W, Z, W, Z, W, Z, W, Z, W, V}, 0},
                                         RetryCase{5, {W, Z, W, Z, W, Z, W, Z, W, Z}, 0x02}));

// Success writes nothing into the caller's status: a value set before the call is still there,
// after a clean transfer as after one that needed retries.
TEST(BiosDiskRoutines, SuccessLeavesTheCallersStatusAlone) {
  for (int failures : {0, 3}) {
    SCOPED_TRACE(failures);
    AtariBios t;
    SectorBuffer buffer = Pattern(6);
    // 7 is neither zero nor one of the injected codes, so clearing the status or leaking a retry's
    // code would both be noticed.
    int16_t status = 7;
    t.FailFirst(Op::kWrite, failures, kAttemptCodes);
    WriteSector(t.bios, status, 0, 4, 4, buffer);
    EXPECT_EQ(status, 7);
    // Replaces the write hook, so the read gets its own count of failures.
    t.FailFirst(Op::kRead, failures, kAttemptCodes);
    ReadSector(t.bios, status, 0, 4, 4, buffer);
    EXPECT_EQ(status, 7);
    // The write stores the complement and the read inverts it again, so the round trip gives back
    // the original data.
    EXPECT_EQ(buffer, Pattern(6));
    FormatTrack(t.bios, status, 0, 4);
    EXPECT_EQ(status, 7);
  }
}

TEST(WriteSector, WriteProtectedDiskFiveAttemptsFiveResetsBufferUnchanged) {
  AtariBios t;
  t.bios.WriteProtect(0);
  int16_t status = 0;
  const SectorBuffer data = Pattern(17);
  SectorBuffer buffer = data;
  WriteSector(t.bios, status, 0, 1, 1, buffer);
  EXPECT_EQ(status, disk::kWriteProtected);
  EXPECT_EQ(Ops(t.bios), (std::vector<Op>{W, Z, W, Z, W, Z, W, Z, W, Z}));
  // The buffer is inverted before the first attempt and inverted back after the last; leaving
  // early without the second step would hand the caller complemented data.
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(t.bios.Stored(0, 1, 1), SectorBuffer{});
}

TEST(ReadSector, VerifyFailureReportsItsCodeAndKeepsTheData) {
  AtariBios t;
  t.bios.Stored(0, 3, 7) = Pattern(8);
  t.bios.FailSector(Op::kVerify, 0, 3, 7, 0x10);
  int16_t status = 0;
  SectorBuffer buffer{};
  ReadSector(t.bios, status, 0, 3, 7, buffer);
  // The read itself succeeded, so this code can come only from the verify.
  EXPECT_EQ(status, 0x10);
  EXPECT_EQ(buffer, Complemented(Pattern(8)));
  EXPECT_EQ(Ops(t.bios), (std::vector<Op>{R, V}));  // the verify is not retried
}

TEST(WriteSector, VerifyFailureReportsItsCodeAfterTheWriteLanded) {
  AtariBios t;
  t.bios.FailSector(Op::kVerify, 0, 2, 2, 0x10);
  int16_t status = 0;
  SectorBuffer buffer = Pattern(1);
  WriteSector(t.bios, status, 0, 2, 2, buffer);
  EXPECT_EQ(status, 0x10);
  EXPECT_EQ(buffer, Pattern(1));
  // The verify runs after the transfer, so a failure reported here does not mean that the medium
  // is unchanged.
  EXPECT_EQ(t.bios.Stored(0, 2, 2), Complemented(Pattern(1)));
  EXPECT_EQ(Ops(t.bios), (std::vector<Op>{W, V}));
}

TEST(WriteSector, ZeroBufferIsStoredAsFFAndReadsBackAsZero) {
  AtariBios t;
  int16_t status = 0;
  SectorBuffer buffer{};
  WriteSector(t.bios, status, 0, 20, 5, buffer);
  SectorBuffer all_ff;
  all_ff.fill(0xFF);
  EXPECT_EQ(t.bios.Stored(0, 20, 5), all_ff);
  // Filled with non-zero data first, so the zeros expected below must come from the read.
  SectorBuffer back = Pattern(44);
  ReadSector(t.bios, status, 0, 20, 5, back);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back, SectorBuffer{});
}

TEST(ReadSector, OnlyTheLowBytesOfTheArgumentsReachTheBios) {
  AtariBios t;
  t.bios.Stored(0, 5, 3) = Pattern(2);
  int16_t status = 0;
  SectorBuffer buffer{};
  // Masking with 0xFF turns 0x100 into drive 0, 0x105 into track 5 and 0x203 into sector 3.
  ReadSector(t.bios, status, 0x100, 0x105, 0x203, buffer);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(t.bios.log.empty());
  EXPECT_EQ(t.bios.log[0].drive, 0);
  EXPECT_EQ(t.bios.log[0].cylinder, 5);
  EXPECT_EQ(t.bios.log[0].sector, 3);
  EXPECT_EQ(buffer, Complemented(Pattern(2)));
}

TEST(ReadSector, SystemTableCannotReachAnAtariSector) {
  TestBios bios;  // table as the system left it: 512-byte sectors, 9 per track
  int16_t status = 0;
  SectorBuffer buffer{};
  ReadSector(bios, status, 0, 0, 1, buffer);
  EXPECT_EQ(status, disk::kSectorNotFound);
}

// A BIOS that moves as many bytes per sector as the table says, as a real controller does.
class WholeSectorBios : public disk::TestBios {
 public:
  uint8_t ReadSectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t count, uint8_t* buffer) override {
    // The transfer length follows the size code: code 2 gives 128 << 2 = 512 bytes for one sector,
    // twice what a SectorBuffer holds.
    std::fill_n(buffer, count * (128 << Params()[disk::kSectorSizeCode]), 0xAB);
    return disk::kOk;
  }
  uint8_t WriteSectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t count,
                       const uint8_t* buffer) override {
    // Keeps everything the controller would take from memory, including the bytes beyond the first
    // 256.
    written.assign(buffer, buffer + count * (128 << Params()[disk::kSectorSizeCode]));
    return disk::kOk;
  }
  std::vector<uint8_t> written;
};

TEST(BiosDiskRoutines, ASectorLargerThanTheBufferCannotRunOverIt) {
  WholeSectorBios bios;  // the system's table: 512-byte sectors
  // Placing the guard array right behind the buffer makes an overrun land in it, where it can be
  // checked.
  struct {
    SectorBuffer buffer;
    std::array<uint8_t, 512> after;  // what a 512-byte transfer would run into
  } memory{};
  int16_t status = 0;
  ReadSector(bios, status, 0, 1, 1, memory.buffer);
  EXPECT_EQ(memory.buffer[255], 0x54);  // ~0xAB
  EXPECT_EQ(memory.after, (std::array<uint8_t, 512>{}));
  memory.buffer.fill(0x0F);
  WriteSector(bios, status, 0, 1, 1, memory.buffer);
  // All 512 bytes are taken from the transfer area: the first 256 are the caller's 0x0F inverted
  // to 0xF0, the rest are the zeros the area was initialised with.
  ASSERT_EQ(bios.written.size(), 512u);
  EXPECT_EQ(bios.written[255], 0xF0);
  EXPECT_EQ(bios.written[256], 0x00);  // past the sector buffer: nothing of the caller's memory
  EXPECT_EQ(memory.buffer[0], 0x0F);
}

TEST(FormatTrack, TrackFiveGetsTheInterleavedAddressFieldsInOneCall) {
  AtariBios t;
  int16_t status = 0;
  FormatTrack(t.bios, status, 0, 5);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Ops(t.bios), std::vector<Op>{Op::kFormat});
  const TestBios::Call& call = t.bios.log[0];
  EXPECT_EQ(call.cylinder, 5);
  EXPECT_EQ(call.head, 0);
  // The interleave table has 19 entries, but the 0xFF end mark stops the loop and is not counted.
  EXPECT_EQ(call.count, 18);
  const std::vector<int> order = {6, 12, 18, 5, 11, 17, 4, 10, 16, 3, 9, 15, 2, 8, 14, 1, 7, 13};
  ASSERT_EQ(call.fields.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(call.fields[i].cylinder, 5);
    EXPECT_EQ(call.fields[i].head, 0);
    EXPECT_EQ(call.fields[i].record, order[i]);
    EXPECT_EQ(call.fields[i].size_code, 1);
  }
  // Every sector of the track now holds the table's fill byte as stored.
  SectorBuffer fill;
  // Compared without inversion: the format writes the fill byte straight from the table, and the
  // Atari patch leaves that byte alone.
  fill.fill(disk::kStandardParamTable[disk::kFormatFill]);
  for (int s = 1; s <= 18; ++s) EXPECT_EQ(t.bios.Stored(0, 5, s), fill) << s;
}

TEST(FormatTrack, FailureIsReportedWithoutRetryResetOrVerify) {
  AtariBios t;
  t.bios.WriteProtect(0);
  int16_t status = 0;
  FormatTrack(t.bios, status, 0, 0);
  EXPECT_EQ(status, disk::kWriteProtected);
  EXPECT_EQ(Ops(t.bios), std::vector<Op>{Op::kFormat});
}

TEST(PatchDiskParams, WritesTheAtariBytesAndRestoreGivesBytesZeroToNineBack) {
  TestBios bios({1, 2});
  disk::ParamTable before = disk::kStandardParamTable;
  before[10] = 0x5C;  // not saved, not touched
  bios.Params() = before;
  ParamSaveArea save{};
  PatchDiskParams(bios, 1, 2, 18, save);
  // Only the ten saved bytes are compared; they must be the values from before the patch, so the
  // save has to come first.
  EXPECT_TRUE(std::equal(save.begin(), save.end(), before.begin()));
  disk::ParamTable patched = before;
  patched[3] = 0x01;
  patched[4] = 18;
  patched[5] = 0x0B;
  patched[7] = 0x18;
  EXPECT_EQ(bios.Params(), patched);
  ASSERT_EQ(Ops(bios), (std::vector<Op>{Op::kSetDasd, Z}));
  EXPECT_EQ(bios.log[0].drive, 1);
  EXPECT_EQ(bios.log[0].value, 2);
  EXPECT_EQ(bios.log[1].params, patched);  // the reset comes after the table is written

  RestoreDiskParams(bios, 1, 2, save);
  EXPECT_EQ(bios.Params(), before);
  // The log was not cleared, so the restore's two calls follow the patch's two.
  ASSERT_EQ(Ops(bios), (std::vector<Op>{Op::kSetDasd, Z, Op::kSetDasd, Z}));
  EXPECT_EQ(bios.log[2].value, 2);
  // The table was already restored when this reset was issued, so the drive is reset under the
  // system's values.
  EXPECT_EQ(bios.log[3].params, before);
}

TEST(GetDriveParams, ReportsCountAndTypeAndLeavesStatusOnSuccess) {
  TestBios bios({1, 2});
  // The -1 values show that count and type are really stored, and the 7 shows that a successful
  // query does not write the status.
  int16_t count = -1, type = -1, status = 7;
  GetDriveParams(bios, 1, count, type, status);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(status, 7);
}

TEST(GetDriveParams, RejectedQueryStoresTheStatus) {
  TestBios bios({1});
  int16_t count = 0, type = 0, status = 0;
  GetDriveParams(bios, 1, count, type, status);  // no drive B:
  EXPECT_NE(status, 0);

  // Forces a failure on a drive that exists, so the exact code can be checked.
  bios.drive_params_status = 0x80;
  // Cleared again because the routine writes the status only on failure; otherwise the earlier
  // code could remain.
  status = 0;
  GetDriveParams(bios, 0, count, type, status);
  EXPECT_EQ(status, 0x80);
}

TEST(ResetDisk, ResetsTheDrive) {
  TestBios bios({1, 1});
  ResetDisk(bios, 1);
  ASSERT_EQ(Ops(bios), std::vector<Op>{Z});
  EXPECT_EQ(bios.log[0].drive, 1);
}

}  // namespace
}  // namespace varnok
