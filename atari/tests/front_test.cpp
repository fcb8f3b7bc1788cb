// ATXFER's interactive front (main.c) run on the host: behind cc65's conio a 40x24 screen and
// a scripted keyboard, behind the drive and DOS layer transfers that report what a test
// chooses, or the core's own read over a data disk in memory into a host file. It shows what the
// user sees at each question and after each kind of ending, that ESC and bad answers touch no disk,
// and that no text runs past its 40-column row (the rows are also the size of the buffer the texts
// are formatted into).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "atari_io.h"
#include "conio.h"

extern "C" int AtxferMain(void);

namespace {

constexpr int kCols = 40;
constexpr int kRows = 24;
constexpr int kPause = -1;  // the user waits: no key is ready until the program asks for one
constexpr char kEnter = static_cast<char>(0x9B);
constexpr char kEsc = 0x1B;
constexpr char kDel = 0x7E;

using Rows = std::array<std::string, kRows>;

struct Screen {
  Rows rows;
  int x = 0;
  int y = 0;
  std::vector<std::string> overflows;  // rows whose text ran past column 40
  std::vector<Rows> at_key;            // the screen each time the program waited for a key
  std::deque<int> keys;
  bool ran_dry = false;

  void Clear() {
    for (auto& r : rows) r.assign(kCols, ' ');
    x = y = 0;
  }
};
Screen screen;

// A data disk in memory for a transfer through the real core, into host files: the sectors by
// Atari number (a missing one reads as zero bytes), each read logged, and a key the user
// presses while a given sector is read.
struct MemoryDisk {
  std::map<unsigned, std::vector<unsigned char>> sectors;
  std::vector<unsigned> reads;
  unsigned key_during = 0;  // the sector; 0 for none
  int key = 0;
};

// What the drive and DOS layer was asked, and what it answers.
struct FakeTransfer {
  int calls = 0;
  bool writing = false;
  unsigned drive = 0;
  std::string name;
  // The answer: the header and plan shown before the data sectors, then `sectors` data
  // sectors (status from `statuses`, 0 past its end), then `result`.
  bool planned = true;
  AxHeader header{};
  unsigned long bytes = 0;
  unsigned sectors = 0;
  std::vector<unsigned char> statuses;
  AxResult result{};
  // When set, the real core does the transfer over it instead, the Atari file DN:NAME being
  // the file NAME in `dir`.
  MemoryDisk* disk = nullptr;
  std::string dir;
};
FakeTransfer transfer;
AxWork work;

unsigned char MemoryRead(void* context, unsigned sector, unsigned char* buffer);

void RunOnMemoryDisk(bool writing, const char* file_name, const AxHooks* hooks, AxResult* result) {
  const AxDisk disk{transfer.disk, MemoryRead, nullptr, nullptr};
  const std::string name = file_name;
  const std::string path = transfer.dir + "/" + name.substr(name.find(':') + 1);
  ASSERT_FALSE(writing) << "the memory disk only reads";
  AxReadDataDisk(&work, &disk, path.c_str(), hooks, result);
}

void Run(bool writing, unsigned char drive, const char* file_name, const AxHooks* hooks,
         AxResult* result) {
  ++transfer.calls;
  transfer.writing = writing;
  transfer.drive = drive;
  transfer.name = file_name;
  if (transfer.disk != nullptr) {
    RunOnMemoryDisk(writing, file_name, hooks, result);
    return;
  }
  if (transfer.planned && hooks->planned != nullptr) {
    AxPlan plan;
    AxPlanFile(transfer.bytes, &plan);
    hooks->planned(hooks->context, writing ? nullptr : &transfer.header, &plan);
  }
  for (unsigned k = 0; k < transfer.sectors; ++k) {
    if (hooks->break_requested != nullptr && hooks->break_requested(hooks->context)) {
      *result = transfer.result;
      result->outcome = AX_BROKEN_OFF;
      result->sectors_written = k;
      result->bytes = 256ul * k;
      return;
    }
    const unsigned char status = k < transfer.statuses.size() ? transfer.statuses[k] : 0;
    hooks->sector_done(hooks->context, k, AxDataSector(k), status);
  }
  *result = transfer.result;
}

}  // namespace

