// The DOS-file commands over the test BIOS: their usage errors, their result lines, and what a
// sector that fails its write leaves (every sector a put writes, in turn).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "dosfs/dosfs.h"
#include "shell/commands.h"
#include "testing/command_test_support.h"
#include "testing/files.h"
#include "testing/test_bios.h"

namespace varnok {
namespace {

using disk::TestBios;

using Outcome = testing_support::CommandOutcome;

// A command over a test BIOS, with the shipped data files where the build puts them.
class DosCommandTest : public testing_support::CommandTest {
 protected:
  Outcome Run(TestBios& bios, const std::vector<std::string>& args) const {
    return RunOn(bios, args, {SHIPPED_DATA_DIR});
  }

  testing_support::Bytes FileBytes(const std::string& name) const {
    return testing_support::ReadFile(Path(name));
  }

  // A drive A: holding the volume the shipped data files make: format, then sparta or mydos.
  TestBios Volume(const std::string& fs) const {
    TestBios bios;
    EXPECT_EQ(Run(bios, {"format"}).status, kExitGood);
    EXPECT_EQ(Run(bios, {fs}).status, kExitGood);
    bios.log.clear();
    return bios;
  }
};

TEST_F(DosCommandTest, UsageErrorsExitTwoBeforeAnySectorIsTouched) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"put"},
           {"put", "a", "-", "SUB"},  // standard input goes alone
           {"put", "a", "b", "--long"},
           {"put", "a", "--format"},
           {"put", "-"},  // standard input has no name of its own
           {"put", "-", "SUB/"},
           {"get"},
           {"get", "A", "b", "--long"},
           {"get", "A", "--replace"},
           {"del"},
           {"del", "A", "--text"},
           {"mkdir", "A", "B"},
           {"dir", "A", "B"},
           {"dir", "--text"},
           {"check", "A"},
           {"info", "--replace"},
       }) {
    SCOPED_TRACE(args[0] + " " + args.back());
    TestBios bios;
    const Outcome outcome = Run(bios, args);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.err.rfind("varnok " + args[0] + ": ", 0), 0u) << outcome.err;
    EXPECT_TRUE(bios.log.empty());
  }
}

TEST_F(DosCommandTest, PutAndGetGiveTheirResultLinesAndTheSameBytes) {
  for (const char* fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios bios = Volume(fs);
    const Outcome info = Run(bios, {"info"});
    ASSERT_EQ(info.status, kExitGood);
    const std::string prefix = "info " + std::string(fs) + " free ";
    ASSERT_EQ(info.out.rfind(prefix, 0), 0u) << info.out;
    const int free = std::stoi(info.out.substr(prefix.size()));

    WriteFile("lower.bin", 1000);
    const Outcome put = Run(bios, {"--quiet", "put", Path("lower.bin")});
    ASSERT_EQ(put.status, kExitGood) << put.err;
    // 1000 bytes: 4 MyDOS sectors of 253; 4 SpartaDOS sectors of 256 and their map.
    const int sectors = std::string(fs) == "mydos" ? 4 : 5;
    EXPECT_EQ(put.out, "bytes 1000\nsectors " + std::to_string(sectors) + "\nfree " +
                           std::to_string(free - sectors) + "\n");
    EXPECT_EQ(put.err, "");

    const Outcome get = Run(bios, {"get", "lower.bin", Path("back.bin")});
    ASSERT_EQ(get.status, kExitGood) << get.err;
    EXPECT_EQ(get.out, "bytes 1000\nsectors " + std::to_string(sectors) + "\n");
    EXPECT_EQ(FileBytes("back.bin"), FileBytes("lower.bin"));

    const Outcome dir = Run(bios, {"dir"});
    ASSERT_EQ(dir.status, kExitGood) << dir.err;
    EXPECT_NE(dir.out.find("\nfile LOWER.BIN      1000   " + std::to_string(sectors) + " -\n"),
              std::string::npos)
        << dir.out;
    EXPECT_EQ(dir.out.substr(dir.out.rfind("free ")),
              "free " + std::to_string(free - sectors) + "\n");
  }
}

// Standard input read from `path` while it lives.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::string& path) : saved_(dup(STDIN_FILENO)) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
    close(fd);
  }
  ~StandardInputFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

