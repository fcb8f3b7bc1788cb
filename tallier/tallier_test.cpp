// The list as the built program prints it, run in scratch directories.
#include "tallier/tallier.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "tallier/hex_text.h"
#include "testing/tallier_test_support.h"

namespace tallier {
namespace {

using test::BitwiseCrc;
using test::ScratchDir;
using test::WriteFile;

// The status stays -1 unless the process exited by itself, so a run killed by a signal cannot be
// taken for exit status 0.
struct Result {
  int status = -1;
  std::string out, err;
};

// Makes unshare fail with EPERM in this process and what it runs, as container profiles do:
// every thread then shares one descriptor table. False when the filter cannot be had.
bool RefuseUnshare() {
  // The filter loads the system call number and compares it with that of unshare. The jump offsets
  // count from the next instruction: on a match 0 are skipped and the call gets EPERM, otherwise 1
  // is skipped and the call is allowed. Putting an instruction between them would need new
  // offsets.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The kernel copies the instructions during the prctl call, so the local array need not outlive
  // this function.
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  // PR_SET_NO_NEW_PRIVS has to come first: without it an unprivileged process is refused the
  // filter. Both settings last through execv, so they hold in the program that is run.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs the built program in `cwd` with standard output going to `out_path` (a scratch file when
// empty), under a descriptor limit when one is given, or `command` instead when it is given;
// with `shared_table`, its threads cannot have descriptor tables of their own.
Result RunProgram(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                  const std::string& out_path = "", rlim_t descriptor_limit = 0,
                  const std::vector<std::string>& command = {}, bool shared_table = false) {
  ScratchDir capture;
  // Only standard output can be sent elsewhere; the error output goes to the capture directory in
  // each run.
  const std::string out_file = out_path.empty() ? capture / "out" : out_path;
  const std::string err_file = capture / "err";
  // The array holds pointers into the caller's strings, so the loops below take them by reference;
  // a pointer into a copy would dangle by the time of execv.
  std::vector<char*> argv = {const_cast<char*>(TALLIER_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // A command replaces the whole argument list, the program path and `args` included, and its
  // first string becomes the file to execute.
  if (!command.empty()) argv.clear();
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  // The child leaves through _exit on each failure path, so it does not run the exit handlers of
  // the test process or write that process's buffered output a second time. The codes tell the
  // steps apart: 126 for files and directory, 125 for the limit, 124 for the filter, 127 for
  // execv.
  if (pid == 0) {
    // Both files are opened before the chdir, so a relative `out_path` would count from the test's
    // directory and not from `cwd`.
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    // Only the standard descriptors go with it, as from a shell: a limit of 4 leaves one free.
    close_range(3, ~0u, 0);
    // The limit comes after the redirection: opening the two files takes descriptors beyond the
    // standard three, which a limit of 4 would not allow. A limit of 0 leaves the inherited one in
    // place.
    const rlimit limit = {descriptor_limit, descriptor_limit};
    if (descriptor_limit != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    if (shared_table && !RefuseUnshare()) _exit(124);
    alarm(120);  // a run that hangs ends as killed instead of holding the tests
    // The pending alarm survives execv, and its signal ends a program that does not handle it.
    // execv returns only when it fails.
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  int wstatus = 0;
  // Both files are read after the process has ended, when its output is complete.
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // With an `out_path` given, such as /dev/full, nothing is read back and `out` stays empty.
  if (out_path.empty()) r.out = test::ReadFile(out_file);
  r.err = test::ReadFile(err_file);
  return r;
}

// The lines of the output; every line must end with CR LF.
std::vector<std::string> Lines(const std::string& out) {
  // Each step takes the text up to the next CR LF and goes on two bytes later: "a\r\n\r\n" gives
  // "a" and an empty line, and `start` ends at 5, the size. Text without a final CR LF leaves
  // `start` short of the size, and empty output gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = out.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a line end other than CR LF";
    lines.push_back(line);
  }
  EXPECT_EQ(start, out.size()) << "output after the last CR LF";
  return lines;
}

// Pads by bytes, so it fits names of one byte per character. "abc" gets 21 blanks to reach 24
// columns, then the two blanks and four digits of the CRC field; from 24 bytes on, only those two
// blanks remain.
std::string FileLine(const std::string& name, uint16_t crc) {
  return name + std::string(name.size() < 24 ? 24 - name.size() : 0, ' ') + "  " + HexWord(crc);
}
// Unlike the CRC field, an error text brings no blanks of its own here: it starts right at column
// 25, and a name of 24 bytes or more gets one blank before it.
std::string ErrorLine(const std::string& name, const std::string& text) {
  return name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + text;
}

// The names of a directory in the order it gives them.
std::vector<std::string> DirectoryOrder(const std::filesystem::path& dir) {
  // The names are not sorted, and "." and ".." are among them. The program lists the matches of a
  // wildcard in this same order, so the tests walk these names and pick those they expect instead
  // of writing down an order that depends on the file system.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  return names;
}

void ExpectHeading(const std::vector<std::string>& lines, const std::filesystem::path& cwd) {
  // A failed ASSERT returns from this function alone and the caller carries on, which is why
  // callers still guard their own use of the first five lines.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "TALLIER 1.01");
  EXPECT_EQ(lines[1], "A FREE utility for You!");
  EXPECT_EQ(lines[2], "List for     : " + cwd.string());
  // The date is checked for its shape only, as the day of the run is not known here: month and day
  // without leading zeros, then four digits for the year.
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex("Generated    : ([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{4}")))
      << lines[3];
  EXPECT_EQ(lines[4], "");
}

// A whole list: heading, column heads, the file lines, the dashes, the total and the end line.
void ExpectList(const Result& r, const std::filesystem::path& cwd,
                const std::vector<std::string>& file_lines, const std::string& total_field) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ExpectHeading(lines, cwd);
  // The heading is taken from the output itself, because ExpectHeading has checked it and its date
  // varies. The minimum keeps the range valid when fewer than five lines came out.
  std::vector<std::string> expected(lines.begin(),
                                    lines.begin() + std::min<std::size_t>(5, lines.size()));
  for (const char* l : {"Current CRC-16 Values:", "", "    F i l e n a m e     CRC-16",
                        "----------------------  ------"}) {
    expected.push_back(l);
  }
  expected.insert(expected.end(), file_lines.begin(), file_lines.end());
  expected.push_back("-------------------------------");
  expected.push_back("Checksum Total:    " + total_field);
  expected.push_back("* End of List *");
  // The lists are compared whole, so an extra line, a missing one or a wrong order fails as well
  // as a wrong value.
  EXPECT_EQ(lines, expected);
}

TEST(TallierList, NoArgumentPrintsHeadingAndUsage) {
  ScratchDir dir;
  const Result r = RunProgram(dir.path, {});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = Lines(r.out);
  ExpectHeading(lines, dir.path);
  // What follows the heading must be the usage text and nothing else: no column heads and no
  // total. The minimum guards against a short output, as in ExpectList.
  const std::vector<std::string> usage(lines.begin() + std::min<std::size_t>(5, lines.size()),
                                       lines.end());
  EXPECT_EQ(usage, (std::vector<std::string>{
                       "USAGE:  TALLIER <filespec> [ > Output File]",
                       "Filespec may be (*.*),(*.TXT),(filename) etc.",
                       "Output may be directed to file by using the > redirection symbol,",
                       "as in TALLIER *.* > TEMP.LST"}));
}

TEST(TallierOptions, HelpAndVersionBeforeTheEndOfOptionsAreShownInsteadOfAList) {
  ScratchDir dir;
  // Files with the names of the options exist, so a run that took an option for a pattern would
  // print a list with a line for it and differ from the expected text.
  WriteFile(dir / "--help", "abc");
  WriteFile(dir / "--version", "abc");
  const std::string help = HelpText(), version = VersionText();
  ASSERT_EQ(help.rfind("Usage: tallier PATTERN...\n", 0), 0u) << help;
  ASSERT_EQ(version, "tallier 1.01 (varnok " VARNOK_VERSION ")\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first of the two options wins, whatever surrounds it: "--version" before "--help" gives
  // the version. A pattern before the option, or a "--" after it, changes nothing.
  for (const Case& c :
       {Case{{"--help"}, help}, Case{{"--version"}, version}, Case{{"*", "--help"}, help},
        Case{{"--version", "--help"}, version}, Case{{"--help", "--version"}, help},
        Case{{"x", "--help", "--", "y"}, help}, Case{{"--version", "--"}, version}}) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result r = RunProgram(dir.path, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Shown as a list is: a text that cannot be written is run-time error 101.
  const Result full = RunProgram(dir.path, {"--help"}, "/dev/full");
  // The text goes through the same buffer as a list and fails when it is flushed at the end of the
  // run.
  EXPECT_EQ(full.status, 101);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and leaves the rest of its wording open.
  EXPECT_EQ(full.err.rfind("Runtime error 101 ", 0), 0u) << full.err;
}

TEST(TallierOptions, AfterTheEndOfOptionsAndOtherwiseEveryArgumentIsAPattern) {
  ScratchDir dir;
  for (const char* name : {"--help", "--version", "--", "-x", "--all"})
    WriteFile(dir / name, "abc");
  WriteFile(dir / "b", "123456789");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;  // listed, in this order
  };
  // The first "--" ends the options and is dropped, so in "-- --" the second one is a pattern that
  // finds the file named "--". "--nothing" and "-" are patterns as well, but no file has these
  // names, and the list stays empty.
  for (const Case& c :
       {Case{{"--", "--help"}, {"--help"}}, Case{{"./--help"}, {"--help"}},
        Case{{"--", "--version", "--help", "b"}, {"--version", "--help", "b"}},
        Case{{"b", "--", "--help"}, {"b", "--help"}}, Case{{"--", "--"}, {"--"}},
        Case{{"--", "--", "--help"}, {"--", "--help"}}, Case{{"-x", "--all"}, {"-x", "--all"}},
        Case{{"--nothing"}, {}}, Case{{"-"}, {}}}) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> lines;
    uint32_t total = 0;
    for (const std::string& name : c.names) {
      // 0xBB3D is the CRC of "123456789" and 0x9738 that of "abc".
      const uint16_t crc = name == "b" ? 0xBB3D : 0x9738;
      lines.push_back(FileLine(name, crc));
      // The sum needs more than 16 bits: "--version", "--help" and "b" give 0x9738 + 0x9738 +
      // 0xBB3D = 0x1E9AD.
      total += crc;
    }
    ExpectList(RunProgram(dir.path, c.args), dir.path, lines,
               total == 0 ? std::string(11, ' ') : TotalField(total));
  }
  // "--" alone leaves no pattern: the heading and the usage text, as with no argument.
  const Result usage = RunProgram(dir.path, {"--"});
  EXPECT_EQ(usage.status, 0);
  std::vector<std::string> lines = Lines(usage.out),
                           no_argument = Lines(RunProgram(dir.path, {}).out);
  // Five lines of heading and four of usage. The size is asserted before the erasures, which need
  // a fourth line to exist.
  ASSERT_EQ(lines.size(), 9u);
  ASSERT_EQ(no_argument.size(), 9u);
  lines.erase(lines.begin() + 3);  // the date, which may turn meanwhile
  no_argument.erase(no_argument.begin() + 3);
  EXPECT_EQ(lines, no_argument);
  EXPECT_EQ(lines.back(), "as in TALLIER *.* > TEMP.LST");
}

TEST(TallierList, NoMatchClosesTheListWithABlankTotal) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", "abc");
  // A directory without a match and a directory that does not exist end alike: exit status 0, no
  // file lines and a blank total.
  ExpectList(RunProgram(dir.path, {"*.xyz"}), dir.path, {}, std::string(11, ' '));
  ExpectList(RunProgram(dir.path, {"nosuchdir/*.*"}), dir.path, {}, std::string(11, ' '));
}

TEST(TallierList, FilesAroundTheBufferSizeInDirectoryOrder) {
  ScratchDir dir;
  // The fixed seed gives the same file contents in each run.
  std::mt19937_64 rng(11);
  // The sizes lie one byte below, at and above 32,768; the 70,000 zeros fill two such pieces and
  // leave 4,464 bytes over. The empty file must be listed too, with CRC 0000.
  std::map<std::string, std::string> files = {{"empty", ""},
                                              {"abc", "abc"},
                                              {"nine", "123456789"},
                                              {"s32767", test::RandomBytes(32767, rng)},
                                              {"s32768", test::RandomBytes(32768, rng)},
                                              {"s32769", test::RandomBytes(32769, rng)},
                                              {"zeros", std::string(70000, '\0')}};
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
  std::vector<std::string> expected;
  uint32_t total = 0;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (!files.count(name)) continue;
    expected.push_back(FileLine(name, BitwiseCrc(files[name])));
    total += BitwiseCrc(files[name]);
  }
  // The reference calculation is itself held against the two constants that other tests use;
  // otherwise an error shared by it and the program would go unnoticed.
  EXPECT_EQ(BitwiseCrc("abc"), 0x9738);
  EXPECT_EQ(BitwiseCrc("123456789"), 0xBB3D);
  ExpectList(RunProgram(dir.path, {"*.*"}), dir.path, expected, TotalField(total));
}

TEST(TallierList, Totals) {
  struct Case {
    std::vector<uint16_t> crcs;
    const char* total_field;
  };
  // The cases sum to 0xA177, 0x1A0F3 and 0x100F0, the last two carrying past 16 bits. In the
  // fourth a file is listed with CRC 0000 and the total is blank all the same.
  for (const Case& c :
       {Case{{0x9738, 0x0A3F}, "       A177"}, Case{{0xFFFF, 0xA0F4}, "      1A0F3"},
        Case{{0xFFFF, 0x00F1}, "      100F0"}, Case{{0x0000}, "           "}}) {
    ScratchDir dir;
    std::map<std::string, uint16_t> crc_of;
    for (std::size_t i = 0; i < c.crcs.size(); ++i) {
      const std::string name = "f" + std::to_string(i);
      // A CRC of 0 is had from an empty file; for the others the helper makes contents that have
      // the wanted CRC.
      WriteFile(dir / name, c.crcs[i] == 0 ? "" : test::BytesWithCrc(c.crcs[i]));
      crc_of[name] = c.crcs[i];
    }
    std::vector<std::string> expected;
    for (const std::string& name : DirectoryOrder(dir.path)) {
      if (crc_of.count(name)) expected.push_back(FileLine(name, crc_of[name]));
    }
    ExpectList(RunProgram(dir.path, {"f*"}), dir.path, expected, c.total_field);
  }
}

TEST(TallierList, HiddenFilesAndTheDirectoriesThatAreListed) {
  ScratchDir dir;
  WriteFile(dir / ".hidden", "abc");
  WriteFile(dir / "ro.txt", "123456789");
  std::filesystem::permissions(dir.path / "ro.txt", std::filesystem::perms(0444));
  std::filesystem::create_directory(dir.path / "sub");     // plain: never listed
  std::filesystem::create_directory(dir.path / ".git");    // hidden: listed, cannot be opened
  std::filesystem::create_directory(dir.path / "locked");  // read-only: likewise
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms(0555));
  // "sub" is left out of this map, so a line for it would be one too many in the comparison. The
  // file without write permission is still read and gets its CRC.
  const std::map<std::string, std::string> listed = {
      {".hidden", FileLine(".hidden", 0x9738)},
      {"ro.txt", FileLine("ro.txt", 0xBB3D)},
      {".git", ErrorLine(".git", "File access denied.")},
      {"locked", ErrorLine("locked", "File access denied.")}};
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (listed.count(name)) expected.push_back(listed.at(name));
  }
  // The two directories have lines but add nothing to the total, which is 0x9738 + 0xBB3D =
  // 0x15275.
  ExpectList(RunProgram(dir.path, {"*.*"}), dir.path, expected, TotalField(0x9738 + 0xBB3D));
}