// cc65's conio over the screen above. Like cc65's, the cursor goes on to the next row after
// the 40th column; a character written there belongs to a text too long for its row.
extern "C" {
void clrscr(void) { screen.Clear(); }
unsigned char kbhit(void) { return !screen.keys.empty() && screen.keys.front() != kPause; }
void gotox(unsigned char x) { screen.x = x; }
void gotoxy(unsigned char x, unsigned char y) {
  screen.x = x;
  screen.y = y;
}
unsigned char wherex(void) { return static_cast<unsigned char>(screen.x); }
void cputc(char c) {
  if (screen.x >= kCols) {
    screen.overflows.push_back("row " + std::to_string(screen.y) + ": " + screen.rows[screen.y] +
                               "...");
    screen.x = 0;
    screen.y = (screen.y + 1) % kRows;
  }
  screen.rows[screen.y][screen.x++] = c;
}
void cputs(const char* s) {
  while (*s != '\0') cputc(*s++);
}
char cgetc(void) {
  screen.at_key.push_back(screen.rows);
  while (!screen.keys.empty() && screen.keys.front() == kPause) screen.keys.pop_front();
  if (screen.keys.empty()) {
    screen.ran_dry = true;
    return kEsc;  // every question ends at ESC, so the program comes to its end
  }
  const char c = static_cast<char>(screen.keys.front());
  screen.keys.pop_front();
  return c;
}
unsigned char cursor(unsigned char onoff) { return onoff; }
void cclearxy(unsigned char x, unsigned char y, unsigned char length) {
  gotoxy(x, y);
  while (length-- > 0) cputc(' ');
}

}  // extern "C"

namespace {
unsigned char MemoryRead(void* context, unsigned sector, unsigned char* buffer) {
  MemoryDisk& d = *static_cast<MemoryDisk*>(context);
  d.reads.push_back(sector);
  const auto found = d.sectors.find(sector);
  std::fill(buffer, buffer + AX_SECTOR_BYTES, 0);
  if (found != d.sectors.end()) std::copy(found->second.begin(), found->second.end(), buffer);
  if (sector == d.key_during) screen.keys.push_front(d.key);
  return 0;
}
}  // namespace

extern "C" {
void AtariReadDataDisk(unsigned char drive, const char* file_name, const AxHooks* hooks,
                       AxResult* result) {
  Run(false, drive, file_name, hooks, result);
}
void AtariWriteDataDisk(unsigned char drive, const char* file_name, const AxHooks* hooks,
                        AxResult* result) {
  Run(true, drive, file_name, hooks, result);
}
}

namespace {

// Keys: text typed as it stands, kEnter, kEsc, kDel, kPause.
struct Keys {
  std::deque<int> keys;
  Keys& Type(const std::string& text) {
    for (char c : text) keys.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  Keys& Key(char c) {
    keys.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  Keys& Pause() {
    keys.push_back(kPause);
    return *this;
  }
};

class AtxferFront : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = Screen{};
    screen.Clear();
    transfer = FakeTransfer{};
  }

  // Runs the program with `keys`; it must end with status 0 having used them all.
  void RunWith(const Keys& keys) {
    screen.keys = keys.keys;
    EXPECT_EQ(AtxferMain(), 0);
    EXPECT_FALSE(screen.ran_dry) << "the program asked for more keys than the test gave";
    EXPECT_TRUE(screen.overflows.empty()) << Overflows();
  }

  // One transfer: the default drive D2:, the direction, the file GAME; after the transfer
  // the user leaves with ESC.
  void OneTransfer(char direction) {
    RunWith(Keys().Key(kEnter).Key(direction).Type("GAME").Key(kEnter).Pause().Key(kEsc));
    EXPECT_EQ(transfer.calls, 1);
    EXPECT_EQ(transfer.drive, 2u);
    EXPECT_EQ(transfer.name, "D1:GAME");
  }