// put - stores what standard input gave, to its end; an input that passes what the volume's free
// sectors hold (/dev/zero never ends) is refused, the disk unwritten.
TEST_F(DosCommandTest, PutOfStandardInputStoresItWholeOrRefusesWhatCannotFit) {
  WriteFile("in.bin", 3000);
  for (const char* fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios bios = Volume(fs);
    {
      StandardInputFrom input(Path("in.bin"));
      const Outcome put = Run(bios, {"--quiet", "put", "-", "FROM.IN"});
      ASSERT_EQ(put.status, kExitGood) << put.err;
      EXPECT_EQ(put.out.rfind("bytes 3000\n", 0), 0u) << put.out;
    }
    ASSERT_EQ(Run(bios, {"get", "FROM.IN", Path("back.bin")}).status, kExitGood);
    EXPECT_EQ(FileBytes("back.bin"), FileBytes("in.bin"));

    const std::string info = Run(bios, {"info"}).out;  // info FS free N, then more lines
    const std::string line = info.substr(0, info.find('\n'));
    const int free = std::stoi(line.substr(line.rfind(' ') + 1));
    bios.log.clear();
    StandardInputFrom zeros("/dev/zero");
    const Outcome put = Run(bios, {"put", "-", "ZERO.BIN"});
    EXPECT_EQ(put.status, kExitFailed);
    const int room = free * (std::string(fs) == "mydos" ? 253 : 256);
    EXPECT_EQ(put.err, "varnok: standard input does not fit: more than " + std::to_string(room) +
                           " bytes came, and the volume's " + std::to_string(free) +
                           " free sectors hold at most " + std::to_string(room) +
                           "; nothing was written\n");
    EXPECT_EQ(put.out, "");
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
  }
}

// A /proc file says it is empty; put and write store the bytes it gives, as cp does.
TEST_F(DosCommandTest, PutAndWriteStoreTheBytesAProcFileGives) {
  const testing_support::Bytes version = testing_support::ReadFile("/proc/version");
  ASSERT_FALSE(version.empty());
  TestBios bios = Volume("mydos");
  const Outcome put = Run(bios, {"put", "/proc/version", "VER.TXT"});
  ASSERT_EQ(put.status, kExitGood) << put.err;
  EXPECT_EQ(put.out.rfind("bytes " + std::to_string(version.size()) + "\n", 0), 0u) << put.out;
  ASSERT_EQ(Run(bios, {"get", "VER.TXT", Path("ver.txt")}).status, kExitGood);
  EXPECT_EQ(FileBytes("ver.txt"), version);

  TestBios data;
  ASSERT_EQ(Run(data, {"format"}).status, kExitGood);
  const Outcome write = Run(data, {"write", "/proc/version"});
  ASSERT_EQ(write.status, kExitGood) << write.err;
  EXPECT_EQ(write.out.rfind("bytes " + std::to_string(version.size()) + "\n", 0), 0u) << write.out;
  ASSERT_EQ(Run(data, {"read", Path("ver.bin")}).status, kExitGood);
  EXPECT_EQ(FileBytes("ver.bin"), version);
}

// What is no regular file is refused by its kind before anything is opened or written.
TEST_F(DosCommandTest, PutAndWriteRefuseWhatIsNoFileByItsKind) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [path, kind] : std::vector<std::pair<std::string, std::string>>{
           {fifo, "is a FIFO"}, {dir_.string(), "is a directory"}, {"/dev/zero", "is a device"}}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"put", path, "X.BIN"}, {"write", path}}) {
      SCOPED_TRACE(args[0] + " " + path);
      TestBios bios = Volume("sparta");
      const Outcome outcome = Run(bios, args);
      EXPECT_EQ(outcome.status, kExitFailed);
      EXPECT_EQ(outcome.err, "varnok: " + path + ": " + kind + "; nothing was written\n");
      EXPECT_EQ(outcome.out, "");
      EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
    }
  }
}

