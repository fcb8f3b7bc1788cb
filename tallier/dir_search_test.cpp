/*
 * Checks the file search on real directories: tests lay out files in a ScratchDir, run FindFiles
 * through a SearchCache and compare the names it appends. Exact and case-folded lookups share the
 * cache, so one test mixes them on a single one. Another searches in a child process without
 * root's rights, and the last goes on only where a case-insensitive folder can be made.
 */
#include "tallier/dir_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "testing/tallier_test_support.h"

namespace tallier {
namespace {

// One write bit, whoever it is for, clears the read-only bit, so modes 0200 and 0002 both give
// 0x00, while 0444 on .profile gives 0x01 + 0x02 = 0x03. The dot entries stay at 0x10 even with
// mode 0555, the value by which the search leaves them out.
TEST(AttributeByte, DirectoryReadOnlyAndHiddenBits) {
  struct Case {
    bool dir;
    mode_t mode;
    const char* name;
    uint8_t attr;
  };
  for (const Case& c :
       {Case{true, 0755, "sub", 0x10}, Case{true, 0755, ".", 0x10}, Case{true, 0755, "..", 0x10},
        Case{true, 0755, ".git", 0x12}, Case{true, 0555, "locked", 0x11},
        Case{true, 0555, ".", 0x10}, Case{true, 0555, "..", 0x10}, Case{false, 0644, "a.txt", 0x00},
        Case{false, 0444, "a.txt", 0x01}, Case{false, 0200, "w", 0x00},
        Case{false, 0002, "w", 0x00}, Case{false, 0444, ".profile", 0x03}}) {
    EXPECT_EQ(AttributeByte(c.dir, c.mode, c.name), c.attr) << c.name << " " << std::oct << c.mode;
  }
}

TEST(FindFiles, DotEntriesOfADirectoryThatCannotBeSearchedAreNotListed) {
  // A directory that may be read but not searched: its names can be had, their inodes cannot.
  test::ScratchDir dir;
  // The child may run as nobody and has to pass through the scratch directory to reach d.
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  std::filesystem::create_directory(dir.path / "d");
  test::WriteFile(dir / "d/a", "abc");
  std::filesystem::permissions(dir.path / "d", std::filesystem::perms(0644));
  const pid_t pid = fork();
  // Giving up root cannot be undone, so the search runs in a process of its own. The group goes
  // first, since setgid would be refused once the user is no longer root. The child leaves by
  // _exit, which keeps the destructor of dir from running in it.
  if (pid == 0) {
    // The superuser may search anything; look as nobody.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    SearchCache cache;
    std::vector<FoundFile> found;
    FindFiles(cache, dir / "d/*", found);
    std::vector<std::string> names;
    for (const FoundFile& f : found) names.push_back(f.name);
    _exit(names == std::vector<std::string>{"a"} ? 0 : 1);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Comes before the assertion, which would leave the test at once: without the search bit an
  // ordinary user could not delete d/a afterwards.
  std::filesystem::permissions(dir.path / "d", std::filesystem::perms(0755));
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "1: the search found more than the file a";
}

TEST(FindFiles, ANameSpelledExactlyFindsThatEntryAloneOtherwiseAnyCase) {
  test::ScratchDir dir;
  for (const char* name : {"A.TXT", "a.txt", "b.TXT"}) test::WriteFile(dir / name, "x");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{"a.txt", {"a.txt"}}, Case{"A.TXT", {"A.TXT"}}, Case{"A.txt", {"A.TXT", "a.txt"}},
        Case{"B.txt", {"b.TXT"}}, Case{"*.TXT", {"A.TXT", "a.txt", "b.TXT"}},
        Case{"?.txt", {"A.TXT", "a.txt", "b.TXT"}}, Case{"c.txt", {}}}) {
    SearchCache cache;
    std::vector<FoundFile> found;
    FindFiles(cache, dir / c.pattern, found);
    std::vector<std::string> names;
    for (const FoundFile& f : found) names.push_back(f.name);
    // readdir promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
  }
}

TEST(FindFiles, ThousandsOfPlainNamesThroughOneCacheEachFindTheirOwn) {
  // As the shell hands them over: every name of a big directory, one after the other, with case
  // twins among them and names spelt by no entry in between.
  test::ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("f" + std::to_string(i) + (i % 3 ? ".txt" : ""));
  names.push_back("TWIN");
  names.push_back("twin");
  for (const std::string& name : names) test::WriteFile(dir / name, "x");
  SearchCache cache;
  std::vector<FoundFile> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    found.clear();
    FindFiles(cache, dir / names[i], found);
    ASSERT_EQ(found.size(), 1u) << names[i];
    EXPECT_EQ(found[0].name, names[i]);
    EXPECT_EQ(found[0].path, dir / names[i]);
    // Index 0 already asks for F0, which no entry spells, so folded lookups come in among the
    // exact ones instead of after them. The test for f keeps out index 3000, TWIN, which would
    // turn into FWIN and find nothing.
    if (i % 500 == 0 && names[i][0] == 'f') {
      found.clear();
      FindFiles(cache, dir / ("F" + names[i].substr(1)), found);
      ASSERT_EQ(found.size(), 1u) << names[i] << " in another case";
      EXPECT_EQ(found[0].name, names[i]);
      found.clear();
      FindFiles(cache, dir / ("missing" + names[i]), found);
      EXPECT_TRUE(found.empty());
    }
  }
  found.clear();
  FindFiles(cache, dir / "Twin", found);
  EXPECT_EQ(found.size(), 2u) << "a name no entry spells finds both twins";
}

TEST(OpensOnlyAsSpelt, NotWhereTheDirectoryCannotBeReadOrFoldsCase) {
  test::ScratchDir dir;
  test::WriteFile(dir / "file", "x");
  SearchCache cache;
  for (const std::string& directory :
       {dir / "missing/", dir / "file/", std::string("/proc/"), std::string("/proc/self/")}) {
    EXPECT_FALSE(OpensOnlyAsSpelt(cache, directory)) << directory;
  }
  // A case-insensitive folder, where the file system lets one be made: an open of a.txt there
  // would open A.TXT.
  std::filesystem::create_directory(dir.path / "folded");
  const int fd = open((dir / "folded").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first so that setting the new one keeps the rest. Linux lets this flag
  // change only on an empty directory, so A.TXT is written afterwards.
  const bool folds = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_CASEFOLD_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!folds) GTEST_SKIP() << "this file system has no case-insensitive folders";
  EXPECT_FALSE(OpensOnlyAsSpelt(cache, dir / "folded/"));
  test::WriteFile(dir / "folded/A.TXT", "x");
  std::vector<FoundFile> found;
  FindFiles(cache, dir / "folded/a.txt", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "A.TXT");
}

}  // namespace
}  // namespace tallier