  static std::string Overflows() {
    std::string text;
    for (const auto& o : screen.overflows) text += "\n  " + o;
    return text;
  }

  // The screen when the program asked whether to go on: the end of the last transfer.
  static Rows Ending() {
    for (auto it = screen.at_key.rbegin(); it != screen.at_key.rend(); ++it) {
      if (Row(*it, 23) == "RETURN: another transfer  ESC: leave") return *it;
    }
    ADD_FAILURE() << "the program never asked for another transfer";
    return Rows{};
  }

  static std::string Row(const Rows& rows, int row) {
    const std::string& r = rows.at(row);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }

  // Whether `text` stood on `row` at any of the program's key waits.
  static bool EverShown(int row, const std::string& text) {
    for (const Rows& rows : screen.at_key) {
      if (Row(rows, row) == text) return true;
    }
    return false;
  }
};

AxResult Done(unsigned crc, unsigned long bytes, AxHeader header) {
  AxResult r{};
  r.outcome = AX_DONE;
  r.crc = crc;
  r.bytes = bytes;
  r.header = header;
  r.header_read_back = 1;
  r.file_closed = 1;
  return r;
}

AxResult Ended(AxOutcome outcome, unsigned char code) {
  AxResult r{};
  r.outcome = outcome;
  r.code = code;
  return r;
}

constexpr long kLowest = -2147483647L - 1;
constexpr long kHighest = 2147483647L;

struct EndingCase {
  const char* what;
  char direction;
  AxResult result;
  std::vector<std::pair<int, std::string>> rows;  // row, text
  AxHeader header = {};                           // what a read's header says
  unsigned long bytes = 0;                        // the plan's length
};

TEST_F(AtxferFront, EveryEndingSaysWhatHappenedWithinItsRows) {
  AxResult header_failed = Done(38712, 3, {kLowest, kHighest});
  header_failed.header_status = 144;
  AxResult no_read_back = Done(38712, 3, {});
  no_read_back.header_read_back = 0;
  AxResult odd_count = Ended(AX_COUNT_OUT_OF_RANGE, 0);
  odd_count.header = {1, kLowest};
  AxResult high_count = Ended(AX_COUNT_OUT_OF_RANGE, 0);
  high_count.header = {1, kHighest};
  AxResult read_failed = Ended(AX_FILE_WRITE_FAILED, 162);
  read_failed.bytes = 159643;
  read_failed.file_closed = 1;
  AxResult close_failed = Ended(AX_FILE_WRITE_FAILED, 162);
  close_failed.bytes = 175000;
  AxResult broken_close_failed = Ended(AX_BROKEN_OFF, 162);
  broken_close_failed.bytes = 174848;
  AxResult errors = Done(38712, 3, {38712, 3});
  errors.errors = 2;

  const EndingCase cases[] = {
      {"a sound read",
       'r',
       Done(38712, 3, {38712, 3}),
       {{10, "crc16 = 38712  # of bytes = 3"},
        {11, "Read to track 1 sector # 0"},
        {16, "There were 0 errors."},
        {17, "crc16  38712   should be 38712"},
        {18, "bytes      3   should be 3"},
        {19, "They agree."}},
       {38712, 3},
       3},
      {"a read with failed sectors",
       'r',
       errors,
       {{16, "There were 2 errors."}, {19, "They DIFFER: the copy is not sound."}},
       {38712, 3},
       3},
      {"a read of a header with the widest CRC",
       'r',
       Done(0, 175000, {kLowest, 175000}),
       {{10, "crc16 = -2147483648  # of bytes = 175000"},
        {11, "Read to track 38 sector # 17"},
        {17, "crc16      0   should be -2147483648"},
        {19, "They DIFFER: the copy is not sound."}},
       {kLowest, 175000},
       175000},
      {"a sound write",
       'w',
       Done(38712, 3, {38712, 3}),
       {{10, "File size = 3"},
        {11, "This goes to track 1 plus 0 sectors."},
        {17, "CRC16 = 38712  byte count = 3"},
        {18, "Header reads crc16 38712, 3 bytes"},
        {19, "They agree."}},
       {},
       3},
      {"a write whose header failed over an odd old one",
       'w',
       header_failed,
       {{19, "They DIFFER: the copy is not sound."},
        {20, "The header sector was not written:"},
        {21, "Error 144: write-protected/bad sector"},
        {22, "the PC will not find this file."}},
       {},
       3},
      {"a write whose header does not read back",
       'w',
       no_read_back,
       {{18, "The header does not read back."}},
       {},
       3},
      {"a drive that does not answer",
       'r',
       Ended(AX_DISK_NOT_READY, 138),
       {{20, "The data disk's drive does not answer."},
        {21, "Error 138: device timeout"},
        {22, "Nothing was read or written."}}},
      {"no double-density disk",
       'w',
       Ended(AX_NOT_DOUBLE_DENSITY, 0),
       {{20, "No double-density disk in the drive."}, {22, "Nothing was read or written."}}},
      {"a write-protected disk",
       'w',
       Ended(AX_WRITE_PROTECTED, 144),
       {{20, "The data disk is write-protected."}, {22, "Nothing was written."}}},
      {"a header that cannot be read",
       'r',
       Ended(AX_HEADER_UNREADABLE, 144),
       {{20, "The header sector cannot be read."}, {22, "No file was created."}}},
      {"a header count far below 0", 'r', odd_count, {{22, "No file was created."}}},
      {"a header count far above 175000", 'r', high_count, {{22, "No file was created."}}},
      {"no such Atari file",
       'w',
       Ended(AX_FILE_NOT_OPENED, 170),
       {{20, "The Atari file cannot be opened."},
        {21, "Error 170: file not found"},
        {22, "Nothing was written."}}},
      {"an Atari file that cannot be created",
       'r',
       Ended(AX_FILE_NOT_OPENED, 165),
       {{20, "The Atari file cannot be created."},
        {21, "Error 165: bad file name"},
        {22, "The data disk was only read."}}},
      {"a file too big",
       'w',
       Ended(AX_FILE_TOO_BIG, 0),
       {{20, "This file is too big"}, {22, "(over 175000 bytes). Nothing written."}}},
      {"an Atari file that breaks off while read",
       'w',
       Ended(AX_FILE_READ_FAILED, 163),
       {{20, "Reading the Atari file failed."}, {22, "The data disk keeps its old header."}}},
      {"a full Atari disk",
       'r',
       read_failed,
       {{20, "Writing the Atari file failed."},
        {21, "Error 162: disk full"},
        {22, "It holds the first 159643 bytes only."}}},
      {"a full Atari disk whose file then failed to close",
       'r',
       close_failed,
       {{20, "Writing the Atari file failed."},
        {21, "Error 162: disk full"},
        {22, "It holds at most the first 175000 bytes."}}},
      {"a read broken off whose file failed to close",
       'r',
       broken_close_failed,
       {{20, "Broken off."},
        {21, "Error 162: disk full"},
        {22, "It holds at most the first 174848 bytes."}}},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    transfer.result = c.result;
    transfer.header = c.header;
    transfer.bytes = c.bytes;
    transfer.planned = c.result.outcome == AX_DONE;
    OneTransfer(c.direction);
    EXPECT_EQ(transfer.writing, c.direction == 'w');
    const Rows ending = Ending();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(ending, row), text) << "row " << row;
  }
}