// The Atari sectors of drive A: as the test BIOS holds them (complemented, as the Atari drive
// writes them), for the file systems to read.
class StoredVolume : public dosfs::SectorStore {
 public:
  explicit StoredVolume(TestBios& bios) : bios_(bios) {}
  atari::DiskGeometry geometry() const override { return atari::kDoubleDensity; }
  int Read(int sector, dosfs::Sector& out) override {
    const atari::TrackSector at = atari::TrackSectorOf(sector);
    const auto& stored = bios_.Stored(0, at.track, at.sector);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~stored[i]);
    return 0;
  }
  int Write(int, const dosfs::Sector&) override { return 0xFF; }

 private:
  TestBios& bios_;
};

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// mkdir dates a SpartaDOS directory with the PC's local time, in its parent's entry and in its
// own header, as BW-DOS's CREDIR does with a clock.
TEST_F(DosCommandTest, MkdirStampsTheSpartaDirectoryWithTheLocalTime) {
  TestBios bios = Volume("sparta");
  const std::tm before = LocalNow();
  const Outcome mkdir = Run(bios, {"--quiet", "mkdir", "sub"});
  const std::tm after = LocalNow();
  ASSERT_EQ(mkdir.status, kExitGood) << mkdir.err;

  StoredVolume volume(bios);
  const dosfs::Listing listing = dosfs::List(volume, "/");
  ASSERT_TRUE(listing.outcome.ok()) << listing.outcome.message;
  const auto made = std::find_if(listing.entries.begin(), listing.entries.end(),
                                 [](const dosfs::Entry& e) { return e.name == "SUB"; });
  ASSERT_NE(made, listing.entries.end());
  const dosfs::Stamp entry = made->stamp;
  const dosfs::CheckReport report = dosfs::Check(volume);
  ASSERT_TRUE(report.sound());
  const auto sub = std::find_if(report.files.begin(), report.files.end(),
                                [](const dosfs::CheckedFile& file) { return file.path == "/SUB"; });
  ASSERT_NE(sub, report.files.end());
  ASSERT_EQ(sub->sectors.size(), 2u);  // its map, then the sector holding its header
  dosfs::Sector header{};
  ASSERT_EQ(volume.Read(sub->sectors[1], header), 0);
  const dosfs::Stamp in_header{header[17], header[18], header[19],
                               header[20], header[21], header[22]};

  const std::tm around[] = {before, after};
  for (const dosfs::Stamp& stamp : {entry, in_header}) {
    // The minute may turn while the command runs: the stamp is the time before or after it.
    const bool matches = std::any_of(std::begin(around), std::end(around), [&](const std::tm& t) {
      return stamp.day == t.tm_mday && stamp.month == t.tm_mon + 1 &&
             stamp.year == t.tm_year % 100 && stamp.hour == t.tm_hour && stamp.minute == t.tm_min;
    });
    EXPECT_TRUE(matches) << int{stamp.day} << "-" << int{stamp.month} << "-" << int{stamp.year}
                         << " " << int{stamp.hour} << ":" << int{stamp.minute};
  }
  EXPECT_EQ(entry.second, in_header.second);
}

// put FILE SUB, SUB a directory, puts the file into it reading the volume once: the same reads
// as put FILE SUB/ (a floppy's wait is not doubled).
TEST_F(DosCommandTest, PutIntoADirectoryNamedWithoutASlashReadsTheVolumeOnce) {
  WriteFile("small.bin", 700);
  for (const char* fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    std::vector<std::size_t> reads;
    for (const char* target : {"SUB/", "sub"}) {
      TestBios bios = Volume(fs);
      ASSERT_EQ(Run(bios, {"mkdir", "SUB"}).status, kExitGood);
      bios.log.clear();
      const Outcome put = Run(bios, {"--quiet", "put", Path("small.bin"), target});
      ASSERT_EQ(put.status, kExitGood) << target << ": " << put.err;
      reads.push_back(bios.Calls(TestBios::Op::kRead).size());
      ASSERT_EQ(Run(bios, {"get", "SUB/SMALL.BIN", Path("back.bin")}).status, kExitGood);
      EXPECT_EQ(FileBytes("back.bin"), FileBytes("small.bin"));
    }
    EXPECT_GT(reads[0], 0u);
    EXPECT_EQ(reads[1], reads[0]);
  }
}

TEST_F(DosCommandTest, ABadDefaultNameSaysWhereItComesFromAndWritesNothing) {
  TestBios bios = Volume("mydos");
  WriteFile("my-file.bin", 10);
  const Outcome put = Run(bios, {"put", Path("my-file.bin")});
  EXPECT_EQ(put.status, kExitFailed);
  EXPECT_NE(put.err.find("MY-FILE.BIN"), std::string::npos) << put.err;
  EXPECT_NE(put.err.find("(the name comes from " + Path("my-file.bin") + "; give ATARI-PATH)"),
            std::string::npos)
      << put.err;
  EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
  EXPECT_EQ(put.out, "");
}

TEST_F(DosCommandTest, InfoOfADiskThatCannotBeReadNamesTheSectorAndFails) {
  TestBios bios = Volume("mydos");
  bios.FailSector(TestBios::Op::kRead, 0, 0, 1, disk::kCrcError);
  const Outcome info = Run(bios, {"info"});
  EXPECT_EQ(info.status, kExitFailed);
  EXPECT_EQ(info.out, "info unreadable\n");
  EXPECT_NE(info.err.find("track 0 sector 1 (Atari sector 1): read failed, BIOS status 10h CRC "
                          "error\n"),
            std::string::npos)
      << info.err;
}