TEST(TallierList, PatternIsUsedWholeAndFilesOpenWhereFound) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "datafolder");
  // Its contents differ from those of datafolder/a.TXT, so opening the found name without its
  // directory part would show as another CRC.
  WriteFile(dir / "a.TXT", "not this one");  // the same name in the current directory
  WriteFile(dir / "datafolder/a.TXT", "abc");
  WriteFile(dir / "datafolder/b.TX", "123456789");
  // Sixteen characters: cut at twelve it would have asked for *.TX.
  ExpectList(RunProgram(dir.path, {"datafolder/*.TXT"}), dir.path, {FileLine("a.TXT", 0x9738)},
             "       9738");
  // The lower-case pattern finds b.TX and leaves a.TXT out, as the name has to end where the
  // pattern does.
  ExpectList(RunProgram(dir.path, {"datafolder/*.tx"}), dir.path, {FileLine("b.TX", 0xBB3D)},
             "       BB3D");
  // "A.txt" has no wildcard and no file of that spelling, so it is found by the search without
  // regard to case. The line shows the directory's spelling, a.TXT, without the path.
  ExpectList(RunProgram("/", {(dir.path / "datafolder" / "A.txt").string()}), "/",
             {FileLine("a.TXT", 0x9738)}, "       9738");
}

