// The command front: the one table of commands, their options and help, and the run of a
// command with standard output and error in place of the screen.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "builders/builders.h"
#include "disk/atari_mode.h"
#include "dosfs/disk_back.h"
#include "dosfs/dosfs.h"
#include "mount/mount_command.h"
#include "runtime/command.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "shell/command_front.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/pc_output.h"

namespace varnok {

// The front and the runners are what the table and the run are made of.
using namespace command_mode;

namespace {

// No terminal: the screen model is drawn on but never shown, and no key ever comes.
class NoTerminal : public rt::Console {
 public:
  void Show(const rt::Screen&) override {}
  std::string PollKey() override { return {}; }
  // Must return a key, and there is none to return. It ends the program with the failure status
  // and a message instead, so an operation that stops to ask something fails at once and does not
  // hang in a script. There is no return statement, so EndProgram must not come back.
  std::string WaitKey(int) override {
    rt::EndProgram(kExitFailed, "an operation asked for a key, which a command cannot give");
  }
  void Suspend() override {}
  void Resume(const rt::Screen&) override {}
};

// One row of kCommands. The same row drives parsing (ParseOptions), the usage line and help
// (UsageLine, CommandsText, RunCommand) and the run itself (RunCommandOn, RunOnTheDrive), so a
// change to a row shows in all of them. Members with a default may be left out at the end of a
// row, as format's row does after RunFormat.
struct CommandInfo {
  // Matched exactly by FindCommand. ParseOptions also tests for "verify" and "put" by name, so
  // renaming one of those rows without changing the tests there would silently drop its extra
  // checks.
  const char* name;
  // Empty, not null, when there are none, because UsageLine reads its first character. It is also
  // the text after "missing" when operands are lacking, and RunCommand adds the help on paths when
  // it contains "PATH".
  const char* operands;  // as the usage line shows them
  // Checked by ParseOptions before the runner is called, so a runner may index this many operands
  // without looking at the count.
  std::size_t min_operands;
  // SIZE_MAX stands for no limit, as for put, get and del.
  std::size_t max_operands;
  // One line without a newline at its end; CommandsText adds it.
  const char* summary;  // the line of varnok --help
  // Must end in a newline, since the help joins the next paragraph straight onto it.
  const char* details;  // the rest of varnok COMMAND --help: what it does, its result lines
  // Returns the exit status. Its address also serves as the command's identity: RunCommandOn
  // compares it with RunDrives, and the help compares it with RunDir, RunGet and RunDel to add the
  // wildcard text.
  int (*run)(Front& f, const Options& o);
  // A set of the bits below. An option whose bit is not set here is reported as unknown by
  // ParseOptions and left out of the usage line.
  unsigned options = 0;  // the options of its own it takes, kFormatOption and the rest
  // Whether it only reads the disk: on a drive whose image file is not there it finds nothing
  // to read, and is refused before any sector is tried...
  bool only_reads = false;
  // ...unless this tells that disk for what it is, unformatted (info).
  int (*unformatted)(Front& f) = nullptr;
  // For an operation of double-density disks only: what refuses a disk of another density
  // before anything is read or written, after "A: holds an ed 1040x128 disk; ".
  const char* double_density_only = nullptr;
};

// Options only some commands take.
constexpr unsigned kFormatOption = 1;          // --format
// Each option has a bit of its own, so a row can combine them with |: dir takes 64 | 128 = 192,
// mount 4096 | 4 = 4100. A new option needs an unused bit, a row in kOwnOptions to appear in usage
// lines, and a branch in ParseOptions to be accepted.
constexpr unsigned kReplaceOption = 2;         // --replace
constexpr unsigned kTextOption = 4;            // --text
constexpr unsigned kFixOption = 8;             // --fix
constexpr unsigned kForceOption = 16;          // --force
constexpr unsigned kShortenOption = 32;        // --shorten
constexpr unsigned kRecursiveOption = 64;      // -r
constexpr unsigned kLongOption = 128;          // --long
constexpr unsigned kDosOption = 256;           // --dos KIND
constexpr unsigned kDensityOption = 512;       // --density D
constexpr unsigned kSectorsFromOption = 1024;  // boot --sectors-from
constexpr unsigned kBootOption = 2048;         // new --boot FILE
constexpr unsigned kReadOnlyOption = 4096;     // mount --read-only
// Pairs an option's bit with the way the usage line spells it.
struct OwnOption {
  unsigned flag;
  // With the placeholder of its value where it takes one ("--dos KIND"). This is for display;
  // ParseOptions compares against spellings of its own.
  const char* name;
};
// The order here is the order in the usage line, whatever order a row of kCommands combines the
// bits in. The size is fixed, so one row too many does not compile, while a missing row would
// leave a last entry with flag 0, which matches no command's options and is never printed.
constexpr std::array<OwnOption, 13> kOwnOptions = {{
    {kFormatOption, "--format"},
    {kReplaceOption, "--replace"},
    {kTextOption, "--text"},
    {kFixOption, "--fix"},
    {kForceOption, "--force"},
    {kShortenOption, "--shorten"},
    {kRecursiveOption, "-r"},
    {kLongOption, "--long"},
    {kDosOption, "--dos KIND"},
    {kDensityOption, "--density D"},
    {kSectorsFromOption, "--sectors-from"},
    {kBootOption, "--boot FILE"},
    {kReadOnlyOption, "--read-only"},
}};

// Sized by its rows, so that a count left as it was when a row goes can leave no empty row.
const auto kCommands = std::to_array<CommandInfo>({
    {"write", "FILE", 1, 1, "write a PC file onto the data disk (menu D)",
     "Writes FILE (at most 175000 bytes) onto tracks 1-39 and its CRC and length into the\n"
     "header sector, last. FILE is read to its end first (a /proc file too), and nothing is\n"
     "written when another program changes it meanwhile or when it is no regular file (a FIFO,\n"
     "a directory, a device). A write-protected disk ends it at the first sector, the header\n"
     "as it was. A disk of another density is refused before anything is written.\n"
     "Results: bytes N, crc16 N, errors N.\n",
     RunWrite, kForceOption, false, nullptr,
     "write works on double-density disks only (format makes one)"},
    {"read", "FILE|-", 1, 1, "read the data disk's file into FILE, - for standard output (menu C)",
     "Reads the file the header sector names into FILE, or to standard output for -; the\n"
     "result lines then go to standard error. A disk whose header sector holds no CRC and\n"
     "byte count as a write stores them (a blank or foreign disk) is no data disk: exit 1,\n"
     "FILE neither made nor emptied; so is a disk of another density than double.\n"
     "FILE is replaced only when all of it is read and good; otherwise it is as it was, and\n"
     "what was read is kept beside it as NAME.partial.EXT, which the message names.\n"
     "Results: bytes N, crc16 N, header-bytes N, header-crc16 N, errors N.\n"
     "Exit 1 also when the CRC or the byte count differs from the header's.\n",
     RunRead, 0, true, nullptr, "read takes the data disks write makes, which are double density"},
    {"verify", "[TRACK]", 0, 1, "read every sector from TRACK (default 0) to the end (menu B)",
     "Reads every sector from TRACK (0-39) to track 39; stops after more than 10 errors.\n"
     "A disk of another density than double is refused before any sector is read.\n"
     "Results: errors N.\n",
     RunVerify, 0, true, nullptr,
     "verify reads double-density disks only (compare checks a disk of any density against its "
     "image)"},
    {"format", "", 0, 0, "format all 40 tracks; asks nothing (menu F)",
     "Formats tracks 0-39 of the disk, each whatever happened to the ones before; a\n"
     "write-protected disk ends it at track 0. A disk of any density becomes a\n"
     "double-density one.\n"
     "Results: errors N (the tracks that failed).\n",
     RunFormat},
    {"image", "FILE|-", 1, 1,
     "the whole disk into an image file, .atr or .xfd by the name (menu I)",
     "Reads every sector of the disk into FILE, in the disk's own geometry: with the 16-byte\n"
     "ATR header when the name ends in .atr, without one otherwise (and for -, standard\n"
     "output; the result lines then go to standard error). A hard-disk geometry, which no\n"
     "headerless size tells, is refused but as .atr. A sector that fails to read keeps its\n"
     "place. FILE is replaced only when every sector was read; otherwise it is as it was, and\n"
     "what was read is kept as NAME.partial.EXT.\n"
     "Results: bytes N (sector bytes: 183936 for a whole double-density disk, 92160 single,\n"
     "133120 enhanced, 368256 double-sided density), errors N.\n",
     RunImage, 0, true},
    {"restore", "IMAGE", 1, 1, "any disk image back onto the disk (--format first)",
     "Writes every sector of IMAGE onto the disk, each write checked; with --format the disk\n"
     "is formatted first. IMAGE is named as --drive names a disk (.atr, .xfd, TYPE:PATH, a\n"
     "LibDsk extension) and is only read. An image of another geometry than the disk's\n"
     "(double density with --format), said with both, or the drive's own image file, is\n"
     "refused before anything is written.\n"
     "A write-protected disk ends it at the first sector.\n"
     "Results: sectors N (written), errors N.\n",
     RunRestore, kFormatOption},
    {"compare", "IMAGE", 1, 1, "compare the disk sector by sector with an image",
     "Reads every sector of the disk and compares it with IMAGE, named as for restore\n"
     "(sectors 1-3 by their 128 bytes). Each sector that differs or cannot be read is named\n"
     "on standard error; the disk and the image are only read. An image of another\n"
     "geometry than the disk's is refused, with both, before any sector is read.\n"
     "Results: sectors N (read and compared), differ N, errors N (not readable).\n"
     "Exit 0 only when every sector reads and equals the image's.\n",
     RunCompare, 0, true},
    {"sparta", "", 0, 0, "write the SpartaDOS boot sectors and directory from sp.dat (menu G)",
     "Writes tracks 0-5 from sp.dat (looked up in the current directory, in any case, then\n"
     "beside the program); stops at the first failed sector. A disk of another density than\n"
     "double is refused before anything is written.\n"
     "Results: sectors N (written), errors N.\n",
     RunSparta, kForceOption, false, nullptr,
     "sparta works on double-density disks only (format makes one)"},
    {"mydos", "", 0, 0, "write the MyDOS system area from md1x.dat and md2x.dat (menu H)",
     "Writes tracks 0-5 from md1x.dat and then tracks 19-20 from md2x.dat (looked up as for\n"
     "sparta); stops at the first failed sector. A disk of another density is refused as\n"
     "by sparta.\n"
     "Results: sectors N (written), errors N.\n",
     RunMyDos, kForceOption, false, nullptr,
     "mydos works on double-density disks only (format makes one)"},
    {"drives", "", 0, 0, "list the drives and the one the commands use",
     "Lists each drive as the start-up scan sees it, then the drive the commands use (the one\n"
     "the scan picks, or the one --use names).\n"
     "Results: one line per drive, drive LETTER: KIND; then use LETTER: (or use none).\n",
     RunDrives},
    {"info", "", 0, 0, "what the disk is (a DOS volume, a data disk, blank, ...) and its density",
     "Reads as much of the disk as it takes to tell what it holds, and says it in a line:\n"
     "info unformatted, info blank (formatted, nothing written), info data bytes N crc16 N\n"
     "(a data disk, with its header's count and CRC), info FS free N (a DOS volume, FS as\n"
     "dir names it, and its free sectors), or info unknown; info unreadable (exit 1) when a\n"
     "sector fails to read. Then filesystem FS for a DOS volume, and the density where the\n"
     "disk's geometry is known. Changes nothing.\n"
     "Results: info KIND [name value]..., filesystem FS, density D SECTORSxBYTES (sd\n"
     "720x128, ed 1040x128, dd 720x256, dsdd 1440x256, hd for any other).\n",
     RunInfo, 0, true, InfoUnformatted},
    {"dir", "[PATH|PATTERN]", 0, 1,
     "list a directory of the disk's MyDOS, DOS 2.0D or SpartaDOS volume (-r, --long)",
     "Lists the directory PATH (SUB or SUB/DEEP; default the main directory): the file system,\n"
     "the volume name where there is one, every entry and the free sectors. Changes nothing.\n"
     "A PATTERN (SUB/A*.DAT) lists the entries its wildcards select; one that selects nothing\n"
     "is an error. -r lists the whole tree below PATH, a directory block after another (each\n"
     "directory, then its subdirectories in turn; with a PATTERN, what it selects in each).\n"
     "--long adds a column after FLAGS: the SpartaDOS date and time of the entry as\n"
     "YYYY-MM-DDTHH:MM:SS (a two-digit year below 80 is 20YY), - where there is none (MyDOS\n"
     "and DOS 2 keep none).\n"
     "Results: filesystem FS (mydos, dos2, sparta, bwdos or spartax), volume NAME\n"
     "(SpartaDOS), directory PATH, then per entry KIND NAME BYTES SECTORS FLAGS (KIND file\n"
     "or dir, BYTES - for a directory, FLAGS - or locked; a NAME that cannot be typed shows\n"
     "as #N, its entry number, which get and del take), then free N. After filesystem comes\n"
     "density D SECTORSxBYTES, the disk's geometry as info names it. With -r, a directory PATH\n"
     "line and its entries per directory; free N once, last.\n",
     RunDir, kRecursiveOption | kLongOption, true},
    {"put", "PCFILE|- [ATARI-PATH] | PCFILE... ATARI-DIR", 1, SIZE_MAX,
     "copy a PC file or standard input into the disk's file system (--replace, --shorten, --text)",
     "Writes PCFILE into the volume as ATARI-PATH (SUB/NAME.EXT; default PCFILE's own name in\n"
     "upper case; a directory puts it there under that name). PCFILE is read to its end first\n"
     "(a /proc file too); - reads standard input to its end and needs ATARI-PATH. A name that\n"
     "is taken is refused unless --replace, which keeps the old file until the new one is\n"
     "whole. --shorten makes the default name fit (adventure.bas): upper case, what the DOS\n"
     "refuses dropped, cut to 8+3 (ADVENTUR.BAS), and a digit at its end where the name is\n"
     "taken in the directory (ADVENTU1.BAS); a message names it. With --replace too, a name\n"
     "a file has taken is that file's, which is replaced; a directory's stays taken. An\n"
     "ATARI-PATH that names the file itself is never changed.\n"
     "--text turns LF and CR LF into the ATASCII end of line 9Bh and TAB into 7Fh; a 9Bh or\n"
     "7Fh the text holds already is said on standard error (get --text gives it back as LF\n"
     "or TAB). A bad or taken name, a file too big, a PCFILE another program changes while\n"
     "it is read or one that is no regular file (a FIFO, a directory, a device), a full\n"
     "directory, a write-protected disk or a volume check finds unsound is refused before\n"
     "anything is written.\n"
     "Several PCFILEs go into the Atari directory ATARI-DIR named last, each under its own\n"
     "name (or a --shorten one): all are read first, and all the writes are tried on a copy\n"
     "of the volume in memory, so whatever one of them refuses (a taken or bad name, no room\n"
     "for all) is refused before anything is written. Each file is then written whole in turn;\n"
     "a failure stops it with a line naming the files written and those not.\n"
     "Results: bytes N, sectors N, free N; for several, file ATARI-PATH first in each block.\n"
     "-r FOLDER [ATARI-DIR]: the whole folder, as cp -r copies it: into ATARI-DIR (default the\n"
     "main directory) under its own name when ATARI-DIR is a directory, as ATARI-DIR when it\n"
     "is not there (FOLDER/. puts what FOLDER holds). Every file is read and every name made\n"
     "first; a name that does not fit the DOS's rules (unless --shorten), a tree that does not\n"
     "fit on the volume, a folder in a folder on Atari DOS 2 (no subdirectories) is refused\n"
     "before anything is written. A failure or a stop in the middle says what was put in and\n"
     "what was not; what was written is whole and the volume sound.\n"
     "Results (-r): files N, directories N, bytes N, sectors N, free N.\n",
     RunPut, kReplaceOption | kTextOption | kShortenOption | kRecursiveOption},
    {"get", "ATARI-PATH [PCFILE|-] | ATARI-PATH... PCDIR", 1, SIZE_MAX,
     "copy a file of the disk's file system to the PC (--text)",
     "Reads the Atari file ATARI-PATH byte for byte into PCFILE (default its Atari name, in the\n"
     "current directory; a folder: its Atari name in it), or to standard output for -; the\n"
     "result lines then go to standard error; #N names the entry numbered N, as dir shows a\n"
     "name that cannot be typed. --text turns the ATASCII end of line 9Bh into LF and the tab\n"
     "7Fh into TAB. Empty slots in a SpartaDOS map (a sparse file) read as zeros, which is\n"
     "said on standard error.\n"
     "A damaged file leaves PCFILE as it was and its bytes before the damage in\n"
     "NAME.partial.EXT: exit 1.\n"
     "Several ATARI-PATHs, or one with wildcards (A*.DAT, the files it selects), go into the\n"
     "PC folder PCDIR named last, which must exist (a pattern alone: the current folder), each\n"
     "under its Atari name. All are read first: one that is missing, damaged or a directory,\n"
     "or a pattern that selects no file, is refused before any PC file is written. A failure\n"
     "later stops it with a line naming the files copied and those not.\n"
     "Results: bytes N, sectors N; for several, file ATARI-PATH first in each block.\n"
     "-r SUB [FOLDER]: the whole directory, as cp -r copies it: into FOLDER (default the\n"
     "current one) under its Atari name when FOLDER is there, as FOLDER when it is not (the\n"
     "main directory, /, gives what it holds). Each file is written as get writes it; a\n"
     "failure or a stop in the middle says which files were written and which were not.\n"
     "Results (-r): files N, directories N, bytes N.\n",
     RunGet, kTextOption | kRecursiveOption, true},
    {"del", "ATARI-PATH...", 1, SIZE_MAX, "delete files or empty subdirectories",
     "Deletes the file or empty subdirectory ATARI-PATH (#N: the entry numbered N, as dir\n"
     "shows it): its entry first, then its sectors are freed. A volume check finds unsound\n"
     "is refused before anything is written.\n"
     "Several ATARI-PATHs, or one with wildcards (the files it selects; a directory only when\n"
     "named), are deleted in turn, each as one would be, once all the deletes have been tried\n"
     "on a copy of the volume in memory: a locked file, one that is missing, a directory that\n"
     "is not empty or a pattern that selects no file is refused before anything is written. A\n"
     "failure later stops it with a line naming the files deleted and those not.\n"
     "Results: sectors N (freed), free N; for several, file ATARI-PATH first in each block.\n",
     RunDel},
    {"mkdir", "ATARI-PATH", 1, 1, "make a subdirectory in the disk's file system",
     "Makes the subdirectory ATARI-PATH (SUB, or SUB/DEEP inside SUB) as the DOS itself does.\n"
     "A volume check finds unsound is refused before anything is written.\n"
     "Results: sectors N (taken), free N.\n",
     RunMkdir},
    {"new", "[IMAGE] [FILE|FOLDER...]", 0, 100000,
     "a new DOS volume holding FILES and FOLDERS (--dos, --density, --force)",
     "Makes a formatted volume (--dos sparta, mydos, dos2 or dos25; SpartaDOS by default) and\n"
     "puts the FILES and FOLDERS into its main directory as put -r does (--shorten too).\n"
     "IMAGE, a name ending in .atr or .xfd, is made whole in memory and then given its name at\n"
     "once, so it never holds half a volume; an IMAGE that exists is refused unless --force.\n"
     "--density sd, ed, dd or dsdd, or SECTORSxBYTES (.atr only) for a hard-disk volume; by\n"
     "default the smallest of sd, ed, dd and dsdd the files fit (DOS 2: sd or dd, DOS 2.5:\n"
     "ed). Without IMAGE it works on the drive in use: a real disk or a LibDsk image is\n"
     "formatted first (double density), an image file keeps its geometry; a disk holding a\n"
     "DOS volume with files is refused unless --force. What does not fit, or a name that\n"
     "does not (unless --shorten), is refused before anything is written.\n"
     "--boot FILE: the new volume boots FILE, a binary load file among those put in (its\n"
     "Atari path, /GAME.COM), through varnok's boot loader as boot FILE writes it; a FILE\n"
     "missing or no binary load file is refused before anything is written.\n"
     "Results: filesystem FS, density D SECTORSxBYTES, files N, directories N, bytes N,\n"
     "free N; with --boot then boot PATH.\n",
     RunNew, kForceOption | kShortenOption | kDosOption | kDensityOption | kBootOption},
    {"boot", "FILE|BOOTABLE.ATR", 1, 1, "make the disk boot a binary load file (--sectors-from)",
     "Writes varnok's boot loader to sectors 1-3, which at boot loads FILE, an Atari binary\n"
     "load file on the volume (a game, or a DOS such as BW-DOS's XBW130.DOS), as DOS's binary\n"
     "load does: INITAD after each segment that sets it, RUNAD at the end. It reads FILE\n"
     "through the DOS's own links or sector maps, so FILE stays an ordinary file; deleting or\n"
     "rewriting it stops the disk booting (info says boot lost). The volume's own fields of\n"
     "sector 1 are kept. FILE must load nowhere in 0700h-0A87h, where the loader runs.\n"
     "--sectors-from: BOOTABLE.ATR is an image of your own bootable MyDOS or DOS 2 disk; its\n"
     "boot sectors are copied onto the MyDOS or DOS 2 volume and pointed at its /DOS.SYS, as\n"
     "the DOS's \"write DOS files\" does (use the DOS.SYS of that same disk).\n"
     "The three sectors are written in one step on an image file: a kill leaves the old boot\n"
     "sectors or the new ones. A FILE that is no binary load file, a missing DOS.SYS or an\n"
     "unsound volume is refused before anything is written.\n"
     "Results: boot PATH.\n",
     RunBoot, kSectorsFromOption},
    {"ren", "ATARI-PATH NEW", 2, 2, "rename a file or subdirectory in place",
     "Gives the file or subdirectory ATARI-PATH the name NEW (NEW.EXT; a path to it names\n"
     "the same directory: ren SUB/A.DAT SUB/B.DAT) in its entry, as the DOS's own rename\n"
     "does. A NEW that is taken, breaks the DOS's name rules or lies in another directory,\n"
     "and on MyDOS and DOS 2 a locked entry (which their rename refuses; SpartaDOS renames a\n"
     "protected file, which stays protected), is refused before anything is written. A kill\n"
     "leaves the old name or the new (SpartaDOS writes sector 1 first, the sequence number\n"
     "one up). A volume check finds unsound is refused before anything is written.\n"
     "Results: name NEW.\n",
     RunRen},
    {"rmdir", "ATARI-PATH", 1, 1, "delete an empty subdirectory",
     "Deletes the empty subdirectory ATARI-PATH as del does (its entry first, then its\n"
     "sectors are freed); a file, or a directory that holds entries, is refused before\n"
     "anything is written, as is a volume check finds unsound.\n"
     "Results: sectors N (freed), free N.\n",
     RunRmdir},
    {"lock", "ATARI-PATH", 1, 1, "lock a file or subdirectory (SpartaDOS: protect)",
     "Sets the lock flag of the file or subdirectory ATARI-PATH (MyDOS and DOS 2: flag 20h;\n"
     "SpartaDOS: the protect bit 01h), in one write of its entry (SpartaDOS: after sector 1,\n"
     "the sequence number one up). A locked entry is not replaced or deleted, nor renamed\n"
     "on MyDOS and DOS 2, as the DOS refuses it. One locked already is left as it is, which\n"
     "is said. A volume check finds unsound is refused before anything is written.\n"
     "Results: flags locked.\n",
     RunLock},
    {"unlock", "ATARI-PATH", 1, 1, "unlock a file or subdirectory (SpartaDOS: unprotect)",
     "Clears the lock flag (SpartaDOS: the protect bit) of ATARI-PATH, as lock sets it.\n"
     "Results: flags - (as dir shows FLAGS).\n",
     RunUnlock},
    {"label", "NAME", 1, 1, "set the SpartaDOS volume name",
     "Writes NAME (1-8 printable characters, no blank; upper case) as the SpartaDOS volume\n"
     "name in sector 1, the sequence number one up, in one write. MyDOS and Atari's DOSes\n"
     "keep no volume name: refused, saying so. A volume check finds unsound is refused\n"
     "before anything is written.\n"
     "Results: volume NAME.\n",
     RunLabel},
    {"mount", "MOUNTPOINT", 1, 1,
     "the disk's file system as the folder MOUNTPOINT, until unmounted (--read-only, --text)",
     "Serves the volume as a folder (FUSE) in the foreground, until fusermount3 -u MOUNTPOINT,\n"
     "Ctrl-C or SIGTERM; the image stays locked by varnok all the while. Directories and\n"
     "files are the DOS's, names upper case and found in any case; SpartaDOS dates are the\n"
     "times, elsewhere the image's time; a locked file is read-only (chmod a-w locks it,\n"
     "chmod u+w unlocks it); df shows the volume's free sectors. A file written is kept in\n"
     "memory and written whole on close or fsync, replacing the old one only once the new one\n"
     "is whole; a new file that does not fit (ENOSPC) is not there at all. A name the DOS\n"
     "refuses is refused (EINVAL, ENAMETOOLONG) with a line on standard error, but for the\n"
     "temporary names programs write before a rename (.NAME.XXXXXX, NAME~, 4913), which stay\n"
     "in memory until renamed to a name the DOS takes. A rename onto a file replaces it\n"
     "whole, then the old name goes (a kill between the two leaves both, each whole); one\n"
     "into another directory is refused (EXDEV), so mv copies. A write-protected disk answers\n"
     "EROFS; --read-only refuses every change; a SpartaDOS X volume mounts read-only.\n"
     "--text shows ATASCII ends of line and tabs as LF and TAB and writes them back.\n",
     RunMount, kReadOnlyOption | kTextOption},
    {"check", "", 0, 0, "check the disk's file system; exit 0 only when it is sound (--fix)",
     "Reads the whole file system as the DOS would and reports every problem: chains or maps\n"
     "that leave the disk or loop, wrong file numbers, a sector in two files or in a file but\n"
     "free, free counts that disagree, bad directory records. Sectors marked used that no file\n"
     "holds are leaked: harmless, the volume stays sound. Sectors past one that cannot be read\n"
     "are not known, so none is called leaked then. Changes nothing, unless --fix: that marks\n"
     "free the leaked sectors, and only those (the VTOC, or the bitmap and then the free\n"
     "count), and refuses before any write a volume with a problem or an unreadable sector.\n"
     "Results: filesystem NAME, problem TEXT per problem, note TEXT per harmless finding,\n"
     "files N, directories N (besides the main one), leaked N (as found), problems N; with\n"
     "--fix then freed N (0 when nothing was written).\n",
     RunCheck, kFixOption, true},
});

// What the help of the commands on paths of the volume says of them.
constexpr const char* kPathText =
    "Paths: '/' between directories (SUB/DEEP/NAME.EXT), or the DOS's own: ':' or '>' on\n"
    "MyDOS (SUB:NAME.EXT), '>' or '\\' on SpartaDOS (SUB>NAME.EXT); every path goes from the\n"
    "main directory down (no . or ..). A drive first (D:, D1:) is the drive in use, which\n"
    "--use picks; D1: alone is the main directory.\n";

// What the help of the commands that take wildcards says of them.
constexpr const char* kWildcardText =
    "Wildcards, in the last step of a path only, match as the volume's DOS matches (quote them\n"
    "from the shell: 'A*.DAT'): ? matches one character or a blank (A?.DAT selects A.DAT and\n"
    "AB.DAT); * fills the rest of the name or of the extension, so * alone selects the names\n"
    "without an extension and *.* all. On SpartaDOS, as BW-DOS, what follows * in its part is\n"
    "dropped (A*B.DAT selects what A*.DAT does); on MyDOS and DOS 2, as MyDOS, the extension\n"
    "goes on after a * in the name (A*B.DAT selects what A*.B does, A** what A*.* does).\n";

// What the help of write, sparta and mydos says of --force.
constexpr const char* kForceText =
    "--force: a disk holding a MyDOS, DOS 2.0D or SpartaDOS volume with files of its own\n"
    "(anything besides the ATXFER.COM of varnok's own volumes), or one that cannot be read\n"
    "to tell, is refused before anything is written, with a line saying what it holds;\n"
    "--force writes over it.\n";

// Looks a command up by its exact name, so the case counts: "dir" is found, "DIR" is not. Returns
// null for an unknown name. The pointer leads into the constant table and stays valid for the
// whole run.
const CommandInfo* FindCommand(const std::string& name) {
  // name is a std::string, so == compares the characters and not the addresses of the two texts.
  auto it = std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const CommandInfo& c) { return name == c.name; });
  return it == kCommands.end() ? nullptr : &*it;
}