// A drive that stops answering (80h) in the middle of a put: the undo cannot be written either,
// so the sectors the put had marked used stay so, and the message says so; the volume stays
// sound and the file is not there.
TEST_F(DosCommandTest, ADriveThatStopsAnsweringLeavesASoundVolumeAndSaysWhatLeaked) {
  TestBios bios = Volume("mydos");
  WriteFile("in.bin", 3000);
  int writes = 0;
  bios.fail = [&writes](const TestBios::Call& call) -> uint8_t {
    if (call.op != TestBios::Op::kWrite) return 0;
    return ++writes > 3 ? disk::kTimeout : 0;
  };
  const Outcome put = Run(bios, {"put", Path("in.bin")});
  EXPECT_EQ(put.status, kExitFailed);
  EXPECT_NE(put.err.find("write failed, BIOS status 80h timeout (no disk)\n"), std::string::npos)
      << put.err;
  bios.fail = nullptr;
  const Outcome check = Run(bios, {"check"});
  EXPECT_EQ(check.status, kExitGood) << check.out;
  ASSERT_EQ(check.out.find("\nleaked 0\n"), std::string::npos) << "the undo was not written";
  EXPECT_NE(put.err.find("check lists them as leaked"), std::string::npos) << put.err;
  EXPECT_EQ(Run(bios, {"get", "IN.BIN", Path("back.bin")}).status, kExitFailed);
}

// --verbose: a line for each sector a change writes, counted against the writes it planned.
TEST_F(DosCommandTest, VerboseProgressCountsTheWritesOfAChange) {
  TestBios bios = Volume("sparta");
  WriteFile("in.bin", 600);
  const Outcome put = Run(bios, {"--verbose", "put", Path("in.bin")});
  ASSERT_EQ(put.status, kExitGood) << put.err;
  const std::size_t writes = bios.Calls(TestBios::Op::kWrite).size();
  ASSERT_GT(writes, 0u);
  const std::string last =
      "written, " + std::to_string(writes) + " of " + std::to_string(writes) + "\n";
  EXPECT_EQ(put.err.substr(put.err.size() - last.size()), last) << put.err;
  EXPECT_EQ(static_cast<std::size_t>(std::count(put.err.begin(), put.err.end(), '\n')), writes)
      << put.err;
}

// Every sector a put writes, made to fail in turn: the put ends with exit status 1 and names the
// sector, and the volume stays sound with the old file whole and the new one whole or absent.
TEST_F(DosCommandTest, ASectorThatFailsItsWriteLeavesASoundVolume) {
  WriteFile("new.bin", 3000);
  WriteFile("old.bin", 600);
  for (const char* fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios base = Volume(fs);
    ASSERT_EQ(Run(base, {"put", Path("old.bin"), "OLD.BIN"}).status, kExitGood);
    // Where a put that goes well writes.
    TestBios good = base;
    good.log.clear();
    ASSERT_EQ(Run(good, {"put", Path("new.bin"), "NEW.BIN"}).status, kExitGood);
    std::set<int> written;
    for (const TestBios::Call& call : good.Calls(TestBios::Op::kWrite)) {
      written.insert(atari::AtariSector(call.cylinder, call.sector));
    }
    ASSERT_FALSE(written.empty());
    for (int sector : written) {
      SCOPED_TRACE(sector);
      TestBios bios = base;
      const atari::TrackSector at = atari::TrackSectorOf(sector);
      bios.FailSector(TestBios::Op::kWrite, 0, at.track, at.sector, disk::kControllerFailure);
      const Outcome put = Run(bios, {"put", Path("new.bin"), "NEW.BIN"});
      EXPECT_EQ(put.status, kExitFailed);
      EXPECT_NE(put.err.find("(Atari sector " + std::to_string(sector) +
                             "): write failed, BIOS status 20h controller failure\n"),
                std::string::npos)
          << put.err;
      bios.FailSector(TestBios::Op::kWrite, 0, at.track, at.sector, 0);
      const Outcome check = Run(bios, {"check"});
      EXPECT_EQ(check.status, kExitGood) << check.out;
      EXPECT_NE(check.out.find("\nproblems 0\n"), std::string::npos) << check.out;
      ASSERT_EQ(Run(bios, {"get", "OLD.BIN", Path("old-back.bin")}).status, kExitGood);
      EXPECT_EQ(FileBytes("old-back.bin"), FileBytes("old.bin"));
      std::filesystem::remove(Path("new-back.bin"));
      if (Run(bios, {"get", "NEW.BIN", Path("new-back.bin")}).status == kExitGood) {
        EXPECT_EQ(FileBytes("new-back.bin"), FileBytes("new.bin"));
      }
    }
  }
}