TEST(TallierList, EveryArgumentGoesIntoOneListWithOneTotal) {
  ScratchDir dir;
  WriteFile(dir / "nine", "123456789");
  WriteFile(dir / "x.abc", "abc");
  // The CRC of these contents begins with a 0 digit, which the CRC field keeps.
  const std::string zero_crc = test::BytesWithCrc(0x0A3F);
  WriteFile(dir / "y.abc", zero_crc);
  std::vector<std::string> abc_lines;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (name == "x.abc") abc_lines.push_back(FileLine(name, 0x9738));
    if (name == "y.abc") abc_lines.push_back(FileLine(name, 0x0A3F));
  }
  std::vector<std::string> expected = {FileLine("nine", 0xBB3D)};
  expected.insert(expected.end(), abc_lines.begin(), abc_lines.end());
  expected.push_back(FileLine("nine", 0xBB3D));  // named again, listed again
  // The file named twice counts twice: the total is 0x217F1.
  ExpectList(RunProgram(dir.path, {"NINE", "*.ABC", "missing/*", "nine"}), dir.path, expected,
             TotalField(0xBB3D * 2 + 0x9738 + 0x0A3F));
}

TEST(TallierList, DotEntriesOfAReadOnlyDirectoryAreNeverListed) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path / "locked");
  WriteFile(dir / "locked/a", "abc");
  // Read-only directories are listed as denied when a pattern finds them. With both modes at 0555,
  // "." and ".." of "locked" are such directories too, and "*.*" matches their names, so they
  // would appear if they were not left out.
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms(0555));
  std::filesystem::permissions(dir.path, std::filesystem::perms(0555));
  const Result inside = RunProgram(dir.path / "locked", {"*.*"});
  const Result through = RunProgram(dir.path, {"locked/*"});
  // Write permission is back before the checks, because an ordinary user cannot delete the entries
  // of a directory without it.
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  std::filesystem::permissions(dir.path / "locked", std::filesystem::perms(0755));
  ExpectList(inside, dir.path / "locked", {FileLine("a", 0x9738)}, "       9738");
  ExpectList(through, dir.path, {FileLine("a", 0x9738)}, "       9738");
}