// Puts together the operands and the options the row allows, with the newline at the end. For
// restore: "usage: varnok [options] restore IMAGE [--format]". For put the options come out as
// [--replace] [--text] [--shorten] [-r].
std::string UsageLine(const CommandInfo& c) {
  std::string line = std::string("usage: varnok [options] ") + c.name;
  // A command without operands gets no second blank: format gives "usage: varnok [options]
  // format".
  if (*c.operands) line += std::string(" ") + c.operands;
  for (const OwnOption& option : kOwnOptions) {
    if ((c.options & option.flag) != 0) line += std::string(" [") + option.name + "]";
  }
  return line + "\n";
}

// Fills `o` from the arguments and returns an empty text, or the first problem found. Arguments
// are taken from left to right and the first bad one ends the loop, so `o` is only partly filled
// after an error. Options and operands may be mixed: "put --text A.TXT --replace" leaves one
// operand and two flags. Counts and combinations are checked after the loop, once all operands are
// known.
std::string ParseOptions(const CommandInfo& c, const std::vector<std::string>& args, Options& o) {
  // Set by "--" and never cleared, so even a later "--" is an operand.
  bool only_operands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand because it stands for standard input or output. An empty argument
    // is one too, and is left for the later checks to judge. This test comes first so that nothing
    // after "--" is taken for an option.
    if (only_operands || arg == "-" || arg.empty() || arg[0] != '-') {
      o.operands.push_back(arg);
    } else if (arg == "--") {
      // Lets a name that starts with a dash through: in "put -- -x.txt" the operand is "-x.txt".
      only_operands = true;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this. CommandOptions lets the flag outweigh an error found later, so
      // "write --help" shows the help although FILE is missing; in "write --bogus --help" the
      // error comes first and --help is never reached.
      o.help = true;
    } else if (arg == "--quiet") {
      // --quiet and --verbose set the same field, so the last one given counts.
      o.level = Level::kQuiet;
    } else if (arg == "--verbose") {
      o.level = Level::kVerbose;
    } else if (arg == "--use" || arg.rfind("--use=", 0) == 0) {
      // Only the form with a separate value can run out of arguments; "--use=" carries its value,
      // if an empty one, and is refused further down.
      if (arg == "--use" && i + 1 == args.size()) return "--use needs a drive LETTER";
      // ++i steps over the value so that the loop does not read it as an operand. The 6 is the
      // length of "--use=". Whatever comes next is taken as the value: "--use --quiet" is refused
      // with '--quiet' as the letter.
      const std::string letter = arg == "--use" ? args[++i] : arg.substr(6);
      // The length is tested first, so letter[0] is read only from a text of one character, and
      // "AB" or an empty value gives no drive instead of being cut to its first letter.
      o.use = letter.size() == 1 ? DriveOfLetter(letter[0]) : std::nullopt;
      if (!o.use) return "--use wants the drive letter A or B, not '" + letter + "'";
    } else if (arg == "--format" && (c.options & kFormatOption) != 0) {
      // This and the following branches test the option's bit as well as its name. Without the bit
      // the argument falls through to the "unknown option" at the end, so "dir --text" is refused
      // even though --text exists for other commands.
      o.format = true;
    } else if (arg == "--replace" && (c.options & kReplaceOption) != 0) {
      o.replace = true;
    } else if (arg == "--text" && (c.options & kTextOption) != 0) {
      o.text = true;
    } else if (arg == "--fix" && (c.options & kFixOption) != 0) {
      o.fix = true;
    } else if (arg == "--force" && (c.options & kForceOption) != 0) {
      o.force = true;
    } else if (arg == "--shorten" && (c.options & kShortenOption) != 0) {
      o.shorten = true;
    } else if ((arg == "-r" || arg == "--recursive") && (c.options & kRecursiveOption) != 0) {
      // The usage line shows -r alone; --recursive is accepted as the same option.
      o.recursive = true;
    } else if (arg == "--long" && (c.options & kLongOption) != 0) {
      o.long_listing = true;
    } else if ((arg == "--dos" || arg.rfind("--dos=", 0) == 0) && (c.options & kDosOption) != 0) {
      if (arg == "--dos" && i + 1 == args.size()) return "--dos needs a KIND";
      // 6 is the length of "--dos=", so "--dos=dos25" and "--dos dos25" both store "dos25".
      o.dos = arg == "--dos" ? args[++i] : arg.substr(6);
      // The kinds are compared exactly and in lower case. The list stands here and in the message
      // below as well as in the help of new, so a new kind has to be added to all three.
      if (o.dos != "sparta" && o.dos != "mydos" && o.dos != "dos2" && o.dos != "dos25") {
        return "--dos takes sparta, mydos, dos2 or dos25, not '" + o.dos + "'";
      }
    } else if ((arg == "--density" || arg.rfind("--density=", 0) == 0) &&
               (c.options & kDensityOption) != 0) {
      if (arg == "--density" && i + 1 == args.size()) return "--density needs a density";
      // 10 is the length of "--density=". The value is stored as typed; unlike a --dos kind it is
      // not compared with a list here, since it may also be of the form SECTORSxBYTES.
      o.density = arg == "--density" ? args[++i] : arg.substr(10);
    } else if (arg == "--sectors-from" && (c.options & kSectorsFromOption) != 0) {
      o.sectors_from = true;
    } else if ((arg == "--boot" || arg.rfind("--boot=", 0) == 0) &&
               (c.options & kBootOption) != 0) {
      if (arg == "--boot" && i + 1 == args.size()) return "--boot needs a FILE";
      // 7 is the length of "--boot=". This is the option of new and keeps the name in boot_file;
      // the command boot takes its file as an operand.
      o.boot_file = arg == "--boot" ? args[++i] : arg.substr(7);
    } else if (arg == "--read-only" && (c.options & kReadOnlyOption) != 0) {
      o.read_only = true;
    } else {
      // Reached by a misspelt option and also by one that belongs to another command.
      return "unknown option '" + arg + "'";
    }
  }
  // Names the whole operand text of the row, not the one that is lacking: "ren A.DAT" answers
  // "missing ATARI-PATH NEW". The checks below rely on this one having passed: put needs at least
  // one operand, so operands[0] exists there.
  if (o.operands.size() < c.min_operands) return "missing " + std::string(c.operands);
  if (o.operands.size() > c.max_operands) return "too many arguments";
  // TRACK may be left out, hence the test for empty before operands[0] is read. A bad number is a
  // usage error here, found before any drive is set up.
  if (std::string(c.name) == "verify" && !o.operands.empty() && !TrackNumber(o.operands[0])) {
    return "TRACK must be a number from 0 to " + std::to_string(atari::kLastTrack) + ", not '" +
           o.operands[0] + "'";
  }
  // Comes before the checks of put, so "put -r -" is told that -r copies folders and not that a
  // name is missing.
  if (o.recursive && std::find(o.operands.begin(), o.operands.end(), "-") != o.operands.end()) {
    return std::string(c.name) + " -r copies folders: - (standard input or output) is none";
  }
  // Standard input has no name of its own to give the Atari file.
  if (std::string(c.name) == "put" && o.operands[0] == "-" &&
      (o.operands.size() == 1 || o.operands[1].empty() || dosfs::EndsInSeparator(o.operands[1]))) {
    // Refuses "put -" and also "put - SUB/", where the path ends in a separator and so names a
    // directory: a PC file would bring its own name there, standard input has none.
    return "put - (standard input) needs ATARI-PATH naming the file, as in put - SUB/NAME.EXT";
  }
  // With more than two operands the last is the Atari directory, so the search covers those before
  // it: find returns end() - 1 when there is no "-" among them. "put A.TXT - SUB" is refused here.
  // "put - A B" also gets this far, because its second operand passes the check above.
  if (std::string(c.name) == "put" && o.operands.size() > 2 &&
      std::find(o.operands.begin(), o.operands.end() - 1, "-") != o.operands.end() - 1) {
    return "put - (standard input) goes alone, with ATARI-PATH naming the file";
  }
  // An empty text means the options can be used.
  return {};
}

}  // namespace

