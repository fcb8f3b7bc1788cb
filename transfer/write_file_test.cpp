/*
 * Runs WriteFileToAtari from start to finish against a scripted console and a simulated disk, then
 * compares the screen rows, the order of sector transfers, the sector contents and the header.
 * Input has to be queued before the call, because the operation reads the file name, polls for
 * keys and waits at the summary within that one call. Data goes out from track 1, sector 1, in
 * 256-byte sectors; one more data sector follows the full ones even when no bytes remain, and the
 * header at track 0, sector 10 comes last. ESC or an unopenable file leads to the summary without
 * a header write, while an oversized file ends the program by exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "testing/transfer_test_support.h"
#include "transfer/transfer.h"

namespace varnok {
namespace {

using disk::TestBios;
using testing_support::Bytes;
using testing_support::Field;
using testing_support::RandomBytes;
using testing_support::ReferenceCrc;
using testing_support::StatusLine;
using Positions = std::vector<std::pair<int, int>>;

class WriteFileTest : public testing_support::TransferTest {
 protected:
  // Types the file name, lets the operation run and presses a key at the summary: the key
  // comes after the polls of the full sectors have found the keyboard empty.
  void Write(const std::string& path) {
    // Path and key are both queued before the call. The second argument of AddKey is the number of
    // polls that find no key first, one per full sector: 768 bytes give 3, so "x" is still there
    // for the summary. Without that delay the first full sector's poll would take it and the
    // summary would have no key.
    t.console.AddLine(path);
    t.console.AddKey("x", int(std::filesystem::file_size(path) / 256));
    WriteFileToAtari(t.p);
  }
  // The first 15 characters are two left-justified, blank-padded fields: the CRC in 6 and the byte
  // count in 9. For "abc" that is "38712 " followed by "3" and eight blanks.
  std::string HeaderStart() {
    SectorBuffer h = AtariSector(kHeaderTrack, kHeaderSector);
    return std::string(h.begin(), h.begin() + 15);
  }
  bool HeaderFillIsX() {
    SectorBuffer h = AtariSector(kHeaderTrack, kHeaderSector);
    for (int i = kFillField.offset; i < 256; ++i)
      if (h[i] != 'X') return false;
    return true;
  }
  // The range is half-open, so `to` is excluded: 3 to 256 gives 253 bytes.
  static Bytes SectorBytes(const SectorBuffer& s, int from, int to) {
    return Bytes(s.begin() + from, s.begin() + to);
  }
};

TEST_F(WriteFileTest, EmptyFile) {
  std::string path = MakeFile("empty", {});
  Write(path);

  EXPECT_EQ(t.Row(1), "Enter filespec to write.");
  EXPECT_EQ(t.Row(2), "? " + path);
  EXPECT_EQ(t.Row(3), "File size =  0");
  EXPECT_EQ(t.Row(4), "This goes to track  1  plus  0  sectors.");
  EXPECT_EQ(t.Row(5), "");
  EXPECT_EQ(t.Row(6), "There were  0  errors.");
  EXPECT_EQ(t.Row(7), "CRC16 =  0  byte count =  0");
  EXPECT_EQ(t.Row(8), "Hit a key to continue.");
  EXPECT_EQ(t.Row(10), "");  // no status line without a full sector

  EXPECT_EQ(Transfers(TestBios::Op::kWrite), (Positions{{1, 1}, {0, 10}}));
  // With no bytes to send, the extra data sector is still written, and it holds 256 zeros because
  // nothing has filled the buffer.
  EXPECT_EQ(AtariSector(1, 1), SectorBuffer{});
  EXPECT_EQ(HeaderStart(), "0     0        ");
  EXPECT_TRUE(HeaderFillIsX());
  EXPECT_TRUE(t.p.AtariMode);
  // An empty console shows that the path and the key were both used, so the operation did wait at
  // the summary.
  EXPECT_TRUE(t.console.Empty());
}

TEST_F(WriteFileTest, ThreeBytesAbc) {
  std::string path = MakeFile("abc", {'a', 'b', 'c'});
  Write(path);

  EXPECT_EQ(t.Row(3), "File size =  3");
  EXPECT_EQ(t.Row(4), "This goes to track  1  plus  0  sectors.");
  EXPECT_EQ(t.Row(7), "CRC16 =  38712  byte count =  3");
  EXPECT_EQ(HeaderStart(), "38712 3        ");
  SectorBuffer data = AtariSector(1, 1);
  EXPECT_EQ(SectorBytes(data, 0, 3), (Bytes{'a', 'b', 'c'}));
  // The bytes after the data are zero because no full sector has gone through the buffer before
  // this remainder.
  EXPECT_EQ(SectorBytes(data, 3, 256), Bytes(253, 0));
  EXPECT_EQ(t.p.CrcText.str(), "38712 ");
  EXPECT_EQ(t.p.CountText.str(), "3        ");
}

TEST_F(WriteFileTest, HundredBytesFillTheRestOfTheSectorWithZeroBytes) {
  Bytes bytes = RandomBytes(100, 1);
  Write(MakeFile("f100", bytes));

  EXPECT_EQ(t.Row(10), "");
  SectorBuffer data = AtariSector(1, 1);
  EXPECT_EQ(SectorBytes(data, 0, 100), bytes);
  EXPECT_EQ(SectorBytes(data, 100, 256), Bytes(156, 0));
  EXPECT_EQ(Transfers(TestBios::Op::kWrite), (Positions{{1, 1}, {0, 10}}));
}

// 256 bytes are one full sector with a remainder of 0. The extra sector is written all the same,
// and as no new bytes overwrite the buffer, sector 2 repeats sector 1.
TEST_F(WriteFileTest, ExactlyOneSectorIsWrittenTwice) {
  Bytes bytes = RandomBytes(256, 2);
  Write(MakeFile("f256", bytes));

  EXPECT_EQ(t.Row(4), "This goes to track  1  plus  1  sectors.");
  EXPECT_EQ(t.Row(10), StatusLine(1, 1, 0));
  EXPECT_EQ(t.Row(11), "");
  EXPECT_EQ(t.Row(12), "There were  0  errors.");
  EXPECT_EQ(t.Row(13), "CRC16 = " + Field(ReferenceCrc(bytes)) + " byte count =  256");
  EXPECT_EQ(t.Row(14), "Hit a key to continue.");
  EXPECT_EQ(Transfers(TestBios::Op::kWrite), (Positions{{1, 1}, {1, 2}, {0, 10}}));
  EXPECT_EQ(SectorBytes(AtariSector(1, 1), 0, 256), bytes);
  EXPECT_EQ(SectorBytes(AtariSector(1, 2), 0, 256), bytes);
  // A 16-bit CRC has at most five digits, so six blanks cut back to 6 characters reproduce the
  // padded field for a CRC of any length.
  EXPECT_EQ(HeaderStart(),
            (DecimalText(ReferenceCrc(bytes)) + "      ").substr(0, 6) + "256      ");
}

// 300 bytes leave 44 after the first sector. They replace only the first 44 bytes of the buffer,
// so bytes 44 to 255 of sector 2 still hold what sector 1 had there. The CRC and the count cover
// the 300 file bytes and not this leftover tail.
TEST_F(WriteFileTest, ThreeHundredBytesKeepTheFirstSectorsTailAfterTheRemainder) {
  Bytes bytes = RandomBytes(300, 3);
  Write(MakeFile("f300", bytes));

  SectorBuffer second = AtariSector(1, 2);
  EXPECT_EQ(SectorBytes(second, 0, 44), Bytes(bytes.begin() + 256, bytes.end()));
  EXPECT_EQ(SectorBytes(second, 44, 256), Bytes(bytes.begin() + 44, bytes.begin() + 256));
  EXPECT_EQ(t.Row(10), StatusLine(1, 1, 0));
  EXPECT_EQ(t.Row(13), "CRC16 = " + Field(ReferenceCrc(bytes)) + " byte count =  300");
}

TEST_F(WriteFileTest, TheLargestFileEndsInTrack38Sector18) {
  Bytes bytes = RandomBytes(kMaxFileBytes, 4);
  Write(MakeFile("max", bytes));

  EXPECT_EQ(t.Row(3), "File size =  175000");
  EXPECT_EQ(t.Row(4), "This goes to track  38  plus  17  sectors.");
  EXPECT_EQ(t.Row(10), StatusLine(38, 17, 0));
  Positions writes = Transfers(TestBios::Op::kWrite);
  // 175000 bytes are 683 full sectors and 152 bytes over. The 683 sectors fill 37 tracks of 18
  // plus 17 sectors of track 38, the remainder takes sector 18, and the header makes 685 writes.
  ASSERT_EQ(writes.size(), 685u);
  EXPECT_EQ(writes[683], (std::pair{38, 18}));
  EXPECT_EQ(writes[684], (std::pair{0, 10}));
  for (auto [track, sector] : writes) EXPECT_LT(track, 39);
  SectorBuffer last = AtariSector(38, 18);
  EXPECT_EQ(SectorBytes(last, 0, 152), Bytes(bytes.end() - 152, bytes.end()));
  EXPECT_EQ(HeaderStart().substr(6), "175000   ");
  EXPECT_TRUE(AtariModeOnlyAroundEachSector());
}

// One byte over the limit is refused after the size is shown but before any sector is written. No
// key is queued, since the exception leaves the operation before the summary could wait for one.
TEST_F(WriteFileTest, AFileTooBigEndsTheProgramWithNothingWritten) {
  std::string path = MakeFile("big", RandomBytes(kMaxFileBytes + 1, 5));
  t.console.AddLine(path);
  try {
    WriteFileToAtari(t.p);
    ADD_FAILURE() << "the program did not end";
  } catch (const rt::ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
    EXPECT_NE(end.message.find("too big"), std::string::npos) << end.message;
  }
  EXPECT_EQ(t.Row(3), "File size =  175001");
  EXPECT_EQ(t.Row(4), "This file is too big");
  EXPECT_TRUE(Transfers(TestBios::Op::kWrite).empty());
  EXPECT_FALSE(t.p.AtariMode);
}

TEST_F(WriteFileTest, AMissingFileGoesThroughTheTrapToTheSummary) {
  std::string path = Path("missing.bin");
  t.console.AddLine(path);
  // The trap reads a whole line, so it needs a line of its own ahead of the summary's key.
  t.console.AddLine("");  // the trap's "Hit ENTER"
  t.console.AddKey("x");
  WriteFileToAtari(t.p);

  EXPECT_EQ(t.Row(1), "Enter filespec to write.");
  EXPECT_EQ(t.Row(2), "? " + path);
  EXPECT_EQ(t.Row(3), "Error # 53");
  EXPECT_EQ(t.Row(4), "Error Device # 0");
  EXPECT_EQ(t.Row(5), "Error String =");
  EXPECT_EQ(t.Row(6), "File " + path + " not found.");
  EXPECT_EQ(t.Row(7), "Need MD1.DAT, MD2.DAT and SP.DAT to write DOS to disk.");
  EXPECT_EQ(t.Row(8), "Hit ENTER");
  EXPECT_EQ(t.Row(9), "?");
  EXPECT_EQ(t.Row(10), "");
  EXPECT_EQ(t.Row(11), "There were  0  errors.");
  EXPECT_EQ(t.Row(12), "CRC16 =  0  byte count =  0");
  EXPECT_EQ(t.Row(13), "Hit a key to continue.");
  EXPECT_TRUE(Transfers(TestBios::Op::kWrite).empty());
  EXPECT_EQ(t.p.DiskStatus, -1);
  EXPECT_TRUE(t.p.AtariMode);
  EXPECT_TRUE(t.console.Empty());
}

// Names that open no file: the trap reports the failure once and the summary follows.
class UnopenableInputTest : public WriteFileTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(UnopenableInputTest, GoesThroughTheTrapOnce) {
  std::filesystem::create_directory(Path("adir"));
  std::string name = GetParam();
  // The empty name is typed as it is, without going through Path, so that the prompt really
  // receives an empty line.
  t.console.AddLine(name.empty() ? "" : Path(name));
  t.console.AddLine("");
  t.console.AddKey("x");
  WriteFileToAtari(t.p);

  EXPECT_EQ(t.Row(3).substr(0, 7), "Error #");
  // This report is two rows shorter than the one for a missing file, which has "Hit ENTER" on row
  // 8; the summary therefore starts on row 9 instead of 11.
  EXPECT_EQ(t.Row(6), "Hit ENTER");
  EXPECT_EQ(t.Row(9), "There were  0  errors.");
  EXPECT_EQ(t.Row(10), "CRC16 =  0  byte count =  0");
  EXPECT_TRUE(Transfers(TestBios::Op::kWrite).empty());
  EXPECT_TRUE(t.console.Empty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnopenableInputTest, ::testing::Values("", "adir"),
                         [](const auto& param_info) {
                           // The first character tells the cases apart: it is the terminating zero
                           // for "". The name itself can't serve as the suffix, because googletest
                           // doesn't accept an empty one.
                           return std::string(*param_info.param ? "Directory" : "Empty");
                         });

TEST_F(WriteFileTest, EscBeforeTheFirstFullSectorWritesNothing) {
  std::string path = MakeFile("f512", RandomBytes(512, 6));
  t.console.AddLine(path);
  // With no delay given, ESC is ready at the first full sector's poll. That poll comes before the
  // write, so neither data nor header reaches the disk, and the CRC and count stay 0.
  t.console.AddKey(rt::kEscKey);
  t.console.AddKey("x");
  WriteFileToAtari(t.p);

  EXPECT_TRUE(Transfers(TestBios::Op::kWrite).empty());
  EXPECT_EQ(t.Row(10), "");
  EXPECT_EQ(t.Row(5), "");
  EXPECT_EQ(t.Row(6), "There were  0  errors.");
  EXPECT_EQ(t.Row(7), "CRC16 =  0  byte count =  0");
  EXPECT_TRUE(t.p.AtariMode);
}

TEST_F(WriteFileTest, EscAfterOneSectorLeavesTheHeaderAsItWas) {
  Bytes bytes = RandomBytes(1024, 7);
  std::string path = MakeFile("f1024", bytes);
  // Known header values make it visible that a stopped write leaves the old header in place,
  // although sector 1 has already been replaced.
  PutHeader("11111", "22222");
  t.console.AddLine(path);
  t.console.AddKey(rt::kEscKey, 1);  // the first full sector finds the keyboard empty
  t.console.AddKey("x");
  WriteFileToAtari(t.p);

  EXPECT_EQ(Transfers(TestBios::Op::kWrite), (Positions{{1, 1}}));
  EXPECT_EQ(t.Row(10), StatusLine(1, 1, 0));
  Bytes first(bytes.begin(), bytes.begin() + 256);
  // The summary covers just the 256 bytes written before ESC, not the 1024 bytes of the file.
  EXPECT_EQ(t.Row(13), "CRC16 = " + Field(ReferenceCrc(first)) + " byte count =  256");
  EXPECT_EQ(HeaderStart(), "11111 22222    ");
}

TEST_F(WriteFileTest, OtherKeysAreThrownAwayAndFilesWithNoFullSectorIgnoreTheKeyboard) {
  // A full sector: "a" is taken by its poll and the write goes on; "x" ends the summary.
  std::string path = MakeFile("f256", RandomBytes(256, 8));
  t.console.AddLine(path);
  t.console.AddKey("a");
  t.console.AddKey("x");
  WriteFileToAtari(t.p);
  // The three writes are the full sector, the extra data sector and the header; a poll that
  // stopped on any key would have left none.
  EXPECT_EQ(Transfers(TestBios::Op::kWrite).size(), 3u);
  EXPECT_TRUE(t.console.Empty());

  // No full sector: an ESC waiting is only taken by the summary's key wait.
  t.StartAsMenuDoes();
  t.console.AddLine(MakeFile("f10", RandomBytes(10, 9)));
  t.console.AddKey(rt::kEscKey);
  WriteFileToAtari(t.p);
  EXPECT_EQ(Transfers(TestBios::Op::kWrite), (Positions{{1, 1}, {0, 10}}));
  EXPECT_TRUE(t.console.Empty());
}

struct WriteFailureCase {
  const char* name;
  int track, sector;  // the sector whose writes all fail (write protect, status 3)
  bool shown;         // full sectors show the failure on the line after the status line
  int summary_row;    // where "There were  1  errors." lands
};

class WriteFailureTest : public WriteFileTest,
                         public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailureTest, IsCountedAndTheWriteGoesOn) {
  const WriteFailureCase& c = GetParam();
  Bytes bytes = RandomBytes(768, 10);
  // The failure is set up before the write starts. 768 bytes make three full sectors, so sector 4
  // of track 1 is the extra data sector.
  t.bios.FailSector(TestBios::Op::kWrite, 0, c.track, c.sector, disk::kWriteProtected);
  Write(MakeFile("f768", bytes));

  // The expected line has 1 in its first 14 columns and the status 3 after them. Field puts a
  // blank on both sides of a number, and substr drops the last one because screen rows are
  // compared without trailing blanks.
  std::string error_line = Field(1);
  error_line.resize(14, ' ');
  error_line += Field(3).substr(0, 2);
  EXPECT_EQ(t.Row(11), c.shown ? error_line : "");
  EXPECT_EQ(t.Row(c.summary_row), "There were  1  errors.");
  EXPECT_EQ(t.Row(c.summary_row + 1),
            "CRC16 = " + Field(ReferenceCrc(bytes)) + " byte count =  768");
  // Each full sector redraws row 10, so a failure at sector 2 is replaced by sector 3's status 0.
  // Only a failure at sector 3 leaves its 3 there.
  EXPECT_EQ(t.Row(10), StatusLine(1, 3, c.track == 1 && c.sector == 3 ? 3 : 0));
  // Every sector was still tried, the header last.
  Positions writes = Transfers(TestBios::Op::kWrite);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), (std::pair{0, 10}));
  // The failing sector adds one to the count, even though all writes to it fail.
  EXPECT_EQ(t.p.ErrorCount, 1);
}

// Normally the status is on row 10, a blank line follows and the summary starts on row 12. A
// failure at sector 2 doesn't move it, because sector 3 goes back to row 10. After a failure at
// sector 3 nothing goes back, so the error line on row 11 pushes the summary to 13.
INSTANTIATE_TEST_SUITE_P(Sectors, WriteFailureTest,
                         ::testing::Values(WriteFailureCase{"SecondFullSector", 1, 2, true, 12},
                                           WriteFailureCase{"LastFullSector", 1, 3, true, 13},
                                           WriteFailureCase{"SectorAfterTheData", 1, 4, false, 12},
                                           WriteFailureCase{"Header", 0, 10, false, 12}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(WriteFileTest, AtariModeIsOnOnlyAroundEachSectorWrite) {
  // 5000 bytes give 19 full sectors and 136 bytes over, so the run passes from track 1 into track
  // 2 and includes a remainder and the header.
  Write(MakeFile("f5000", RandomBytes(5000, 11)));
  EXPECT_TRUE(AtariModeOnlyAroundEachSector());
  EXPECT_TRUE(t.p.AtariMode);
}

}  // namespace
}  // namespace varnok