TEST(TallierList, LongNamesAreFollowedDirectlyByTheCrcField) {
  ScratchDir dir;
  const std::string n23(23, 'a'), n24(24, 'b'), n30(30, 'c');
  for (const std::string& n : {n23, n24, n30}) WriteFile(dir / n, "abc");
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    // 23 bytes get one blank of padding before the field's own two, hence three; from 24 bytes on
    // there is no padding and two remain.
    if (name == n23) expected.push_back(n23 + "   9738");
    if (name == n24) expected.push_back(n24 + "  9738");
    if (name == n30) expected.push_back(n30 + "  9738");
  }
  ExpectList(RunProgram(dir.path, {"*"}), dir.path, expected, TotalField(3 * 0x9738));
}

TEST(TallierList, EntriesThatCannotBeOpened) {
  ScratchDir dir;
  WriteFile(dir / "plain", "x");
  // The first link points to a name that does not exist. The second leads through "plain", which
  // is a file and not a directory, and the system reports that as a different error; the list has
  // a text for each.
  std::filesystem::create_symlink("nowhere", dir.path / "dangling");
  std::filesystem::create_symlink("plain/inside", dir.path / "through");
  // Entries that cannot be opened do not end the run: each has its line and the total is printed,
  // blank here.
  ExpectList(RunProgram(dir.path, {"dangling", "through"}), dir.path,
             {ErrorLine("dangling", "File not found."), ErrorLine("through", "Path not found.")},
             std::string(11, ' '));
}

TEST(TallierList, AListThatCannotBeWrittenIsRuntimeError101) {
  ScratchDir dir;
  WriteFile(dir / "a", "abc");
  // Without arguments the first write is the flush at the end of the run; with "*" it is the flush
  // after the column heads, before the directory is searched. Both have to end in the same error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"*"}}) {
    const Result r = RunProgram(dir.path, args, "/dev/full");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err.rfind("Runtime error 101 ", 0), 0u) << r.err;
  }
}

TEST(TallierList, AReadThatFailsIsRuntimeError100AndTheListStopsThere) {
  // This file can be opened, but reading it from offset 0 fails, since no memory is mapped there.
  // That is a failed read and not a failed open, so it stops the run instead of giving an error
  // line.
  const Result r = RunProgram("/", {"/proc/self/mem"});
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.err.rfind("Runtime error 100 ", 0), 0u) << r.err;
  // ListFile writes the padded name before it looks at the result, so the output ends in "mem" and
  // 21 blanks, with no CR LF after them. Lines would report that as a fault, hence the plain
  // comparison of the end.
  const std::string tail = "----------------------  ------\r\nmem" + std::string(21, ' ');
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(TallierList, CaseTwinsAreListedOnceEachWhenTheShellExpandsThePattern) {
  ScratchDir dir;
  WriteFile(dir / "A.TXT", "abc");
  WriteFile(dir / "a.txt", "123456789");
  const std::map<std::string, std::string> lines = {{"A.TXT", FileLine("A.TXT", 0x9738)},
                                                    {"a.txt", FileLine("a.txt", 0xBB3D)}};
  // The shell passes the names in its own order; the list follows the arguments.
  const Result expansion = RunProgram(dir.path, {}, "", 0, {"/bin/sh", "-c", "printf '%s\\n' *"});
  // printf shows how the shell expands "*" in this directory; the second run expands it again, so
  // the expected lines follow the shell's order and not the directory's.
  std::vector<std::string> expected;
  std::istringstream names(expansion.out);
  for (std::string name; std::getline(names, name);) expected.push_back(lines.at(name));
  ASSERT_EQ(expected.size(), 2u);
  // exec puts the program in the place of the shell, so the status and the alarm are those of the
  // program itself.
  const std::string script = std::string("exec ") + TALLIER_PATH + " *";
  ExpectList(RunProgram(dir.path, {}, "", 0, {"/bin/sh", "-c", script}), dir.path, expected,
             TotalField(0x9738 + 0xBB3D));
  // A name that exists in exactly this spelling gives that file alone, though its twin would match
  // without regard to case.
  ExpectList(RunProgram(dir.path, {"a.txt"}), dir.path, {lines.at("a.txt")}, "       BB3D");
  ExpectList(RunProgram(dir.path, {"A.TXT"}), dir.path, {lines.at("A.TXT")}, "       9738");
}