// Gives the drive number the BIOS calls and DriveArg use: 'a' or 'A' is 0, 'b' or 'B' is 1. Any
// other character gives no value, which is not the same as drive 0.
std::optional<int16_t> DriveOfLetter(char letter) {
  // toupper is defined only for EOF and values of an unsigned char; without the inner cast a
  // character above 7Fh would be negative where char is signed.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper != 'A' && upper != 'B') return std::nullopt;
  return static_cast<int16_t>(upper - 'A');
}

// Tells whether a name may go to RunCommand or RunCommandOn, which both take it for granted that
// the table has it.
bool IsCommandName(const std::string& name) { return FindCommand(name) != nullptr; }

// Gives an empty text for a name not in the table, so the caller can tell that it needs another
// usage line.
std::string CommandUsageLine(const std::string& name) {
  const CommandInfo* command = FindCommand(name);
  return command == nullptr ? std::string() : UsageLine(*command);
}

// The part of the general help about commands, made by walking the table, so the list has the
// table's order and a new row appears without a change here.
std::string CommandsText() {
  std::string text =
      "Commands (results on standard output, one \"name value\" a line; progress and\n"
      "messages on standard error; see varnok COMMAND --help):\n";
  for (const CommandInfo& c : kCommands) {
    // The blank between name and operands is left out when there are none; the operands are then
    // an empty text and add nothing.
    std::string head = std::string("  ") + c.name + (*c.operands ? " " : "") + c.operands;
    // Pads the left column to 27 characters: "  write FILE" is 12 long and gets 15 blanks. A head
    // that is too long for the column is not cut, it gets one blank: the one of put is 49 long and
    // becomes 50. Because of the + 1 the summary never touches the operands.
    head.resize(std::max<std::size_t>(head.size() + 1, 27), ' ');
    text += head + c.summary + "\n";
  }
  // The options named here are the ones ParseOptions accepts for each command, without a bit in
  // the table.
  return text +
         "Command options: --use LETTER (the drive; default the one the start-up scan picks),\n"
         "  --quiet (no progress), --verbose (one progress line per track; per sector written\n"
         "  for put, del and mkdir).\n"
         "Exit status: 0 all good, 1 something failed, 2 usage or drive not usable,\n"
         "  130 stopped by SIGINT (between sectors; images are saved); a standard output\n"
         "  closed by its reader stops the command the same way, with status 1. SIGTERM,\n"
         "  SIGHUP and SIGQUIT stop it the same way too, and then end varnok by the signal.\n";
}