TEST_F(AtxferFront, AHeaderCountThatNoTransferWritesIsShownWhole) {
  for (long count : {kLowest, kHighest, 175001L}) {
    SCOPED_TRACE(count);
    SetUp();
    transfer.result = Ended(AX_COUNT_OUT_OF_RANGE, 0);
    transfer.result.header = {1, count};
    transfer.planned = false;
    OneTransfer('r');
    const Rows ending = Ending();
    EXPECT_EQ(Row(ending, 20), "The header holds no transfer: its byte");
    EXPECT_EQ(Row(ending, 21), "count " + std::to_string(count) + " is not 0 to 175000.");
  }
}

TEST_F(AtxferFront, AWriteWhoseHeaderReadsBackOtherwiseSaysSo) {
  AxResult r = Done(38712, 3, {kLowest, kHighest});
  r.header_status = 144;
  transfer.result = r;
  transfer.bytes = 3;
  OneTransfer('w');
  EXPECT_EQ(Row(Ending(), 18), "Header reads back as no transfer.");
}

TEST_F(AtxferFront, EscAtEachQuestionTouchesNoDisk) {
  const Keys cases[] = {
      Keys().Key(kEsc),                                   // at the drive
      Keys().Type("3").Key(kEsc),                         // in the middle of the drive
      Keys().Key(kEnter).Key(kEsc),                       // at the direction
      Keys().Key(kEnter).Key('x').Key(kEsc),              // after a key that is no direction
      Keys().Key(kEnter).Key('w').Type("GAM").Key(kEsc),  // in the middle of the file name
  };
  for (const Keys& keys : cases) {
    SetUp();
    Keys then = keys;
    then.Key(kEsc);  // leave at the question that follows
    RunWith(then);
    EXPECT_EQ(transfer.calls, 0);
    EXPECT_EQ(Row(Ending(), 20), "Cancelled: nothing read or written.");
  }
}