// check --fix: the check's lines and then freed N; the leaked sectors are free after it, and a
// volume with a problem or a write-protected disk is left as it was with exit status 1.
TEST_F(DosCommandTest, CheckFixFreesTheLeakedSectorsAndSaysHowMany) {
  WriteFile("in.bin", 3000);
  for (const char* fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios bios = Volume(fs);
    const Outcome clean = Run(bios, {"check", "--fix"});
    EXPECT_EQ(clean.status, kExitGood) << clean.err;
    EXPECT_TRUE(clean.out.ends_with("\nleaked 0\nproblems 0\nfreed 0\n")) << clean.out;
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty()) << "nothing to free, nothing written";

    int writes = 0;
    bios.fail = [&writes](const TestBios::Call& call) -> uint8_t {
      if (call.op != TestBios::Op::kWrite) return 0;
      return ++writes > 3 ? disk::kControllerFailure : 0;
    };
    ASSERT_EQ(Run(bios, {"put", Path("in.bin")}).status, kExitFailed);
    bios.fail = nullptr;
    const Outcome leaky = Run(bios, {"check"});
    ASSERT_EQ(leaky.status, kExitGood) << leaky.out;
    const std::size_t at = leaky.out.find("\nleaked ");
    ASSERT_NE(at, std::string::npos) << leaky.out;
    const int leaked = std::stoi(leaky.out.substr(at + 8));
    ASSERT_GT(leaked, 0) << leaky.out;

    // Write-protected: refused, and said so.
    bios.WriteProtect(0);
    const Outcome refused = Run(bios, {"check", "--fix"});
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_NE(refused.out.find("\nfreed 0\n"), std::string::npos) << refused.out;
    EXPECT_NE(refused.err.find("write-protected (status 03h): the " + std::to_string(leaked) +
                               " leaked sectors were not freed, and nothing on the disk changed"),
              std::string::npos)
        << refused.err;
    bios.WriteProtect(0, false);

    bios.log.clear();
    const Outcome fixed = Run(bios, {"check", "--fix"});
    EXPECT_EQ(fixed.status, kExitGood) << fixed.err;
    // The check's lines as plain check gives them, then what was freed.
    EXPECT_EQ(fixed.out, leaky.out + "freed " + std::to_string(leaked) + "\n");
    std::set<int> written;
    for (const TestBios::Call& call : bios.Calls(TestBios::Op::kWrite)) {
      written.insert(atari::AtariSector(call.cylinder, call.sector));
    }
    const std::set<int> allocation =
        std::string(fs) == "mydos" ? std::set<int>{360} : std::set<int>{1, 4};
    EXPECT_EQ(written, allocation);
    const Outcome after = Run(bios, {"check"});
    EXPECT_EQ(after.status, kExitGood);
    EXPECT_NE(after.out.find("\nleaked 0\nproblems 0\n"), std::string::npos) << after.out;
  }
  // A problem: the fix writes nothing.
  TestBios bios = Volume("mydos");
  ++bios.Stored(0, 19, 18)[3];  // the VTOC's free count, complemented as the drive stores it
  bios.log.clear();
  const Outcome unsound = Run(bios, {"check", "--fix"});
  EXPECT_EQ(unsound.status, kExitFailed);
  EXPECT_NE(unsound.out.find("\nproblem VTOC: free count "), std::string::npos) << unsound.out;
  EXPECT_TRUE(unsound.out.ends_with("\nfreed 0\n")) << unsound.out;
  EXPECT_NE(unsound.err.find("only leaked sectors of a sound volume are freed, and nothing was "
                             "written"),
            std::string::npos)
      << unsound.err;
  EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
}