namespace {

// The command's options; false with the usage message printed when they cannot be used.
bool CommandOptions(const CommandLine& command_line, const CommandInfo& command, Options& options) {
  // The parser itself prints nothing; its message is put on standard error here, followed by the
  // usage hint of this command.
  const std::string usage_error = ParseOptions(command, command_line.command_args, options);
  // Once --help has been seen, errors after it do not matter. That means true can also be returned
  // with operands missing, so RunCommand has to answer the help before anything uses the operands.
  if (options.help || usage_error.empty()) return true;
  // The message can quote an argument as it was typed, so it goes through PrintableText to keep
  // control characters from reaching the terminal. The command's name comes from the table and
  // needs no such step.
  std::fprintf(stderr, "varnok %s: %s\n%s", command.name, PrintableText(usage_error).c_str(),
               UsageHint(command.name).c_str());
  return false;
}

// The command on the drive it uses. One that only reads finds nothing to read where the image
// file is not there, and one of double-density disks only takes no other: said before any
// sector is tried.
int RunOnTheDrive(Front& f, const CommandInfo& command, const Options& options) {
  // A command that may write is not asked about a missing image: for format, that is how a new
  // image comes to be.
  const std::string missing = command.only_reads ? MissingImage(f) : std::string();
  if (missing.empty()) {
    if (command.double_density_only != nullptr) {
      // The density is looked at only when the image is there, and before run is called, so the
      // runners of such commands can count on a double-density disk. format has no such text in
      // its row because it turns a disk of another density into a double-density one.
      const atari::DiskGeometry g = dosfs::DriveStore(f.p)->geometry();
      if (g != atari::kDoubleDensity) {
        // The two halves make one sentence, such as "A: holds an ed 1040x128 disk; write works on
        // double-density disks only (format makes one)". The texts in the table are worded to
        // follow the semicolon.
        Message(f, DriveHolds(f, g) + "; " + command.double_density_only);
        return kExitFailed;
      }
    }
    return command.run(f, options);
  }
  // `missing` holds the text that names the image, so the message begins with it.
  Message(f, missing +
                 ": no such image file (a missing image is an unformatted disk: format creates "
                 "it)");
  // info has an answer for such a disk and its own exit status; for the other commands that only
  // read, having nothing to read is a failure.
  return command.unformatted != nullptr ? command.unformatted(f) : kExitFailed;
}

// Each line of a message made printable, the lines kept apart.
std::string PrintableLines(const std::string& text) {
  // Cuts the text at its newlines, passes each piece through PrintableText and puts the newlines
  // back. RunCommandOn needs this because its message may hold several lines, which PrintableText
  // would be given as one text. An empty text takes one turn of the loop.
  std::string shown;
  std::size_t start = 0;
  for (;;) {
    // For "a\nb" the first turn finds 1 and sets start to 2, the second finds none and returns
    // "a\nb".
    const std::size_t end = text.find('\n', start);
    // After the last newline end is npos; end - start is then still larger than what is left, and
    // substr cuts it to the rest. A text that ends in a newline leaves start equal to its size,
    // which substr allows and answers with an empty piece.
    shown += PrintableText(std::string_view(text).substr(start, end - start));
    if (end == std::string::npos) return shown;
    shown += '\n';
    start = end + 1;
  }
}

}  // namespace

