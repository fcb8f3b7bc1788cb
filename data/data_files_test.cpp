// The data files themselves: the ones the build ships, and the generator run on its own with
// placed files, read back as the disk builders write them and checked as each DOS would see
// them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "bios/atari_geometry.h"
#include "data/volume_check.h"
#include "testing/files.h"

namespace varnok::data {
namespace {

namespace fs = std::filesystem;

constexpr SectorRange kSpFile = atari::SectorsOf(atari::kSpartaDataTracks);
constexpr SectorRange kMd1File = atari::SectorsOf(atari::kMyDosBootTracks);
constexpr SectorRange kMd2File = atari::SectorsOf(atari::kMyDosDirectoryTracks);

using varnok::testing_support::ReadFile;

// Puts each problem on its own line for a failure message; a sound volume gives an empty string.
std::string Problems(const VolumeCheck& c) {
  std::string text;
  for (const auto& p : c.problems) text += "\n  " + p;
  return text;
}

struct DataFiles {
  std::vector<uint8_t> sp, md1x, md2x;
};

DataFiles ReadDataFiles(const fs::path& dir) {
  return {ReadFile(dir / "sp.dat"), ReadFile(dir / "md1x.dat"), ReadFile(dir / "md2x.dat")};
}

// The disks that menu G and H leave, as far as the data files reach.
AtariDisk SpartaDisk(const DataFiles& f) {
  AtariDisk d;
  LoadDataFile(d, f.sp, kSpFile);
  return d;
}

// The MyDOS volume is split over two files, and its check needs both on one disk: the directory
// comes from md2x.dat, file contents from md1x.dat.
AtariDisk MyDosDisk(const DataFiles& f) {
  AtariDisk d;
  LoadDataFile(d, f.md1x, kMd1File);
  LoadDataFile(d, f.md2x, kMd2File);
  return d;
}

// Sectors the data file covers that nothing holds must be zero.
void ExpectZeroElsewhere(const AtariDisk& d, const VolumeCheck& c,
                         std::span<const SectorRange> written, const char* what) {
  for (const SectorRange r : written) {
    for (int n = r.first; n <= r.last; ++n) {
      // Sectors the volume check found in use may hold anything, so only the others are compared
      // with zero.
      if (std::find(c.held_sectors.begin(), c.held_sectors.end(), n) != c.held_sectors.end()) {
        continue;
      }
      EXPECT_EQ(At(d, n), SectorData{}) << what << " sector " << n;
    }
  }
}

// Checks both volumes in full. A failed ASSERT here leaves only this function, so the calling test
// goes on with its own checks.
void ExpectSoundVolumes(const DataFiles& f) {
  // The lengths are checked first because LoadDataFile would hide a wrong one, padding a short
  // file and ignoring surplus bytes. 27648 bytes are 108 sectors, six tracks of 18; 9216 bytes are
  // 36 sectors, two tracks.
  ASSERT_EQ(f.sp.size(), 27648u);
  ASSERT_EQ(f.md1x.size(), 27648u);
  ASSERT_EQ(f.md2x.size(), 9216u);
  const AtariDisk sparta = SpartaDisk(f);
  const VolumeCheck s = CheckSpartaVolume(sparta);
  EXPECT_TRUE(s.problems.empty()) << "sp.dat:" << Problems(s);
  ExpectZeroElsewhere(sparta, s, kSpartaWritten, "sp.dat");
  const AtariDisk mydos = MyDosDisk(f);
  const VolumeCheck m = CheckMyDosVolume(mydos);
  EXPECT_TRUE(m.problems.empty()) << "md1x.dat, md2x.dat:" << Problems(m);
  ExpectZeroElsewhere(mydos, m, kMyDosWritten, "md1x.dat, md2x.dat");
}

// Runs a program; its exit status, and what it printed on standard output and error.
int RunProgram(const char* program, const std::string& args, std::string& out, std::string& err) {
  // The process id keeps test processes apart. Calls within one process share the same two files,
  // so they must run one after another.
  const std::string stem =
      (fs::temp_directory_path() / ("varnok_data_run_" + std::to_string(getpid()))).string();
  // The program and output paths are quoted here, but `args` goes to the shell as it stands, so
  // callers put their own quotes around paths.
  const std::string command =
      std::string("'") + program + "' " + args + " >'" + stem + ".out' 2>'" + stem + ".err'";
  const int status = std::system(command.c_str());
  const auto o = ReadFile(stem + ".out"), e = ReadFile(stem + ".err");
  out.assign(o.begin(), o.end());
  err.assign(e.begin(), e.end());
  fs::remove(stem + ".out");
  fs::remove(stem + ".err");
  // std::system returns a wait status, from which the exit code has to be extracted. A command
  // that could not be started or did not exit normally gives -1, which matches no status the tests
  // expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops standard output; the generator's messages go to standard error.
int RunGenerator(const std::string& args, std::string& err) {
  std::string out;
  return RunProgram(VARNOK_DATAGEN, args, out, err);
}

// Gives each test its own directory, named after the process and the test, so that tests run in
// parallel do not meet in the same files.
class DataGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varnok_data_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run could hold an old sp.dat, which would upset the test that
    // expects none.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Input(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before a child process opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  fs::path dir_;
};

// The standard fixes the output of mt19937 for a given seed, so the seed named in a failure
// message is enough to recreate the bytes.
std::vector<uint8_t> SeededBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

TEST(ShippedDataFiles, AreSoundVolumes) {
  // Whatever files the build places, the volumes stay sound and inside the data files.
  ExpectSoundVolumes(ReadDataFiles(VARNOK_SHIPPED_DATA_DIR));
}

TEST_F(DataGenerator, WithoutFilesWritesBlankVolumes) {
  std::string err;
  ASSERT_EQ(RunGenerator("--out '" + dir_.string() + "/out'", err), 0) << err;
  const DataFiles f = ReadDataFiles(dir_ / "out");
  ExpectSoundVolumes(f);
  const VolumeCheck s = CheckSpartaVolume(SpartaDisk(f));
  EXPECT_TRUE(s.files.empty());
  EXPECT_EQ(s.free_sectors, 713);  // sector 720 stays used, as BW-DOS keeps it
  const VolumeCheck m = CheckMyDosVolume(MyDosDisk(f));
  EXPECT_TRUE(m.files.empty());
  // The free counts of the blank volumes, 713 and 708, are the starting points from which the
  // tests with placed files subtract.
  EXPECT_EQ(m.free_sectors, 708);
}

TEST_F(DataGenerator, PlacesFilesOnBothVolumes) {
  // 6155 bytes fill 24 sectors and part of another under either layout, so the last, partly used
  // sector is tested too.
  const auto program = SeededBytes(6 * 1024 + 11, 21);  // a few KB, as ATXFER.COM will be
  const auto second = SeededBytes(700, 22);
  const std::string a = Input("prog.bin", program).string();
  const std::string b = Input("second.bin", second).string();
  std::string err;
  // The same two files go to both volumes, with the options interleaved, so each volume must pick
  // out its own and keep their order.
  ASSERT_EQ(RunGenerator("--out '" + dir_.string() + "/out' --mydos-file ATXFER.COM='" + a +
                             "' --sparta-file ATXFER.COM='" + a + "' --mydos-file SECOND='" + b +
                             "' --sparta-file SECOND='" + b + "'",
                         err),
            0)
      << err;
  const DataFiles f = ReadDataFiles(dir_ / "out");
  ExpectSoundVolumes(f);
  for (const VolumeCheck& c : {CheckSpartaVolume(SpartaDisk(f)), CheckMyDosVolume(MyDosDisk(f))}) {
    // Stops before the indexing below if a file is missing; the files are expected in the order of
    // their options.
    ASSERT_EQ(c.files.size(), 2u);
    EXPECT_EQ(c.files[0].name, "ATXFER.COM");
    EXPECT_EQ(c.files[0].bytes, program) << "seed 21";
    EXPECT_EQ(c.files[1].name, "SECOND");
    EXPECT_EQ(c.files[1].bytes, second) << "seed 22";
  }
  // 6155 bytes: SpartaDOS one map and 25 data sectors, MyDOS 25 sectors of 253; then 700 bytes.
  EXPECT_EQ(CheckSpartaVolume(SpartaDisk(f)).free_sectors, 713 - 26 - 4);
  // 6155 / 253 rounds up to 25 and 700 / 253 to 3, leaving 680 free. On the SpartaDOS side the
  // second file takes one map and three data sectors, hence the 4.
  EXPECT_EQ(CheckMyDosVolume(MyDosDisk(f)).free_sectors, 708 - 25 - 3);
}

// Two separate processes write to two directories, so a byte that depended on the time, the output
// path or uninitialised memory could show up as a difference.
TEST_F(DataGenerator, GivesTheSameBytesEveryRun) {
  const std::string a = Input("prog.bin", SeededBytes(5000, 23)).string();
  const std::string files = " --mydos-file X.COM='" + a + "' --sparta-file X.COM='" + a + "'";
  std::string err;
  ASSERT_EQ(RunGenerator("--out '" + dir_.string() + "/one'" + files, err), 0) << err;
  ASSERT_EQ(RunGenerator("--out '" + dir_.string() + "/two'" + files, err), 0) << err;
  for (const char* name : {"sp.dat", "md1x.dat", "md2x.dat"}) {
    const auto one = ReadFile(dir_ / "one" / name);
    // Two empty results would compare equal, so emptiness is ruled out first.
    EXPECT_FALSE(one.empty()) << name;
    EXPECT_EQ(one, ReadFile(dir_ / "two" / name)) << name;
  }
}

TEST_F(DataGenerator, FailsClearlyAndWritesNothing) {
  // 30000 bytes exceed the 27648 that sp.dat or md1x.dat can carry, so the file cannot fit however
  // its sectors are laid out.
  const std::string big = Input("big.bin", SeededBytes(30000, 24)).string();
  const std::string small = Input("small.bin", SeededBytes(10, 25)).string();
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // Status 1 stands for a request that was understood but could not be carried out, status 2 for a
  // bad command line. `says` is a fragment that must appear in the message.
  const Case cases[] = {
      {"--mydos-file BIG.COM='" + big + "'", 1, "BIG.COM (30000 bytes) does not fit"},
      {"--sparta-file BIG.COM='" + big + "'", 1, "does not fit on the SpartaDOS volume"},
      {"--mydos-file A.COM='" + dir_.string() + "/missing'", 1, "cannot read"},
      {"--sparta-file a.com='" + small + "'", 1, "bad Atari name"},
      {"--mydos-file A.COM='" + small + "' --mydos-file A.COM='" + small + "'", 1, "already"},
      {"--mydos-file A.COM", 2, "usage"},
      {"--floppy-file A.COM='" + small + "'", 2, "usage"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunGenerator("--out '" + dir_.string() + "/out' " + c.args, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    // The generator writes sp.dat first, so its absence shows that no data file was finished. All
    // cases share this directory, so a file wrongly written by one case also fails those after it.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "sp.dat")) << c.args;
  }
  std::string err;
  // With no arguments there is nothing to parse, and the missing output directory alone makes it a
  // usage error.
  EXPECT_EQ(RunGenerator("", err), 2);
  EXPECT_NE(err.find("--out"), std::string::npos) << err;
}

// The .atr image of a formatted disk after menu G or H: the data files' records in their
// sectors, elsewhere the formatted sectors (the complement of the fill byte F6h).
std::vector<uint8_t> AtrAfterWrite(
    const std::vector<std::pair<std::vector<uint8_t>, SectorRange>>& files) {
  AtariDisk d;
  // Fills every sector first, so those outside the data files look formatted rather than zero.
  for (auto& s : d.sectors) s.fill(0x09);
  for (const auto& [bytes, range] : files) LoadDataFile(d, bytes, range);
  std::vector<uint8_t> atr = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int n = 1; n <= kSectorCount; ++n) {
    // A data file carries 256 bytes for each sector, but the image keeps only the first 128 of
    // sectors 1-3. Both iterators point into the same sector because At returns a reference.
    atr.insert(atr.end(), At(d, n).begin(), At(d, n).begin() + (n <= 3 ? 128 : 256));
  }
  return atr;
}

TEST_F(DataGenerator, VolcheckFindsThePlacedFileOnAnImage) {
  const auto program = SeededBytes(4321, 26);
  const std::string a = Input("prog.bin", program).string();
  // Same length as the placed file but another seed, so only a comparison of the contents can tell
  // them apart.
  const std::string other = Input("other.bin", SeededBytes(4321, 27)).string();
  std::string out, err;
  ASSERT_EQ(RunGenerator("--out '" + dir_.string() + "/out' --mydos-file ATXFER.COM='" + a +
                             "' --sparta-file ATXFER.COM='" + a + "'",
                         err),
            0)
      << err;
  const DataFiles f = ReadDataFiles(dir_ / "out");
  const std::string sparta = Input("sparta.atr", AtrAfterWrite({{f.sp, kSpFile}})).string();
  auto mydos_image = AtrAfterWrite({{f.md1x, kMd1File}, {f.md2x, kMd2File}});
  const std::string mydos = Input("mydos.atr", mydos_image).string();

  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--sparta '" + sparta + "' --file ATXFER.COM='" + a + "'",
                       out, err),
            0)
      << out << err;
  // 4321 bytes need 17 sectors of 256, and the map makes 18. MyDOS reaches the same number without
  // a map, because 4321 / 253 rounds up to 18.
  EXPECT_NE(out.find("file: ATXFER.COM, 4321 bytes, 18 sectors"), std::string::npos) << out;
  EXPECT_NE(out.find("sound"), std::string::npos) << out;
  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--mydos '" + mydos + "' --file ATXFER.COM='" + a + "'",
                       out, err),
            0)
      << out << err;
  EXPECT_NE(out.find("file: ATXFER.COM, 4321 bytes, 18 sectors"), std::string::npos) << out;
  // The blank volume's 708 less those 18.
  EXPECT_NE(out.find("free sectors: 690"), std::string::npos) << out;

  // Other bytes, the other file system, a broken VTOC, an image that is not one.
  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--mydos '" + mydos + "' --file ATXFER.COM='" + other + "'",
                       out, err),
            1);
  EXPECT_NE(out.find("NOT SOUND"), std::string::npos) << out;
  // A sound MyDOS image checked as SpartaDOS counts as an unsound volume, status 1, not as an
  // unreadable image.
  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--sparta '" + mydos + "'", out, err), 1);
  // Skips the 16-byte header, the three 128-byte boot sectors and sectors 4-359 to reach byte 3 of
  // sector 360, offset 91539. mydos.atr is already on disk, so only the copy written next carries
  // the change.
  mydos_image[16 + 384 + (360 - 4) * 256 + 3] ^= 1;  // the free count
  const std::string broken = Input("broken.atr", mydos_image).string();
  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--mydos '" + broken + "'", out, err), 1);
  EXPECT_NE(out.find("problem: VTOC: free count"), std::string::npos) << out;
  // The bare program file has the length of neither image form, so it is refused with status 2
  // before any volume is judged, and the message gives its size.
  EXPECT_EQ(RunProgram(VARNOK_VOLCHECK, "--mydos '" + a + "'", out, err), 2);
  EXPECT_NE(err.find("4321 bytes"), std::string::npos) << err;
}

}  // namespace
}  // namespace varnok::data
