// The calls the FUSE front makes, on volumes in memory: what each leaves on the volume, and the
// errno it answers.
#include "mount/volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dosfs/test_volumes.h"

namespace varnok::mount {
namespace {

using dosfs::AtariDisk;
using dosfs::FsKind;

// A blank disk of the given kind, a store over it and a volume over the store, with the lines the
// volume says kept for the test. The members are built in the order they are declared, so the
// store finds its disk ready and `said` exists before the volume can say a line. Tests act through
// `volume` and then look at `disk`.
struct Mounted {
  explicit Mounted(FsKind kind, Settings s = {})
      : disk(dosfs::BlankDisk(kind)), store(disk), volume(store, WithSay(std::move(s))) {}
  // Replaces whatever `say` a test gave and keeps its other settings. The lambda holds `this`, so
  // a Mounted has to stay where it was built: a copy's volume would still report to the first
  // one's `said`.
  Settings WithSay(Settings s) {
    s.say = [this](const std::string& line) { said.push_back(line); };
    return s;
  }
  AtariDisk disk;
  dosfs::MemoryStore store;
  std::vector<std::string> said;
  Volume volume;
};

// A whole file written as a program writes one: create, write, close.
int WriteWhole(Volume& v, const std::string& path, const std::string& text) {
  uint64_t handle = 0;
  // Any answer but 0 ends it here, with no handle to release.
  if (const int error = Create(v, path, O_WRONLY | O_CREAT | O_TRUNC, handle)) return error;
  const int written = Write(v, handle, 0, text.data(), text.size());
  if (written < 0) return written;
  // Both calls are made even when the flush fails, so that the handle is not left open. The
  // flush's error comes first, as a program would see it from close.
  const int flushed = Flush(v, handle);
  const int released = Release(v, handle);
  return flushed != 0 ? flushed : released;
}

std::string ReadWhole(Volume& v, const std::string& path) {
  uint64_t handle = 0;
  if (Open(v, path, O_RDONLY, handle) != 0) return "<none>";
  std::string text(100000, '\0');
  const int n = Read(v, handle, 0, text.size(), text.data());
  Release(v, handle);
  // A failed read is negative and would turn into a huge size; taken as 0, it gives an empty
  // string.
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

// Looks at the sectors themselves, past the volume and its buffers, so it sees only what was
// really written. `found` tells an empty file from an absent one. The path has no leading slash.
std::string OnDisk(AtariDisk& disk, const std::string& path) {
  bool found = false;
  const dosfs::Bytes bytes = dosfs::FileOn(disk, path, &found);
  return found ? std::string(bytes.begin(), bytes.end()) : "<none>";
}

// Each TEST_P below runs once for each of the three kinds, with the kind as its parameter.
class EveryKind : public ::testing::TestWithParam<FsKind> {};
INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::Values(FsKind::kMyDos, FsKind::kAtariDos2, FsKind::kSpartaDos));

// Several failures share an errno, EIO for one, so the way back is not possible. The numbers are
// positive here; the volume's calls answer with them negated.
TEST(Errnos, EveryDosfsFailureHasItsErrno) {
  const std::vector<std::pair<dosfs::Error, int>> table = {
      {dosfs::Error::kNone, 0},
      {dosfs::Error::kReadFailed, EIO},
      {dosfs::Error::kWriteFailed, EIO},
      {dosfs::Error::kWriteProtected, EROFS},
      {dosfs::Error::kNoVolume, EIO},
      {dosfs::Error::kNotWritable, EROFS},
      {dosfs::Error::kNotSound, EIO},
      {dosfs::Error::kBadName, EINVAL},
      {dosfs::Error::kNotFound, ENOENT},
      {dosfs::Error::kNotADirectory, ENOTDIR},
      {dosfs::Error::kIsADirectory, EISDIR},
      {dosfs::Error::kExists, EEXIST},
      {dosfs::Error::kDirectoryFull, ENOSPC},
      {dosfs::Error::kNoRoom, ENOSPC},
      {dosfs::Error::kNotEmpty, ENOTEMPTY},
      {dosfs::Error::kLocked, EACCES},
      {dosfs::Error::kNoSubdirectories, EPERM},
      {dosfs::Error::kNoVolumeName, EINVAL},
      {dosfs::Error::kBrokenFile, EIO},
      {dosfs::Error::kStopped, EINTR},
  };
  for (const auto& [error, number] : table) {
    // The failure's own number is printed because the errno would not tell which of the rows
    // sharing it went wrong.
    EXPECT_EQ(ErrnoOf(error), number) << static_cast<int>(error);
  }
}

TEST(Names, TemporaryNamesAndRefusals) {
  for (const char* name : {".a.txt.Xy12Zq", ".notes.swp", "notes~", "4913"}) {
    EXPECT_TRUE(TemporaryName(name)) << name;
  }
  // Near misses: an ordinary name, a tilde that is not at the end, and a name that merely begins
  // with 4913.
  for (const char* name : {"NOTES.TXT", "A~B", "49130"}) EXPECT_FALSE(TemporaryName(name)) << name;
  std::string why;
  EXPECT_EQ(NameRefusal("GOOD.TXT", FsKind::kMyDos, why), 0);
  // The name part has 11 characters where 8 are allowed; in A.TEXT below it is the extension, 4
  // where 3 are.
  EXPECT_EQ(NameRefusal("TOOLONGNAME.TXT", FsKind::kMyDos, why), ENAMETOOLONG);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(NameRefusal("A.TEXT", FsKind::kSpartaDos, why), ENAMETOOLONG);
  EXPECT_EQ(NameRefusal("A-B.TXT", FsKind::kSpartaDos, why), EINVAL);
  // The characters are all allowed ones; it is the digit in first place that is refused.
  EXPECT_EQ(NameRefusal("1A.TXT", FsKind::kMyDos, why), EINVAL);
}

TEST_P(EveryKind, FileWrittenIsOneWholeFileFoundInAnyCase) {
  Mounted m(GetParam());
  ASSERT_EQ(WriteWhole(m.volume, "/notes.txt", "hello"), 0);
  EXPECT_EQ(OnDisk(m.disk, "NOTES.TXT"), "hello");
  EXPECT_EQ(ReadWhole(m.volume, "/Notes.Txt"), "hello");
  Attributes a;
  ASSERT_EQ(GetAttributes(m.volume, "/NOTES.TXT", a), 0);
  EXPECT_EQ(a.bytes, 5);
  std::vector<std::string> names;
  ASSERT_EQ(ReadDirectory(m.volume, "/", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"NOTES.TXT"});
  // Written again: replaced, and the volume holds one file.
  ASSERT_EQ(WriteWhole(m.volume, "/NOTES.TXT", "second"), 0);
  EXPECT_EQ(OnDisk(m.disk, "NOTES.TXT"), "second");
  EXPECT_TRUE(dosfs::Sound(m.disk));
}

TEST_P(EveryKind, UntilClosedANewFileIsNotOnTheVolume) {
  Mounted m(GetParam());
  uint64_t handle = 0;
  ASSERT_EQ(Create(m.volume, "/A.DAT", O_WRONLY | O_CREAT, handle), 0);
  ASSERT_EQ(Write(m.volume, handle, 0, "abc", 3), 3);
  EXPECT_EQ(OnDisk(m.disk, "A.DAT"), "<none>");
  Attributes a;
  // The size comes from the open buffer, found under the upper case name though nothing is on the
  // disk yet.
  ASSERT_EQ(GetAttributes(m.volume, "/a.dat", a), 0);
  EXPECT_EQ(a.bytes, 3);
  // No flush came before it: a release alone must write a changed file too.
  ASSERT_EQ(Release(m.volume, handle), 0);
  EXPECT_EQ(OnDisk(m.disk, "A.DAT"), "abc");
}

TEST_P(EveryKind, NameTheDosRefusesIsRefusedAndSaid) {
  Mounted m(GetParam());
  const AtariDisk before = m.disk;
  // The name is both too long and has a hyphen; the length decides the errno.
  EXPECT_EQ(WriteWhole(m.volume, "/a-long-name.text", "x"), -ENAMETOOLONG);
  EXPECT_EQ(WriteWhole(m.volume, "/a+b", "x"), -EINVAL);
  EXPECT_EQ(m.said.size(), 2u);
  EXPECT_EQ(m.disk.sectors, before.sectors);
}

TEST_P(EveryKind, TemporaryNameLivesInMemoryUntilRenamedToItsOwn) {
  Mounted m(GetParam());
  ASSERT_EQ(WriteWhole(m.volume, "/NOTES.TXT", "old"), 0);
  ASSERT_EQ(WriteWhole(m.volume, "/.NOTES.TXT.a1B2c3", "new bytes"), 0);
  EXPECT_EQ(ReadWhole(m.volume, "/.NOTES.TXT.a1B2c3"), "new bytes");
  EXPECT_EQ(ReadWhole(m.volume, "/.notes.txt.A1B2C3"), "<none>");  // kept as given
  std::vector<std::string> names;
  ASSERT_EQ(ReadDirectory(m.volume, "/", names), 0);
  // The listing joins the volume's own entry with the temporary name held in memory.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(OnDisk(m.disk, "NOTES.TXT"), "old");
  EXPECT_EQ(Unsaved(m.volume).size(), 1u);
  // The editor's save: the temporary file renamed over the old one, one replace.
  ASSERT_EQ(Rename(m.volume, "/.NOTES.TXT.a1B2c3", "/notes.txt", false), 0);
  EXPECT_EQ(OnDisk(m.disk, "NOTES.TXT"), "new bytes");
  EXPECT_TRUE(Unsaved(m.volume).empty());
  ASSERT_EQ(ReadDirectory(m.volume, "/", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"NOTES.TXT"});
  EXPECT_TRUE(dosfs::Sound(m.disk));
  // vim's probe: made and deleted, the volume never sees it.
  const AtariDisk before = m.disk;
  // Writing no bytes answers 0, which WriteWhole does not take for an error.
  ASSERT_EQ(WriteWhole(m.volume, "/4913", ""), 0);
  ASSERT_EQ(Unlink(m.volume, "/4913"), 0);
  EXPECT_EQ(m.disk.sectors, before.sectors);
}

TEST_P(EveryKind, RenameOntoAFileReplacesItAndIntoAnotherDirectoryIsExdev) {
  Mounted m(GetParam());
  ASSERT_EQ(WriteWhole(m.volume, "/A.TXT", "aaa"), 0);
  ASSERT_EQ(WriteWhole(m.volume, "/B.TXT", "bbbb"), 0);
  ASSERT_EQ(Rename(m.volume, "/a.txt", "/b.txt", false), 0);
  EXPECT_EQ(OnDisk(m.disk, "B.TXT"), "aaa");
  EXPECT_EQ(OnDisk(m.disk, "A.TXT"), "<none>");
  ASSERT_EQ(Rename(m.volume, "/B.TXT", "/C.TXT", false), 0);
  EXPECT_EQ(OnDisk(m.disk, "C.TXT"), "aaa");
  ASSERT_EQ(WriteWhole(m.volume, "/D.TXT", "d"), 0);
  // With no_replace an existing target refuses the rename, and both files stay; the checks below
  // still find C.TXT with its bytes.
  EXPECT_EQ(Rename(m.volume, "/C.TXT", "/D.TXT", true), -EEXIST);
  EXPECT_EQ(Rename(m.volume, "/C.TXT", "/toolongname.txt", false), -ENAMETOOLONG);
  // A file of the volume never leaves it for a temporary name in memory.
  EXPECT_EQ(Rename(m.volume, "/C.TXT", "/C.TXT~", false), -EXDEV);
  EXPECT_EQ(OnDisk(m.disk, "C.TXT"), "aaa");
  // Atari DOS 2 has no subdirectories, so there the making itself is refused, with EPERM, and
  // there is no second directory to rename into.
  if (GetParam() != FsKind::kAtariDos2) {
    ASSERT_EQ(MakeDirectory(m.volume, "/sub"), 0);
    EXPECT_EQ(Rename(m.volume, "/C.TXT", "/SUB/C.TXT", false), -EXDEV);
  } else {
    EXPECT_EQ(MakeDirectory(m.volume, "/sub"), -EPERM);
  }
  EXPECT_TRUE(dosfs::Sound(m.disk));
}

TEST_P(EveryKind, FullDiskIsEnospcAndThePartialFileAbsent) {
  Mounted m(GetParam());
  const AtariDisk before = m.disk;
  const int64_t room = dosfs::RoomInBytes(m.volume.identity);
  // One byte more than the blank volume can hold. The write into memory succeeds, and the refusal
  // comes when the file is flushed.
  EXPECT_EQ(WriteWhole(m.volume, "/BIG.DAT", std::string(static_cast<size_t>(room) + 1, 'x')),
            -ENOSPC);
  // WriteWhole flushes and then releases, yet one line is said: the release does not try the
  // refused write again.
  EXPECT_EQ(m.said.size(), 1u);
  EXPECT_EQ(m.disk.sectors, before.sectors);
  Attributes a;
  EXPECT_EQ(GetAttributes(m.volume, "/BIG.DAT", a), -ENOENT);
  std::vector<std::string> names;
  ASSERT_EQ(ReadDirectory(m.volume, "/", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_P(EveryKind, ChmodLocksAndUnlocksAndALockedFileIsNotWritten) {
  Mounted m(GetParam());
  ASSERT_EQ(WriteWhole(m.volume, "/A.TXT", "aaa"), 0);
  // No write bit is set in 0444, which locks the file; 0644 below has the owner's bit and unlocks
  // it.
  ASSERT_EQ(ChangeMode(m.volume, "/A.TXT", 0444), 0);
  Attributes a;
  ASSERT_EQ(GetAttributes(m.volume, "/A.TXT", a), 0);
  EXPECT_TRUE(a.read_only);
  uint64_t handle = 0;
  // Refused at the open, before a program can write bytes that could not be kept.
  EXPECT_EQ(Open(m.volume, "/A.TXT", O_WRONLY, handle), -EACCES);
  EXPECT_EQ(Unlink(m.volume, "/A.TXT"), -EACCES);
  ASSERT_EQ(ChangeMode(m.volume, "/A.TXT", 0644), 0);
  ASSERT_EQ(GetAttributes(m.volume, "/A.TXT", a), 0);
  EXPECT_FALSE(a.read_only);
  ASSERT_EQ(Unlink(m.volume, "/A.TXT"), 0);
  EXPECT_EQ(OnDisk(m.disk, "A.TXT"), "<none>");
}

TEST_P(EveryKind, ReadOnlyRefusesEveryChange) {
  Settings s;
  s.read_only = true;
  Mounted m(GetParam(), s);
  uint64_t handle = 0;
  EXPECT_EQ(Create(m.volume, "/A.TXT", O_WRONLY | O_CREAT, handle), -EROFS);
  EXPECT_EQ(MakeDirectory(m.volume, "/SUB"), -EROFS);
}

TEST(Directories, MadeRemovedAndNotEmptyRefused) {
  Mounted m(FsKind::kSpartaDos);
  ASSERT_EQ(MakeDirectory(m.volume, "/games"), 0);
  EXPECT_EQ(MakeDirectory(m.volume, "/GAMES"), -EEXIST);
  ASSERT_EQ(WriteWhole(m.volume, "/games/river.xex", "r"), 0);
  EXPECT_EQ(OnDisk(m.disk, "GAMES/RIVER.XEX"), "r");
  EXPECT_EQ(RemoveDirectory(m.volume, "/GAMES"), -ENOTEMPTY);
  ASSERT_EQ(Unlink(m.volume, "/GAMES/RIVER.XEX"), 0);
  // A temporary file in memory keeps it from being empty too.
  ASSERT_EQ(WriteWhole(m.volume, "/GAMES/x~", "t"), 0);
  // The volume's own directory is empty by now; the buffer under its path is what refuses the
  // removal.
  EXPECT_EQ(RemoveDirectory(m.volume, "/GAMES"), -ENOTEMPTY);
  ASSERT_EQ(Unlink(m.volume, "/GAMES/x~"), 0);
  ASSERT_EQ(RemoveDirectory(m.volume, "/games"), 0);
  Attributes a;
  EXPECT_EQ(GetAttributes(m.volume, "/GAMES", a), -ENOENT);
  EXPECT_TRUE(dosfs::Sound(m.disk));
}

TEST(Text, AtasciiEndsOfLineShownAsLf) {
  Settings s;
  s.text = true;
  Mounted m(FsKind::kMyDos, s);
  ASSERT_EQ(WriteWhole(m.volume, "/T.TXT", "one\ntwo\n"), 0);
  // Each LF became one 9Bh, so the size stays 8 bytes. The escape ends after 9B because the "t"
  // that follows is no hex digit; a letter from a to f there would be taken into it.
  EXPECT_EQ(OnDisk(m.disk, "T.TXT"), "one\x9Btwo\x9B");
  EXPECT_EQ(ReadWhole(m.volume, "/T.TXT"), "one\ntwo\n");
}

TEST(Times, SpartaDosDatesAreTheFilesTimes) {
  Settings s;
  s.volume_time = 12345;
  // A fixed clock, so that the date of the new entry can be checked.
  s.now = [] {
    dosfs::Stamp t;
    t.day = 2;
    t.month = 3;
    t.year = 99;
    t.hour = 4;
    return t;
  };
  Mounted sparta(FsKind::kSpartaDos, s);
  ASSERT_EQ(WriteWhole(sparta.volume, "/A.TXT", "a"), 0);
  Attributes a;
  ASSERT_EQ(GetAttributes(sparta.volume, "/A.TXT", a), 0);
  std::tm local{};
  const std::time_t t = a.time;
  // The stamp has no time zone and is taken as local time, so comparing local fields gives the
  // same result in any zone. The stamp's months count from 1 and tm_mon from 0: month 3 is 2 here.
  // Year 99 is 1999 in both.
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_year, 99);
  EXPECT_EQ(local.tm_mon, 2);
  EXPECT_EQ(local.tm_mday, 2);
  EXPECT_EQ(local.tm_hour, 4);
  // The same settings, clock included, but MyDOS entries carry no date, so the file shows
  // volume_time instead.
  Mounted mydos(FsKind::kMyDos, s);
  ASSERT_EQ(WriteWhole(mydos.volume, "/A.TXT", "a"), 0);
  ASSERT_EQ(GetAttributes(mydos.volume, "/A.TXT", a), 0);
  EXPECT_EQ(a.time, 12345);
}

}  // namespace
}  // namespace varnok::mount