TEST(TallierList, PlainNamesOfEveryKindListAsTheirDirectoryHasThem) {
  // The shell hands over what it found whatever it is; a name that is no regular file of that
  // spelling lists as a search of the directory finds it, in its place among the others.
  ScratchDir dir;
  WriteFile(dir / "plain", "abc");
  WriteFile(dir / "ReadMe", "123456789");
  WriteFile(dir / "readme", "abc");
  std::filesystem::create_directory(dir.path / "sub");   // plain: never listed
  std::filesystem::create_directory(dir.path / ".git");  // hidden: listed, cannot be opened
  std::filesystem::create_directory_symlink("sub", dir.path / "to_sub");
  std::filesystem::create_symlink("plain", dir.path / "to_plain");
  std::filesystem::create_symlink("nowhere", dir.path / "dangling");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::vector<std::string> readmes;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (name == "ReadMe") readmes.push_back(FileLine(name, 0xBB3D));
    if (name == "readme") readmes.push_back(FileLine(name, 0x9738));
  }
  // "README" exists in neither spelling and finds both files. "sub", "to_sub", ".", "..",
  // "missing", "sub/", "plain/" and the empty argument add no line, and what follows them has to
  // keep its place.
  const std::vector<std::string> args = {"plain",    "README", "sub",    ".git",    "to_sub",
                                         ".",        "..",     "fifo",   "missing", "dangling",
                                         "to_plain", "sub/",   "plain/", "",        "plain"};
  std::vector<std::string> expected = {FileLine("plain", 0x9738)};
  expected.insert(expected.end(), readmes.begin(), readmes.end());
  for (const std::string& line :
       {ErrorLine(".git", "File access denied."), ErrorLine("fifo", "File access denied."),
        ErrorLine("dangling", "File not found."), FileLine("to_plain", 0x9738),
        FileLine("plain", 0x9738)}) {
    expected.push_back(line);
  }
  // Four lines have the CRC of "abc": "plain" twice, "readme" and "to_plain". With "ReadMe" the
  // total is 0x3181D.
  ExpectList(RunProgram(dir.path, args), dir.path, expected, TotalField(4 * 0x9738 + 0xBB3D));
  // The same through a path, and with a pattern among them.
  std::vector<std::string> through = {(dir.path / "*").string()};
  // Each argument gets the directory in front, and the program runs in "/", so none of the names
  // can be found by way of the current directory.
  for (const std::string& a : args) through.push_back(dir / a);
  const Result r = RunProgram("/", through);
  const std::vector<std::string> lines = Lines(r.out);
  // Keeps the iterator arithmetic below from reaching back before the first line.
  ASSERT_GE(lines.size(), 3 + expected.size());
  // The last three lines are the dashes, the total and the end line. The lines just before them
  // belong to the plain names; those of the leading "*" come earlier and are not compared.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), lines.end() - 3 - expected.size()));
}

