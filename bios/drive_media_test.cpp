#include "bios/drive_media.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "disk/bios_disk.h"
#include "testing/files.h"

namespace disk {
namespace {

using varnok::testing_support::Bytes;
using varnok::testing_support::ReadFile;
using varnok::testing_support::ScratchDir;
using varnok::testing_support::WriteFile;

const Geometry kAtari = {256, 18, 0x0B, 0x18, 0xF6, 1, 1};

// A name is parsed by one rule wherever it is given: a TYPE: prefix only when TYPE is a LibDsk
// driver, else the whole text is the file, whatever colons it holds.
TEST(NameMedium, ColonsAnywhereAndTheTypePrefix) {
  struct Case {
    const char* spec;
    const char* file;         // nullptr: no medium varnok knows
    const char* libdsk_type;  // nullptr: an .atr or .xfd image file
  };
  const Case cases[] = {
      {"disk.atr", "disk.atr", nullptr},
      {"DISK.XFD", "DISK.XFD", nullptr},
      {":disk.atr", ":disk.atr", nullptr},
      {"d:isk.atr", "d:isk.atr", nullptr},
      {"disk:.atr", "disk:.atr", nullptr},
      {"backup 12:30.atr", "backup 12:30.atr", nullptr},
      {"/x/a:b/c:d.xfd", "/x/a:b/c:d.xfd", nullptr},
      {"a:b:c.atr", "a:b:c.atr", nullptr},
      {"imd:disk.imd", "disk.imd", "imd"},
      {"12:30.imd", "12:30.imd", "imd"},
      {"raw:a:b.img", "a:b.img", "raw"},
      {"RAW:disk.img", "disk.img", "raw"},
      {"imd:x.atr", "x.atr", "imd"},
      {"backup 12:30.dsk", "backup 12:30.dsk", "dsk"},
      {"disk.img", nullptr, nullptr},
      {"disk.atr:", nullptr, nullptr},
      {"12:30", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const std::optional<MediumName> name = NameMedium(c.spec);
    if (c.file == nullptr) {
      EXPECT_FALSE(name.has_value());
      continue;
    }
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->file, c.file);
    ASSERT_EQ(name->libdsk.has_value(), c.libdsk_type != nullptr);
    if (name->libdsk) {
      EXPECT_EQ(name->libdsk->path, c.file);
      EXPECT_EQ(name->libdsk->open_types.front(), c.libdsk_type);
    }
  }
}

// Whether the file was opened for writing since the watch began, by anyone (inotify reports the
// close of such an open, however short it was).
class WriteOpenWatch {
 public:
  explicit WriteOpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE), 0) << path;
  }
  ~WriteOpenWatch() { close(fd_); }
  WriteOpenWatch(const WriteOpenWatch&) = delete;
  WriteOpenWatch& operator=(const WriteOpenWatch&) = delete;
  bool Seen() const {
    alignas(inotify_event) char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// Formats every track of the medium in `spec` and writes a pattern into sector 4 (track 0).
void MakeImage(const std::string& spec) {
  EmulatedBios bios;
  std::string problem;
  bios.AddDrive(0, 1, OpenMedium(*NameMedium(spec), {}, problem));
  ASSERT_EQ(problem, "");
  varnok::ParamSaveArea save{};
  varnok::PatchDiskParams(bios, 0, 1, 18, save);
  for (int16_t track = 0; track < atari::kTracks; ++track) {
    int16_t status = 0;
    varnok::FormatTrack(bios, status, 0, track);
    ASSERT_EQ(status, 0);
  }
  varnok::SectorBuffer data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  int16_t status = 0;
  varnok::WriteSector(bios, status, 0, 0, 4, data);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(bios.OperationEnded(), "");
}

// An image opened only to be read (the source of a restore), of every kind a drive takes: its
// file is never open for writing, writes and formats are write-protected and leave it as it
// was, and a missing one is refused rather than taken as an unformatted disk.
TEST(OpenMedium, AReadOnlyMediumNeverOpensItsFileForWriting) {
  for (const char* spec : {"disk.atr", "disk.xfd", "disk.imd", "raw:disk.img", "edsk:disk.dsk"}) {
    SCOPED_TRACE(spec);
    ScratchDir dir;
    const std::string full =
        std::string(spec).find(':') == std::string::npos
            ? dir / spec
            : std::string(spec).substr(0, std::string(spec).find(':') + 1) +
                  (dir / std::string(spec).substr(std::string(spec).find(':') + 1));
    const MediumName name = *NameMedium(full);
    MakeImage(full);
    const Bytes before = ReadFile(name.file);
    ASSERT_FALSE(before.empty());

    std::string problem;
    uint8_t sector[256] = {};
    {
      // A drive's medium does open it for writing to read it: the watch sees that.
      WriteOpenWatch watch(name.file);
      std::unique_ptr<Medium> drive = OpenMedium(name, {}, problem);
      ASSERT_EQ(drive->Read(kAtari, 0, 0, 4, sector), kOk);
      drive.reset();
      EXPECT_TRUE(watch.Seen());
    }
    WriteOpenWatch watch(name.file);
    std::unique_ptr<Medium> medium = OpenMedium(name, {.read_only = true}, problem);
    ASSERT_NE(medium, nullptr) << problem;
    ASSERT_EQ(medium->Read(kAtari, 0, 0, 4, sector), kOk);
    EXPECT_EQ(sector[1], static_cast<uint8_t>(~4)) << "the stored byte of the pattern";
    EXPECT_EQ(medium->Write(kAtari, 0, 0, 5, sector), kWriteProtected);
    AddressField fields[18];
    for (int i = 0; i < 18; ++i) fields[i] = {1, 0, static_cast<uint8_t>(i + 1), 1};
    EXPECT_EQ(medium->Format(kAtari, 1, 0, 18, fields), kWriteProtected);
    EXPECT_EQ(medium->OperationEnded(), "");
    medium.reset();
    EXPECT_FALSE(watch.Seen()) << "opened for writing";
    EXPECT_EQ(ReadFile(name.file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
        << "a file was left beside the image";

    std::filesystem::remove(name.file);
    EXPECT_EQ(OpenMedium(name, {.read_only = true}, problem), nullptr);
    EXPECT_EQ(problem, name.file + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(name.file));
  }
}

// A drive holds the lock on its image for the run; a read-only medium of the same program on that
// file takes no lock of its own (which it would not get), while one of another file still does.
TEST(OpenMedium, AReadOnlyMediumOfADrivesImageLeavesTheLockToTheDrive) {
  for (const char* file : {"disk.atr", "disk.imd"}) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    MakeImage(dir / file);
    const MediumName name = *NameMedium(dir / file);
    std::string problem;
    std::unique_ptr<Medium> drive = OpenMedium(name, {}, problem);
    ASSERT_NE(drive, nullptr) << problem;
    EXPECT_EQ(OpenMedium(name, {.read_only = true}, problem), nullptr);
    EXPECT_NE(problem.find("in use by another program"), std::string::npos) << problem;
    std::unique_ptr<Medium> source = OpenMedium(name, {.read_only = true, .lock = false}, problem);
    ASSERT_NE(source, nullptr) << problem;
    uint8_t sector[256] = {};
    EXPECT_EQ(source->Read(kAtari, 0, 0, 4, sector), kOk);
    EXPECT_EQ(drive->Read(kAtari, 0, 0, 4, sector), kOk);
  }
}

}  // namespace
}  // namespace disk