// A change that fails on a medium whose save fails too: what the change left went to a working
// copy that did not become the image, so the image is as it was, and that is what is said.
TEST_F(DosCommandTest, AFailedChangeWhoseImageIsNotSavedSaysTheImageIsAsItWas) {
  const std::string unsaved =
      "The image disk.img was not saved: File too large. It keeps what "
      "it held before.";
  WriteFile("in.bin", 3000);
  TestBios bios = Volume("mydos");
  int writes = 0;
  bios.fail = [&writes](const TestBios::Call& call) -> uint8_t {
    if (call.op != TestBios::Op::kWrite) return 0;
    return ++writes > 3 ? disk::kControllerFailure : 0;
  };
  bios.save_problem = unsaved;
  const Outcome put = Run(bios, {"put", Path("in.bin")});
  EXPECT_EQ(put.status, kExitFailed);
  const std::string said = "varnok: /IN.BIN was not written. " + unsaved + "\n";
  EXPECT_TRUE(put.err.ends_with(said)) << put.err;
  EXPECT_EQ(put.err.find(unsaved), put.err.rfind(unsaved)) << "said twice: " << put.err;
  EXPECT_EQ(put.err.find("marked used"), std::string::npos) << put.err;
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// Several operands and wildcards: a block of results per file, every refusal made before the
// first write, and a failure in the middle that says what was done and what was not.
class BatchCommandTest : public DosCommandTest {
 protected:
  // The volume with SUB, and A.BIN, B.BIN and C.BIN of 1000, 2000 and 3000 bytes on the PC.
  TestBios VolumeWithSub(const std::string& fs) const {
    TestBios bios = Volume(fs);
    EXPECT_EQ(Run(bios, {"mkdir", "SUB"}).status, kExitGood);
    WriteFile("a.bin", 1000);
    WriteFile("b.bin", 2000);
    WriteFile("c.bin", 3000);
    bios.log.clear();
    return bios;
  }
  int Free(TestBios& bios) const {
    const Outcome dir = Run(bios, {"dir"});
    return std::stoi(dir.out.substr(dir.out.rfind("free ") + 5));
  }
  std::vector<std::string> Pc(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(Path(name));
    return paths;
  }
};

// The sectors a file of `bytes` takes: MyDOS 253 bytes a sector; SpartaDOS 256 and a map.
int SectorsOf(const std::string& fs, int bytes) {
  return fs == "mydos" ? (bytes + 252) / 253 : (bytes + 255) / 256 + 1;
}

TEST_F(BatchCommandTest, PutGetAndDelOfSeveralFilesGiveABlockEach) {
  for (const std::string fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios bios = VolumeWithSub(fs);
    int free = Free(bios);
    std::vector<std::string> put_args = {"--quiet", "put"};
    for (const std::string& p : Pc({"a.bin", "b.bin", "c.bin"})) put_args.push_back(p);
    put_args.push_back("SUB");
    const Outcome put = Run(bios, put_args);
    ASSERT_EQ(put.status, kExitGood) << put.err;
    std::string expected;
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, int>>{
             {"A.BIN", 1000}, {"B.BIN", 2000}, {"C.BIN", 3000}}) {
      free -= SectorsOf(fs, bytes);
      expected += "file /SUB/" + name + "\nbytes " + std::to_string(bytes) + "\nsectors " +
                  std::to_string(SectorsOf(fs, bytes)) + "\nfree " + std::to_string(free) + "\n";
    }
    EXPECT_EQ(put.out, expected);
    EXPECT_EQ(put.err, "");

    std::filesystem::create_directory(Path("back"));
    const Outcome get = Run(bios, {"get", "SUB/?.BIN", Path("back")});
    ASSERT_EQ(get.status, kExitGood) << get.err;
    EXPECT_EQ(get.out,
              "file /SUB/A.BIN\nbytes 1000\nsectors " + std::to_string(SectorsOf(fs, 1000)) +
                  "\nfile /SUB/B.BIN\nbytes 2000\nsectors " + std::to_string(SectorsOf(fs, 2000)) +
                  "\nfile /SUB/C.BIN\nbytes 3000\nsectors " + std::to_string(SectorsOf(fs, 3000)) +
                  "\n");
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(FileBytes("back/" + upper), FileBytes(name)) << name;
    }

    const Outcome del = Run(bios, {"--quiet", "del", "SUB/[AB]*.BIN", "SUB/C.BIN"});
    EXPECT_EQ(del.status, kExitFailed);
    EXPECT_EQ(del.err,
              "varnok: bad Atari pattern \"[AB]*.BIN\": '[' cannot be in a name (A-Z, 0-9, _ "
              "and @)\n");
    const Outcome del2 = Run(bios, {"--quiet", "del", "SUB/C.BIN", "SUB/*.BIN"});
    ASSERT_EQ(del2.status, kExitGood) << del2.err;
    EXPECT_EQ(del2.out.substr(0, 15), "file /SUB/C.BIN");
    EXPECT_NE(del2.out.find("\nfile /SUB/A.BIN\nsectors " + std::to_string(SectorsOf(fs, 1000))),
              std::string::npos)
        << del2.out;
    EXPECT_NE(del2.out.find("\nfile /SUB/B.BIN\n"), std::string::npos) << del2.out;
    // The directory a pattern selects stays; one named goes.
    EXPECT_EQ(Run(bios, {"del", "S*"}).err, "varnok: 'S*' selects no file in /\n");
    const Outcome dir = Run(bios, {"--quiet", "del", "SUB"});
    EXPECT_EQ(dir.status, kExitGood) << dir.err;
  }
}