// The command that runs the program with `args` as a user who is not the owner of the test's
// files (the superuser reads any directory: nobody, through setpriv); empty when there is none.
std::vector<std::string> AsAnotherUser(const std::vector<std::string>& args) {
  if (geteuid() != 0) {
    std::vector<std::string> command = {TALLIER_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  // An empty command tells the caller to skip the test, as root cannot be kept out of a directory
  // by its mode.
  if (access("/usr/bin/setpriv", X_OK) != 0) return {};
  std::vector<std::string> command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups", TALLIER_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

TEST(TallierList, APlainNameInADirectoryThatCanBeSearchedButNotReadIsListedWhenThere) {
  // As home directories often are (711): a name that opens there is listed, though the
  // directory's names cannot be had; what needs them (wildcards, another case) finds nothing.
  ScratchDir dir;
  // The other user has to pass through the scratch directory to reach "home" inside it.
  std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
  std::filesystem::create_directory(dir.path / "home");
  WriteFile(dir / "home/a.txt", "abc");
  WriteFile(dir / "home/.profile", "123456789");
  std::filesystem::create_directory(dir.path / "home/sub");
  std::filesystem::create_symlink("a.txt", dir.path / "home/link");
  std::filesystem::create_symlink("nowhere", dir.path / "home/dangling");
  WriteFile(dir / "b", "abc");
  const std::vector<std::string> args = {
      "home/a.txt", "home/A.TXT", "home/missing",  "home/sub",      "home/*", "home/a.tx?",
      "home/.",     "home/link",  "home/dangling", "home/.profile", "b",      "home/a.txt"};
  const std::vector<std::string> command = AsAnotherUser(args);
  if (command.empty()) GTEST_SKIP() << "running as root without /usr/bin/setpriv: no other user";
  // Both modes let others enter the directory but not read its names.
  for (const auto mode : {std::filesystem::perms(0711), std::filesystem::perms(0111)}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(mode)));
    std::filesystem::permissions(dir.path / "home", mode);
    const Result r = RunProgram(dir.path, {}, "", 0, command);
    // The mode is restored right after the run, before a check can fail.
    std::filesystem::permissions(dir.path / "home", std::filesystem::perms(0755));
    ExpectList(r, dir.path,
               {FileLine("a.txt", 0x9738), FileLine("link", 0x9738),
                ErrorLine("dangling", "File not found."), FileLine(".profile", 0xBB3D),
                FileLine("b", 0x9738), FileLine("a.txt", 0x9738)},
               TotalField(4 * 0x9738 + 0xBB3D));
  }
}

TEST(TallierList, APatternLongerThanThePathLimitIsAPathNotFound) {
  ScratchDir dir;
  WriteFile(dir / "a", "abc");
  WriteFile(dir / "aa", "abc");
  WriteFile(dir / "aaaaa", "abc");
  // "./" makes a path two bytes longer without leading anywhere else, so the length varies while
  // the file meant stays the same.
  const auto dots = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "./";
    return s;
  };
  static_assert(PATH_MAX % 2 == 0);
  // With a PATH_MAX of 4096 this is 2047 times "./", 4094 bytes: "a" makes 4095, which still
  // opens, and "aa" makes 4096, which does not. With one "./" fewer, the file "aa" comes to 4094
  // bytes and is read, but "aaaaa" comes to 4097.
  const std::size_t most = PATH_MAX / 2 - 1;  // "./" that leave room for two bytes and the NUL
  struct Case {
    std::string pattern;
    std::vector<std::string> lines;
    std::string total;
  };
  const std::string none(11, ' ');
  const Case cases[] = {
      // PATH_MAX - 1 bytes: still a path.
      {dots(most) + "a", {FileLine("a", 0x9738)}, "       9738"},
      // PATH_MAX bytes and more, whatever is at their end.
      {dots(most) + "aa", {ErrorLine("aa", "Path not found.")}, none},
      {dots(most + 1) + "a", {ErrorLine("a", "Path not found.")}, none},
      {std::string(PATH_MAX + 100, 'a'),
       {ErrorLine(std::string(PATH_MAX + 100, 'a'), "Path not found.")},
       none},
      {dots(most + 10) + "*.*", {ErrorLine("*.*", "Path not found.")}, none},
      {dots(most + 10) + "missing/*", {ErrorLine("*", "Path not found.")}, none},
      // Below the limit, a name found that makes the path too long.
      {dots(most - 1) + "a*",
       {FileLine("a", 0x9738), FileLine("aa", 0x9738), ErrorLine("aaaaa", "Path not found.")},
       "      12E70"},
  };
  for (const Case& c : cases) {
    // Each pattern in the table is longer than eight bytes, which the subtraction relies on.
    SCOPED_TRACE(std::to_string(c.pattern.size()) + " bytes, ending " +
                 c.pattern.substr(c.pattern.size() - 8));
    std::vector<std::string> expected;
    // The directory's order, for the names found by a search.
    for (const std::string& name : DirectoryOrder(dir.path)) {
      // A line belongs to the directory entry that equals its text up to the first blank.
      for (const std::string& line : c.lines) {
        if (line.substr(0, line.find(' ')) == name) expected.push_back(line);
      }
    }
    // Where no line names an entry, as with "*", "*.*" or the overlong name, the pattern itself is
    // what gets listed, and the line is expected as written.
    if (expected.empty()) expected = c.lines;
    ExpectList(RunProgram(dir.path, {c.pattern}), dir.path, expected, c.total);
  }
}

TEST(TallierList, ErrorTextsStandApartFromLongNames) {
  ScratchDir dir;
  // The second name is exactly 24 characters long, the first length that leaves no padding.
  const std::string n23(23, 'a'), n24 = "a_dangling_link_named_lo", n30(30, 'c');
  for (const std::string& n : {n23, n24, n30}) {
    std::filesystem::create_symlink("nowhere", dir.path / n);
  }
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    // All three lines show one blank, from two sources: for 23 characters it is the padding to
    // column 24, and for 24 and 30 it is the one ListFile adds when a name fills its columns.
    if (name == n23) expected.push_back(n23 + " File not found.");
    if (name == n24) expected.push_back(n24 + " File not found.");
    if (name == n30) expected.push_back(n30 + " File not found.");
  }
  ExpectList(RunProgram(dir.path, {"*"}), dir.path, expected, std::string(11, ' '));
}

TEST(TallierList, ControlCharactersAndBrokenUtf8InNamesPrintAsQuestionMarks) {
  ScratchDir dir;
  // Printed as it is, the first name would end its line and pass off the rest as a line for
  // another file. Each bad byte gives its own '?', so \xff\xfe becomes two; \xc3 at the end of a
  // name is a sequence cut short, while \xc3\xa9 is whole and stays.
  const std::map<std::string, std::string> shown = {
      {"c\r\nFAKE.TXT                  0001", "c??FAKE.TXT                  0001"},
      {"bad\xff\xfe.txt", "bad??.txt"},
      {"del\x7f\ttab", "del??tab"},
      {"cut\xc3", "cut?"},
      {"caf\xc3\xa9", "caf\xc3\xa9"}};
  for (const auto& [name, printed] : shown) WriteFile(dir / name, "abc");
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (!shown.count(name)) continue;
    const std::string& p = shown.at(name);
    // The name with the two-byte character has five bytes but takes four columns, so it gets 20
    // blanks. The other printed names have one byte per column.
    const std::size_t columns = name == "caf\xc3\xa9" ? 4 : p.size();
    expected.push_back(p + std::string(columns < 24 ? 24 - columns : 0, ' ') + "  9738");
  }
  ExpectList(RunProgram(dir.path, {"*"}), dir.path, expected, TotalField(5 * 0x9738));
}