TEST_F(AtxferFront, BadAnswersAreAskedAgainAndTheNameGoesToD1) {
  RunWith(Keys()
              .Type("7")
              .Key(kEnter)  // no such drive
              .Type("d3:")
              .Key(kEnter)
              .Key('x')  // no direction: ignored
              .Key('W')
              .Type("   ")
              .Key(kEnter)  // no name
              .Type("D3:DATA")
              .Key(kEnter)  // on the data disk
              .Type("gx")
              .Key(kDel)
              .Type("ame.com")
              .Key(kEnter)
              .Pause()
              .Key(kEsc));
  EXPECT_TRUE(EverShown(20, "Type a drive 1 to 4, or RETURN for D2:"));
  EXPECT_TRUE(EverShown(20, "Type a file name such as D1:GAME.COM"));
  EXPECT_TRUE(EverShown(20, "The file cannot be on the data disk."));
  EXPECT_TRUE(EverShown(2, "Data disk drive (D1:-D4:) [D2:] ? d3:"));
  EXPECT_TRUE(EverShown(6, "Direction (R/W) ? W"));
  EXPECT_TRUE(EverShown(8, "File to write ? game.com"));
  ASSERT_EQ(transfer.calls, 1);
  EXPECT_TRUE(transfer.writing);
  EXPECT_EQ(transfer.drive, 3u);
  EXPECT_EQ(transfer.name, "D1:GAME.COM");
}

TEST_F(AtxferFront, EscDuringATransferBreaksItOffAndOtherKeysAreThrownAway) {
  transfer.bytes = 5 * 256;
  transfer.header = {1, 5 * 256};
  transfer.sectors = 5;
  transfer.result = Done(1, 5 * 256, transfer.header);
  // 'q' is thrown away before data sector 0, ESC breaks off before data sector 1.
  RunWith(
      Keys().Key(kEnter).Key('r').Type("GAME").Key(kEnter).Key('q').Key(kEsc).Pause().Key(kEsc));
  const Rows ending = Ending();
  EXPECT_EQ(Row(ending, 13), "Track =  1  Sector =  1  OK");
  EXPECT_EQ(Row(ending, 20), "Broken off.");
  EXPECT_EQ(Row(ending, 22), "The file holds the first 256 bytes.");

  SetUp();
  transfer.bytes = 5 * 256;
  transfer.sectors = 5;
  transfer.result = Done(1, 5 * 256, {});
  RunWith(Keys().Key(kEnter).Key('w').Type("GAME").Key(kEnter).Key(kEsc).Pause().Key(kEsc));
  EXPECT_EQ(Row(Ending(), 20), "Broken off after 0 data sectors.");
  EXPECT_EQ(Row(Ending(), 22), "The data disk keeps its old header.");
}