// Prints a whole text, such as a help, and returns the exit status, so that "varnok ... > file" on
// a full disk does not count as a success.
int PrintToStandardOutput(const std::string& text) {
  // The flush is part of the test: standard output is buffered when it is a file or pipe, and a
  // failed write may show up only there. When fputs fails the flush is skipped.
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  // The error flag of the stream also remembers a failure of earlier output.
  if (written && !std::ferror(stdout)) return kExitGood;
  std::fprintf(stderr, "varnok: cannot write standard output: %s\n", std::strerror(errno));
  return kExitFailed;
}

// Runs a command of the program's own command line: answers --help, sets up the drives, runs the
// command and does the work at the program's end. The options are parsed before the drives are
// touched, so a usage error or a help text neither opens nor locks an image.
int RunCommand(const CommandLine& command_line, const std::vector<std::string>& data_dirs) {
  // The name must be in the table, since a null result is dereferenced here; IsCommandName tells
  // beforehand.
  const CommandInfo& command = *FindCommand(command_line.command);
  Options options;
  if (!CommandOptions(command_line, command, options)) return kExitUsage;
  if (options.help) {
    // The paragraphs on --force, paths and wildcards are added by what the row says: its option
    // bit, the word PATH in its operands (ATARI-PATH counts too) and its runner. A new command
    // with wildcards has to be added to the comparison below.
    return PrintToStandardOutput(
        UsageLine(command) + command.details +
        ((command.options & kForceOption) != 0 ? kForceText : "") +
        (std::string_view(command.operands).find("PATH") != std::string_view::npos ? kPathText
                                                                                   : "") +
        (command.run == RunDir || command.run == RunGet || command.run == RunDel ? kWildcardText
                                                                                 : "") +
        "Options: --use LETTER, --quiet, --verbose; --drive before the command.\n");
  }
  // Holds the images and their locks until this function returns, so it has to outlive the run and
  // the clean-ups after it.
  disk::EmulatedBios bios;
  const std::string problem = SetUpDrives(command_line, bios);
  // A drive that cannot be used is reported with the status for usage errors, before the command
  // has done anything.
  if (!problem.empty()) {
    std::fprintf(stderr, "varnok: %s\n", PrintableText(problem).c_str());
    return kExitUsage;
  }
  // A SIGINT that comes after the command's run, while the program ends, must not turn a
  // finished command into one ended by the signal.
  KeepInterruptAsAFlag();
  // The BIOS was filled from this same command line just above, which is what the last argument
  // says.
  const int status = RunCommandOn(command_line, bios, data_dirs, /*drives_of_command_line=*/true);
  // Comes before the next call because that one may end the program by the signal, and nothing
  // after it would run then.
  rt::RunExitCleanups();
  // An exit signal that stopped the command ends the program as it would have at once.
  rt::EndByStopSignal();
  // Reached when no exit signal stopped the command; otherwise the signal itself is how the
  // program ended.
  return status;
}