TEST(TallierList, DevicesAndAnIdlePipeAreDeniedWithoutAHang) {
  ScratchDir dir;
  // The pipe has no writer: an ordinary open for reading would block on it, just as reading
  // /dev/zero would never come to an end.
  ASSERT_EQ(mkfifo((dir / "idle_fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path / "zero");
  std::filesystem::create_symlink("/dev/urandom", dir.path / "urandom");
  WriteFile(dir / "plain", "abc");
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(dir.path)) {
    if (name == "plain") expected.push_back(FileLine(name, 0x9738));
    if (name == "idle_fifo" || name == "zero" || name == "urandom") {
      expected.push_back(ErrorLine(name, "File access denied."));
    }
  }
  ExpectList(RunProgram(dir.path, {"*"}), dir.path, expected, "       9738");
  // The same must hold for a device named directly and not found through a link.
  ExpectList(RunProgram(dir.path, {"/dev/zero"}), dir.path,
             {ErrorLine("zero", "File access denied.")}, std::string(11, ' '));
}

TEST(TallierList, AnyDescriptorLimitThatLetsOneFileBeOpenGivesTheSameList) {
  // 4: the standard descriptors and one more. Under the sanitizers only a limit with room to
  // spare: a check of a type's vtable makes a pipe, for which a tight limit leaves none.
#ifdef __SANITIZE_ADDRESS__
  const std::vector<rlim_t> limits = {64};
#else
  // With the three standard descriptors open and one kept spare, ThreadsForDescriptors gives 0
  // workers for a limit of 4, 1 for 5 and at most 6 for 10, so the calling thread reading alone is
  // among the cases.
  const std::vector<rlim_t> limits = {4, 5, 10};
#endif
  // A folder big enough to be still open for reading when the workers start; folders searched
  // while the workers read the files of the ones before; two large files, read in pieces by all
  // workers together.
  ScratchDir dir;
  std::mt19937_64 rng(5);
  std::vector<std::string> names, folders;
  // Records each name as it writes the file, so `names` can later serve as the argument list.
  const auto add = [&](const std::string& name, std::size_t size) {
    names.push_back(name);
    WriteFile(dir / name, test::RandomBytes(size, rng));
  };
  for (int i = 0; i < 12000; ++i) add("f" + std::to_string(i), rng() % 600);
  // Five MiB and more lie above the 4 MiB from which the default options have a file read in
  // pieces.
  for (const char* large : {"large1", "large2"}) add(large, (5u << 20) + rng() % 100000);
  for (int d = 0; d < 40; ++d) {
    const std::string folder = "d" + std::to_string(d);
    std::filesystem::create_directory(dir.path / folder);
    folders.push_back(folder + "/*");
    for (int i = 0; i < 200; ++i) add(folder + "/g" + std::to_string(i), rng() % 600);
  }
  // Patterns, and every name by itself as the shell hands them over.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"*"}, folders, names}) {
    // The run without a limit is the reference for the six or fewer limited ones that follow.
    const Result unlimited = RunProgram(dir.path, args);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    // The reference must be free of this error text itself, or the comparison would accept a
    // failure that occurs in both runs.
    ASSERT_EQ(unlimited.out.find("other error"), std::string::npos);
    // With one table for all threads too, as where unshare is refused.
    for (const bool shared_table : {false, true}) {
      for (const rlim_t limit : limits) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit) + (shared_table ? ", one table" : "") +
                     ", " + std::to_string(args.size()) + " arguments");
        const Result limited = RunProgram(dir.path, args, "", limit, {}, shared_table);
        EXPECT_EQ(limited.status, 0) << limited.err;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both lists, which run to some
        // 20,000 lines; the message gives the line count and whether the error text occurs.
        EXPECT_TRUE(limited.out == unlimited.out)
            << std::count(limited.out.begin(), limited.out.end(), '\n') << " lines, "
            << (limited.out.find("other error") != std::string::npos ? "with" : "without")
            << " other errors";
      }
    }
  }
}

TEST(TallierRun, ManyThreadsWriteTheSameBytesAsOne) {
  const uint64_t seed = test::TestSeed();
  // The seed goes into each failure message, so that a failing run can be repeated.
  SCOPED_TRACE(test::RepeatLine(seed));
  std::mt19937_64 rng(seed);
  // The lists are written to a directory of their own, as "*" would otherwise match them.
  ScratchDir dir, outputs;
  std::map<std::string, uint16_t> crc_of;
  for (int i = 0; i < 300; ++i) {
    // Mostly small files, some past the size that is read in segments, a few directories.
    const std::string name = "f" + std::to_string(i);
    if (i % 50 == 7) {
      std::filesystem::create_directory(dir.path / name);
      continue;
    }
    // Sizes from 200,000 to 499,999 bytes for eight of the files, the rest below 5,000.
    const std::size_t size = (i % 40 == 3) ? 200000 + rng() % 300000 : rng() % 5000;
    const std::string bytes = test::RandomBytes(size, rng);
    WriteFile(dir / name, bytes);
    crc_of[name] = BitwiseCrc(bytes);
  }
  std::vector<std::string> args = {(dir.path / "*").string(), (dir.path / "f1*").string()};
  // And every name by itself, as the shell hands them over: the workers take the first files
  // while the later names are still looked for.
  for (int i = 0; i < 300; ++i) args.push_back(dir / ("f" + std::to_string(i)));
  std::string lists[2];
  for (int run = 0; run < 2; ++run) {
    // The limits are far below the defaults so that modest files are split: 200,000 bytes are
    // above 65,536 and make seven segments of 32,768 bytes, the last one partly filled.
    const Options options = {run == 0 ? 1u : 8u, 65536, 32768};
    const std::string out_path = outputs / ("list" + std::to_string(run));
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(RunTallier(args, fd, 2, options), 0);
    close(fd);
    lists[run] = test::ReadFile(out_path);
  }
  EXPECT_TRUE(lists[0] == lists[1]) << "one thread and eight threads differ";
  // And the one-thread list holds the right values.
  std::size_t checked = 0;
  // The heading, the column heads and the closing lines do not begin with the name of a file
  // written here, so the lookup passes over them.
  for (const std::string& line : Lines(lists[0])) {
    const std::string name = line.substr(0, line.find(' '));
    if (crc_of.count(name)) {
      EXPECT_EQ(line, FileLine(name, crc_of[name]));
      ++checked;
    }
  }
  // The 294 files are listed by "*" and again by their own names, and 109 of them by "f1*" as
  // well. More checked lines than files shows that the later arguments gave lines too.
  EXPECT_GT(checked, crc_of.size());
}