TEST_F(AtxferFront, FailedSectorsAreShownAndCounted) {
  transfer.bytes = 20 * 256;
  transfer.header = {1, 20 * 256};
  transfer.sectors = 20;
  transfer.statuses = {0, 138, 0, 144};
  AxResult r = Done(1, 20 * 256, transfer.header);
  r.errors = 2;
  transfer.result = r;
  OneTransfer('r');
  const Rows ending = Ending();
  EXPECT_EQ(Row(ending, 13), "Track =  2  Sector =  2  OK");  // data sector 19
  EXPECT_EQ(Row(ending, 14), "Errors so far: 2");
  EXPECT_EQ(Row(ending, 15), "Last: 144 write-protected/bad sector");
  EXPECT_TRUE(EverShown(0, "ATXFER  data disk <-> Atari file"));
}

TEST_F(AtxferFront, ReturnAfterATransferAsksAgainFromTheStart) {
  transfer.result = Done(0, 0, {0, 0});
  RunWith(Keys()
              .Key(kEnter)
              .Key('r')
              .Type("ONE")
              .Key(kEnter)
              .Pause()
              .Key(kEnter)
              .Type("4")
              .Key(kEnter)
              .Key('r')
              .Type("D2:TWO")
              .Key(kEnter)
              .Pause()
              .Key(kEsc));
  EXPECT_EQ(transfer.calls, 2);
  EXPECT_EQ(transfer.drive, 4u);
  EXPECT_EQ(transfer.name, "D2:TWO");
}

// A data disk in memory holding `size` bytes of a pattern, header and all.
MemoryDisk DataDiskWith(unsigned long size, std::vector<unsigned char>* bytes) {
  MemoryDisk disk;
  bytes->resize(size);
  for (unsigned long i = 0; i < size; ++i)
    (*bytes)[i] = static_cast<unsigned char>(i * 7 + i / 256);
  for (unsigned long at = 0; at < size; at += AX_SECTOR_BYTES) {
    const auto from = bytes->begin() + static_cast<long>(at);
    const auto to = bytes->begin() + static_cast<long>(std::min<unsigned long>(size, at + 256));
    auto& sector = disk.sectors[AxDataSector(static_cast<unsigned>(at / 256))];
    sector.assign(from, to);
  }
  AxCrcTable table;
  AxBuildCrcTable(&table);
  std::vector<unsigned char> header(AX_SECTOR_BYTES);
  AxEncodeHeader(AxCrcBlock(&table, 0, bytes->data(), bytes->size()), size, header.data());
  disk.sectors[AX_HEADER_SECTOR] = header;
  return disk;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AtxferFrontOnTheCore : public AtxferFront {
 protected:
  void SetUp() override {
    AtxferFront::SetUp();
    char pattern[] = "/tmp/atxfer-frontXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    transfer.dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(transfer.dir, ignored);
  }
};

struct KeyDuringReadCase {
  const char* what;
  unsigned long size;
  unsigned key_during;  // the sector being read when the key comes
  int key;
  std::vector<unsigned> reads;  // the sectors read, in order
  unsigned long file_bytes;
  std::vector<std::pair<int, std::string>> rows;  // row, text, when the program asks to go on
};

// ESC breaks a read off before the next data sector, and the file holds every byte read until
// then; a key that comes too late to break off, or any other key, answers nothing: the summary
// stays until the user presses a key after it.
TEST_F(AtxferFrontOnTheCore, AKeyDuringAReadBreaksItOffOrIsThrownAway) {
  const KeyDuringReadCase cases[] = {
      {"ESC during the first data sector",
       1380,
       19,
       kEsc,
       {10, 19},
       256,
       {{13, "Track =  1  Sector =  1  OK"},
        {20, "Broken off."},
        {22, "The file holds the first 256 bytes."}}},
      {"ESC during the third",
       1380,
       21,
       kEsc,
       {10, 19, 20, 21},
       768,
       {{13, "Track =  1  Sector =  3  OK"},
        {20, "Broken off."},
        {22, "The file holds the first 768 bytes."}}},
      {"ESC during the last full sector, too late",
       1380,
       23,
       kEsc,
       {10, 19, 20, 21, 22, 23, 24},
       1380,
       {{13, "Track =  1  Sector =  6  OK"}, {19, "They agree."}}},
      {"ESC during the last sector of a file of full ones, too late",
       1280,
       23,
       kEsc,
       {10, 19, 20, 21, 22, 23},
       1280,
       {{19, "They agree."}}},
      {"RETURN during the last sector",
       1380,
       24,
       kEnter,
       {10, 19, 20, 21, 22, 23, 24},
       1380,
       {{19, "They agree."}}},
      {"another key during a sector",
       1380,
       20,
       'q',
       {10, 19, 20, 21, 22, 23, 24},
       1380,
       {{19, "They agree."}}},
  };
  for (const KeyDuringReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<unsigned char> bytes;
    MemoryDisk disk = DataDiskWith(c.size, &bytes);
    disk.key_during = c.key_during;
    disk.key = c.key;
    transfer.disk = &disk;
    OneTransfer('r');
    EXPECT_TRUE(screen.keys.empty()) << "the ESC that leaves was not the one taken";
    EXPECT_EQ(disk.reads, c.reads);
    const std::vector<unsigned char> file = FileBytes(transfer.dir + "/GAME");
    EXPECT_EQ(file.size(), c.file_bytes);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin())) << "the file's bytes differ";
    const Rows ending = Ending();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(ending, row), text) << "row " << row;
  }
}