// Runs one command on drives that are already set up, and sees to it that open files are closed,
// changed images saved and the result lines flushed however the command ends. It can be given
// another BIOS, data directories and image opener than RunCommand uses. It does not answer --help,
// which RunCommand has done before it calls this.
int RunCommandOn(const CommandLine& command_line, disk::DisketteBios& bios,
                 const std::vector<std::string>& data_dirs, bool drives_of_command_line,
                 const ImageOpener& open_image) {
  const CommandInfo& command = *FindCommand(command_line.command);
  Options options;
  // Parsed again into an Options of its own. ParseOptions depends on nothing but its arguments, so
  // this gives what RunCommand saw.
  if (!CommandOptions(command_line, command, options)) return kExitUsage;
  // The first failure decides the status. The later steps change it only while it is still
  // kExitGood, so a 2 for a bad drive or a 130 for an interrupt is not turned into a 1 by a
  // problem while saving.
  int status = kExitGood;
  std::string message;
  {
    // Program is built on the runtime, and the runtime on the console and the interpreter, so they
    // are declared in this order and destroyed in the reverse one. All of them are gone before the
    // result lines are flushed below.
    NoTerminal console;
    rt::SystemInterpreter interpreter;
    rt::Runtime runtime(console, interpreter);
    // A PC file that is a drive's own image is never opened for writing.
    runtime.drive_images = DriveImagePaths(command_line);
    // `p` and `f` live for this one command, so nothing of their state is carried over to the next
    // call.
    Program p(runtime, bios);
    p.DataDirs = data_dirs;
    Front f{p, command_line};
    f.drives_of_command_line = drives_of_command_line;
    // A caller that passes no opener gets the usual one, OpenImageToRestore.
    f.open_image = open_image ? open_image : ImageOpener(OpenImageToRestore);
    f.level = options.level;
    // The bar is drawn at the normal level and only on a terminal. In a log file or pipe it would
    // leave its redrawn states behind, and with --verbose there are progress lines in its place.
    f.bar = options.level == Level::kNormal && isatty(STDERR_FILENO) == 1;
    // The handler keeps a reference to `f`, so it may be called only while this block runs.
    p.rt.error.handler = [&f](int number) { CommandErrorTrap(f, number); };
    // A named object, so that it lasts to the end of the block and covers the saving of the images
    // as well as the command itself. Without a name it would be gone at the end of this line.
    InterruptStopsCommand interrupt;
    // The order of the branches matters: standard output is checked before a result line can be
    // printed, then drives is run without a drive being chosen, as it makes its own choice. The
    // other commands need ChooseDrive to succeed first.
    try {
      // Its result lines (and the bytes of an output -) would go into the disk.
      if (RefusedStandardOutputAsDriveImage(f)) {
        status = kExitFailed;
      } else if (command.run == RunDrives) {
        // Also leaves out RunOnTheDrive with its checks of the image and the density, which make
        // sense only for a chosen drive.
        status = RunDrives(f, options);
      } else if (std::string drive_problem = ChooseDrive(f, options); !drive_problem.empty()) {
        Message(f, drive_problem);
        // Status 2 and not 1: no operation was tried.
        status = kExitUsage;
      } else {
        status = RunOnTheDrive(f, command, options);
      }
    } catch (const rt::ProgramEnd& end) {
      // An early end from deep inside an operation arrives here with its own status and text. As
      // the exception stops at this point, the closing and saving below are done for it too. The
      // text is kept and printed at the very end, after the bar has been cleared.
      status = end.status;
      message = end.message;
    }
    // A failure of a PC file the operation went on past still fails the command.
    if (f.trapped && status == kExitGood) status = kExitFailed;
    // From here to the end of the block the steps are the same for a finished, failed or stopped
    // command. The bar goes first, so that no later message is written onto its line.
    ClearBar(f);
    rt::CloseAll(runtime);
    AtariModeOff(p, p.DriveNum, p.DasdType);
    // Ends the operation on the images, which is when a changed LibDsk image reaches its file. It
    // therefore comes after the last thing that may still use the disk, and its result must not be
    // dropped: a command whose sectors were all written has still failed if the image could not be
    // saved.
    std::string save_problem = bios.OperationEnded();
    if (!save_problem.empty()) {
      // Goes on a line of its own below an earlier message, so that both reasons are seen.
      message += (message.empty() ? "" : "\n") + save_problem;
      if (status == kExitGood) status = kExitFailed;
    }
  }
  // The result lines, held in the buffer of a pipe or file until now, must reach it too.
  const bool flushed = std::fflush(stdout) == 0;
  // Taken before anything else is called, since ferror or the building of the message could change
  // errno.
  const int flush_errno = errno;
  // A good flush alone is not enough: an earlier write may have failed and left the stream's error
  // flag set with nothing more to flush.
  if (!flushed || std::ferror(stdout)) {
    if (status == kExitGood) status = kExitFailed;
    // The system's reason is added only when the flush itself failed; otherwise errno does not
    // belong to this failure.
    message += std::string(message.empty() ? "" : "\n") +
               "the result lines could not all be written to standard output" +
               (flushed ? "" : std::string(": ") + std::strerror(flush_errno));
  }
  // Printed last, so the collected reasons stand together at the end of standard error.
  // PrintableLines keeps the newlines put between them above; PrintableText alone would treat them
  // as part of one text.
  if (!message.empty()) std::fprintf(stderr, "varnok: %s\n", PrintableLines(message).c_str());
  return status;
}

}  // namespace varnok