// Reads of the file of kSlowSize bytes wait until the test lets them go on.
constexpr off_t kSlowSize = 7777;
// 0 holds the reads back and 1 lets them go. It is a global because SlowForOneFile stands in for
// pread and has no parameter to carry it.
std::atomic<uint32_t> slow_file_may_go{0};
ssize_t SlowForOneFile(int fd, void* buffer, std::size_t count, off_t offset) {
  struct stat st;
  // The function sees a descriptor and not a name, so the size tells the file; the other files of
  // the test are 3 and 9 bytes long. Once the value is no longer 0, wait returns at once.
  if (fstat(fd, &st) == 0 && st.st_size == kSlowSize) slow_file_may_go.wait(0);
  return pread(fd, buffer, count, offset);
}

// What arrives on `fd` until `until` has been seen; empty after a minute without it.
std::string ReadUntil(int fd, const std::string& until) {
  std::string got;
  // The search covers all that has arrived, so a text split between two reads is found. What came
  // in the same chunk after it is returned as well.
  while (got.find(until) == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    // Covers both the timeout and a failed poll; the read below likewise gives up at the end of
    // the data.
    if (poll(&p, 1, 60000) <= 0) return {};
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(TallierRun, LinesShowAsSoonAsTheyAndAllBeforeThemAreDone) {
  ScratchDir dir;
  WriteFile(dir / "first", "abc");
  WriteFile(dir / "second", "123456789");
  WriteFile(dir / "slow", std::string(kSlowSize, 'x'));
  WriteFile(dir / "after", "abc");
  const std::vector<std::string> args = {dir / "first", dir / "second", dir / "slow",
                                         dir / "after"};
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Set back before the run starts, because the pass before left it at 1 and the slow file would
    // not be held.
    slow_file_may_go.store(0);
    Options options = DefaultOptions();
    options.threads = threads;
    options.read_at = SlowForOneFile;
    std::thread run([&] {
      // Closing the write end afterwards is what lets the reading loop below come to its end.
      RunTallier(args, pipe_fds[1], 2, options);
      close(pipe_fds[1]);
    });
    const std::string second_line = FileLine("second", 0xBB3D) + "\r\n";
    // SearchAndListFiles flushes what it has before it waits for a file that is not done. That
    // brings the second line here while the slow file is held, also with a single worker that does
    // the reading itself.
    const std::string early = ReadUntil(pipe_fds[0], second_line);
    // The file is released whether or not the early lines came; otherwise the run would not end
    // and the join would hang.
    slow_file_may_go.store(1);
    slow_file_may_go.notify_all();
    run.join();
    std::string rest;
    char chunk[4096];
    // The few lines left wait in the pipe's buffer, so they can be read after the join.
    for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) {
      rest.append(chunk, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    // Asserted after the join: a return with the thread still joinable would end the whole test
    // process.
    ASSERT_FALSE(early.empty()) << "the lines before the slow file did not show while it was read";
    EXPECT_EQ(early.find("slow"), std::string::npos);
    EXPECT_EQ(early.rfind("TALLIER 1.01\r\n", 0), 0u);
    // Shown early or at the end, the bytes are those of a run that waits for nothing.
    const Result plain = RunProgram(std::filesystem::current_path(), args);
    // The plain run uses the current directory of this process, because the heading names it and
    // the two outputs have to agree byte for byte.
    EXPECT_EQ(early + rest, plain.out);
  }
}

// The data size of this process now, from /proc/self/status, in bytes.
long DataBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value stands after the seven characters of "VmData:" in units of 1024 bytes; stol skips
    // the blanks before it and stops at the unit.
    if (line.rfind("VmData:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  }
  // The caller takes a negative size as a setup that failed.
  return -1;
}

TEST(TallierRun, BuffersThatCannotBeHadAreRuntimeError203) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "under AddressSanitizer a data-size limit stops the sanitizer's own memory "
                  "maps first: the process dies before a buffer can be refused";
#endif
  ScratchDir capture;
  const std::string err_path = capture / "err";
  // The limit is set in a child, so it does not hold back the memory of the tests that follow.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Room for a few buffers, not for 256 of them.
    const long data = DataBytes();
    // The limit is the child's present data size plus 256 KiB, measured just before it is set.
    const rlimit limit = {static_cast<rlim_t>(data + 256 * 1024), RLIM_INFINITY};
    if (out < 0 || err < 0 || data < 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
    // The buffers are taken before the heading is printed, so the pattern is not searched for. The
    // result becomes the exit status, where 203 fits in the eight bits there are.
    _exit(RunTallier({"*"}, out, err, Options{256, 4u << 20, 1u << 20}));
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // The exit status has a meaning only after a normal exit, so that is asserted first.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 203);
  const std::string err = test::ReadFile(err_path);
  EXPECT_EQ(err.rfind("Runtime error 203 ", 0), 0u) << err;
}

}  // namespace
}  // namespace tallier