// The PC's limit on the size of a file, standing in for an Atari disk that fills: the write that
// reaches it takes only what fits, as MyDOS keeps the part of a write that fills its last sector.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_;
};

// When the file fills its disk, the ending says how many bytes it holds: those the file took,
// the part of the failed write among them.
TEST_F(AtxferFrontOnTheCore, AFileThatFillsItsDiskIsSaidToHoldWhatItTook) {
  const struct {
    rlim_t room;
    std::vector<unsigned> reads;  // none after the sector whose bytes did not fit
  } cases[] = {
      {1000, {10, 19, 20, 21, 22}},      // part of the fourth sector fits
      {1024, {10, 19, 20, 21, 22, 23}},  // the fifth sector's write takes nothing
      {0, {10, 19}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    TearDown();
    SetUp();
    std::vector<unsigned char> bytes;
    MemoryDisk disk = DataDiskWith(1380, &bytes);
    transfer.disk = &disk;
    {
      const FileSizeLimit limit(c.room);
      OneTransfer('r');
    }
    EXPECT_EQ(disk.reads, c.reads);
    const std::vector<unsigned char> file = FileBytes(transfer.dir + "/GAME");
    EXPECT_EQ(file.size(), c.room);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin())) << "the file's bytes differ";
    const Rows ending = Ending();
    EXPECT_EQ(Row(ending, 20), "Writing the Atari file failed.");
    EXPECT_EQ(Row(ending, 22), "It holds the first " + std::to_string(c.room) + " bytes only.");
  }
}

// Every answer typed before its question shows goes to that question, in order: letters of a
// name are not taken for a direction, nor RETURN for the default drive twice.
TEST_F(AtxferFront, KeysTypedAheadOfTheQuestionsAreNeitherLostNorMisread) {
  transfer.result = Done(0, 0, {0, 0});
  RunWith(Keys()
              .Type("4")
              .Key(kEnter)
              .Key('x')
              .Key('r')
              .Type("WORLD.R")
              .Key(kDel)
              .Type("W")
              .Key(kEnter)
              .Pause()
              .Key(kEnter)
              .Key(kEnter)
              .Key('W')
              .Type("D3:ESC")
              .Key(kEnter)
              .Pause()
              .Key(kEsc));
  EXPECT_TRUE(screen.keys.empty());
  ASSERT_EQ(transfer.calls, 2);
  EXPECT_TRUE(transfer.writing);
  EXPECT_EQ(transfer.drive, 2u);
  EXPECT_EQ(transfer.name, "D3:ESC");
  EXPECT_TRUE(EverShown(8, "File to create ? WORLD.W"));
  EXPECT_TRUE(EverShown(2, "Data disk drive (D1:-D4:) [D2:] ? 4"));
}

}  // namespace