TEST_F(BatchCommandTest, RefusalsComeBeforeAnyWrite) {
  for (const std::string fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios bios = VolumeWithSub(fs);
    ASSERT_EQ(Run(bios, {"put", Path("a.bin"), "SUB/KEEP.BIN"}).status, kExitGood);
    const int free = Free(bios);
    // A PC file of a third of the room and more: the third does not fit after two.
    WriteFile("third.bin", static_cast<std::size_t>(free / 3 * (fs == "mydos" ? 253 : 250) + 2000));
    for (const char* copy : {"third2.bin", "third3.bin"}) {
      std::filesystem::copy_file(Path("third.bin"), Path(copy),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    bios.log.clear();
    struct Refused {
      std::vector<std::string> args;
      std::string err;
    };
    const std::vector<Refused> cases = {
        {{"del", "SUB/KEEP.BIN", "SUB/NONE.BIN"},
         "varnok: there is no /SUB/NONE.BIN on the disk; nothing was deleted\n"},
        {{"del", "SUB/KEEP.BIN", "SUB/Q*"}, "varnok: 'SUB/Q*' selects no file in /SUB\n"},
        {{"del", "SUB/KEEP.BIN", "NOPE/*"}, "varnok: there is no /NOPE on the disk\n"},
        {{"del", "SUB/KEEP.BIN", "S*/K*"},
         "varnok: bad Atari path \"S*/K*\": wildcards stand only in its last step\n"},
        {{"del", "*.*", "SUB"},
         "varnok: /SUB holds 1 entry; delete it first; nothing was deleted\n"},
        {{"put", Path("a.bin"), Path("b.bin"), "NOPE"},
         "varnok: there is no /NOPE on the disk: several PC files go into the Atari directory "
         "named last; nothing was written\n"},
        {{"put", Path("b.bin"), Path("keep.bin"), "SUB"}, ""},  // (filled below)
        {{"put", Path("third.bin"), Path("third2.bin"), Path("third3.bin"), "SUB"}, ""},
    };
    for (const Refused& c : cases) {
      SCOPED_TRACE(c.args[1]);
      const Outcome outcome = Run(bios, c.args);
      EXPECT_EQ(outcome.status, kExitFailed);
      EXPECT_EQ(outcome.out, "");
      if (!c.err.empty()) {
        EXPECT_EQ(outcome.err, c.err);
      }
      EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty()) << outcome.err;
      bios.log.clear();
    }
    // The PC file that is not there, and the one that does not fit after the others.
    WriteFile("keep.bin", 10);
    const Outcome taken = Run(bios, {"put", Path("b.bin"), Path("keep.bin"), "SUB"});
    EXPECT_EQ(taken.err,
              "varnok: /SUB/KEEP.BIN is already on the disk; --replace puts the new file in its "
              "place; nothing was written\n");
    const Outcome room =
        Run(bios, {"put", Path("third.bin"), Path("third2.bin"), Path("third3.bin"), "SUB"});
    EXPECT_EQ(room.err.rfind("varnok: /SUB/THIRD3.BIN (", 0), 0u) << room.err;
    EXPECT_NE(room.err.find("; nothing was written\n"), std::string::npos) << room.err;
    EXPECT_TRUE(bios.Calls(TestBios::Op::kWrite).empty());
    std::filesystem::create_directory(Path("into"));
    EXPECT_EQ(Run(bios, {"get", "SUB/KEEP.BIN", "SUB/NONE.BIN", Path("into")}).err,
              "varnok: there is no /SUB/NONE.BIN on the disk; nothing was copied\n");
    EXPECT_EQ(Run(bios, {"get", "SUB", "SUB/KEEP.BIN", Path("into")}).err,
              "varnok: /SUB is a directory; nothing was copied\n");
    EXPECT_EQ(Run(bios, {"get", "SUB/*", Path("a.bin")}).err,
              "varnok: " + Path("a.bin") +
                  " is no folder of the PC: several files, or those a pattern selects, go into "
                  "the folder named last\n");
    EXPECT_TRUE(std::filesystem::is_empty(Path("into")));
  }
}

TEST_F(BatchCommandTest, AFailureInTheMiddleSaysWhatWasDoneAndWhatWasNot) {
  for (const std::string fs : {"mydos", "sparta"}) {
    SCOPED_TRACE(fs);
    TestBios base = VolumeWithSub(fs);
    // The sectors the first file's put writes, and those the batch writes after them.
    TestBios first = base;
    ASSERT_EQ(Run(first, {"put", Path("a.bin"), "SUB/A.BIN"}).status, kExitGood);
    std::set<int> of_first;
    for (const TestBios::Call& call : first.Calls(TestBios::Op::kWrite)) {
      of_first.insert(atari::AtariSector(call.cylinder, call.sector));
    }
    TestBios good = base;
    const std::vector<std::string> args = {"--quiet",     "put",         Path("a.bin"),
                                           Path("b.bin"), Path("c.bin"), "SUB"};
    ASSERT_EQ(Run(good, args).status, kExitGood);
    int second = 0;
    for (const TestBios::Call& call : good.Calls(TestBios::Op::kWrite)) {
      const int sector = atari::AtariSector(call.cylinder, call.sector);
      if (of_first.count(sector) == 0) {
        second = sector;
        break;
      }
    }
    ASSERT_NE(second, 0);
    TestBios bios = base;
    const atari::TrackSector at = atari::TrackSectorOf(second);
    bios.FailSector(TestBios::Op::kWrite, 0, at.track, at.sector, disk::kControllerFailure);
    const Outcome put = Run(bios, args);
    EXPECT_EQ(put.status, kExitFailed);
    EXPECT_EQ(put.out.rfind("file /SUB/A.BIN\nbytes 1000\n", 0), 0u) << put.out;
    EXPECT_EQ(put.out.find("B.BIN"), std::string::npos) << put.out;
    const std::string line = "written /SUB/A.BIN; not written /SUB/B.BIN and /SUB/C.BIN\n";
    ASSERT_GE(put.err.size(), line.size());
    EXPECT_EQ(put.err.substr(put.err.size() - line.size() - 8), "varnok: " + line) << put.err;
    bios.FailSector(TestBios::Op::kWrite, 0, at.track, at.sector, 0);
    const Outcome check = Run(bios, {"check"});
    EXPECT_EQ(check.status, kExitGood) << check.out;
    ASSERT_EQ(Run(bios, {"get", "SUB/A.BIN", Path("a-back.bin")}).status, kExitGood);
    EXPECT_EQ(FileBytes("a-back.bin"), FileBytes("a.bin"));
    EXPECT_EQ(Run(bios, {"get", "SUB/C.BIN", Path("c-back.bin")}).status, kExitFailed);
  }
}

TEST_F(BatchCommandTest, DirSelectsListsTheTreeAndGivesTheDates) {
  TestBios bios = VolumeWithSub("sparta");
  ASSERT_EQ(Run(bios, {"put", Path("a.bin"), "SUB/A.BIN"}).status, kExitGood);
  ASSERT_EQ(Run(bios, {"mkdir", "SUB/DEEP"}).status, kExitGood);
  ASSERT_EQ(Run(bios, {"put", Path("b.bin"), "SUB/DEEP/B.BIN"}).status, kExitGood);
  const Outcome tree = Run(bios, {"dir", "-r"});
  ASSERT_EQ(tree.status, kExitGood) << tree.err;
  const std::size_t main_dir = tree.out.find("directory /\n");
  const std::size_t sub = tree.out.find("directory /SUB\n");
  const std::size_t deep = tree.out.find("directory /SUB/DEEP\n");
  ASSERT_NE(deep, std::string::npos) << tree.out;
  EXPECT_LT(main_dir, sub);
  EXPECT_LT(sub, deep);
  EXPECT_NE(tree.out.find("file B.BIN          2000   9 -\nfree "), std::string::npos) << tree.out;
  // A* alone selects only names without an extension.
  EXPECT_EQ(Run(bios, {"dir", "SUB/A*"}).err, "varnok: 'SUB/A*' selects nothing in /SUB\n");
  const Outcome pattern = Run(bios, {"dir", "SUB/A*.*"});
  EXPECT_NE(pattern.out.find("directory /SUB\nfile A.BIN          1000   5 -\nfree "),
            std::string::npos)
      << pattern.out;
  const Outcome none = Run(bios, {"dir", "SUB/Q?"});
  EXPECT_EQ(none.status, kExitFailed);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "varnok: 'SUB/Q?' selects nothing in /SUB\n");
  // --long: the date and time the put stamped, now; the stable form stays without it.
  const Outcome dated = Run(bios, {"dir", "--long", "SUB"});
  const std::size_t at = dated.out.find("file A.BIN          1000   5 -      ");
  ASSERT_NE(at, std::string::npos) << dated.out;
  const std::string stamp = dated.out.substr(at + 36, 19);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(stamp.substr(0, 5), std::to_string(local.tm_year + 1900) + "-") << stamp;
  EXPECT_EQ(stamp[10], 'T') << stamp;
  TestBios mydos = VolumeWithSub("mydos");
  ASSERT_EQ(Run(mydos, {"put", Path("a.bin"), "SUB/A.BIN"}).status, kExitGood);
  EXPECT_NE(
      Run(mydos, {"dir", "--long", "SUB"}).out.find("file A.BIN          1000   4 -      -\n"),
      std::string::npos);
}

}  // namespace
}  // namespace varnok
