// The command front: the menu operations' sector work with standard output and error in place
// of the screen, SIGINT in place of ESC, and plain messages in place of the error trap's screen.
#include "shell/commands.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "builders/builders.h"
#include "crc16/crc_table.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "diskops/diskops.h"
#include "runtime/command.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "runtime/signals.h"
#include "shell/main_loop.h"
#include "transfer/layout.h"
#include "transfer/transfer.h"

namespace varnok {

namespace {

using atari::kSectorsPerTrack;
using atari::kTracks;

// Set by SIGINT: the running command stops before its next sector.
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

// Whether standard output can take nothing more: a pipe or socket whose reader has gone, a
// terminal hung up. The result lines (and read -'s data) would be lost.
bool StandardOutputGone() {
  pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

// SIGINT as a request to stop, for the command's run; the handler before is put back after.
// A program started immune to it (in the background of a script) stays so.
class InterruptStopsCommand {
 public:
  InterruptStopsCommand() {
    interrupted = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;  // a transfer under way finishes; the next sector is not begun
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, nullptr, &old_);
    if (old_.sa_handler != SIG_IGN) installed_ = sigaction(SIGINT, &action, nullptr) == 0;
  }
  ~InterruptStopsCommand() {
    if (installed_) sigaction(SIGINT, &old_, nullptr);
  }
  InterruptStopsCommand(const InterruptStopsCommand&) = delete;
  InterruptStopsCommand& operator=(const InterruptStopsCommand&) = delete;

 private:
  struct sigaction old_ = {};
  bool installed_ = false;
};

// No terminal: the screen model is drawn on but never shown, and no key ever comes.
class NoTerminal : public rt::Console {
 public:
  void Show(const rt::Screen&) override {}
  std::string PollKey() override { return {}; }
  std::string WaitKey(int) override {
    rt::EndProgram(kExitFailed, "an operation asked for a key, which a command cannot give");
  }
  void Suspend() override {}
  void Resume(const rt::Screen&) override {}
};

enum class Level { kQuiet, kNormal, kVerbose };

struct Options {
  std::vector<std::string> operands;
  std::optional<int16_t> use;  // the drive --use names
  Level level = Level::kNormal;
  bool format = false;  // restore --format
  bool help = false;
};

// What a command's run shares: the program, where its output goes, and the progress shown.
struct Front {
  Program& p;
  const CommandLine& command_line;
  Level level = Level::kNormal;
  bool bar = false;              // a progress bar on standard error, which is a terminal
  bool bar_drawn = false;        // the bar stands on the last line of standard error
  FILE* results = stdout;        // standard error when standard output carries a file
  int32_t done = 0;              // steps of the progress so far
  int32_t total = 0;             // steps it will take
  const char* action = "write";  // what a failed sector failed at
  int32_t failures = 0;          // failed sectors (or tracks) reported
  bool trapped = false;          // a run-time error has been reported
  bool output_gone = false;      // standard output was found gone: the command stops
};

// Whether the command is to stop before its next sector: SIGINT came, or standard output is gone.
bool StopAsked(const Front& f) { return interrupted != 0 || f.output_gone; }

void ClearBar(Front& f) {
  if (!f.bar_drawn) return;
  std::fputs("\r\033[K", stderr);
  f.bar_drawn = false;
}

// A message on standard error, one line, cleared of the bar.
void Message(Front& f, const std::string& text) {
  ClearBar(f);
  std::fprintf(stderr, "varnok: %s\n", text.c_str());
}

void Result(Front& f, const char* name, int64_t value) {
  std::fprintf(f.results, "%s %lld\n", name, static_cast<long long>(value));
}

void StartProgress(Front& f, int32_t total, const char* action) {
  f.done = 0;
  f.total = total;
  f.action = action;
}

void EndProgress(Front& f) {
  if (!f.bar_drawn) return;
  std::fputs("\n", stderr);
  f.bar_drawn = false;
}

void DrawBar(Front& f, int16_t track) {
  constexpr int kWidth = 40;
  const int filled = f.total > 0 ? kWidth * f.done / f.total : kWidth;
  std::fprintf(stderr, "\r[%s%s] %d/%d, track %d\033[K", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), f.done, f.total, track);
  std::fflush(stderr);
  f.bar_drawn = true;
}

// One step of the progress done; `track_done` when it was the last of its track.
void Step(Front& f, int16_t track, bool track_done) {
  ++f.done;
  if (f.level == Level::kVerbose && (track_done || f.done == f.total)) {
    std::fprintf(stderr, "track %d done, %d of %d\n", track, f.done, f.total);
  } else if (f.bar) {
    DrawBar(f, track);
  }
}

// "03h write protected": the INT 13h status as the BIOS gives it.
std::string StatusText(int16_t status) {
  struct StatusName {
    uint8_t code;
    const char* name;
  };
  static constexpr std::array<StatusName, 11> kNames = {{
      {disk::kBadCommand, "bad command"},
      {disk::kAddressMarkNotFound, "address mark not found (no formatted disk)"},
      {disk::kWriteProtected, "write protected"},
      {disk::kSectorNotFound, "sector not found"},
      {disk::kDiskChanged, "disk changed"},
      {disk::kOverrun, "overrun"},
      {disk::kMediaTypeNotFound, "media type not found"},
      {disk::kCrcError, "CRC error"},
      {disk::kControllerFailure, "controller failure"},
      {disk::kSeekFailure, "seek failure"},
      {disk::kTimeout, "timeout (no disk)"},
  }};
  char code[8];
  std::snprintf(code, sizeof code, "%02Xh", static_cast<unsigned>(status & 0xFF));
  auto it = std::find_if(kNames.begin(), kNames.end(),
                         [&](const StatusName& n) { return n.code == status; });
  return std::string(code) + " " + (it == kNames.end() ? "unknown status" : it->name);
}

// "track 5 sector 3 (Atari sector 93)"
std::string SectorName(int16_t track, int16_t sector) {
  return "track " + std::to_string(track) + " sector " + std::to_string(sector) +
         " (Atari sector " + std::to_string(atari::AtariSector(track, sector)) + ")";
}

// The command's hooks over the operations' sector work: SIGINT stops, every failed sector is
// named on standard error, the progress advances.
SectorHooks SectorHooksFor(Front& f) {
  SectorHooks hooks;
  hooks.stop = [&f] {
    if (!f.output_gone) f.output_gone = StandardOutputGone();
    return StopAsked(f);
  };
  hooks.sector_done = [&f](bool) {
    const Program& p = f.p;
    // -1: the trap has reported a failure of the PC file already.
    if (p.DiskStatus > 0) {
      ++f.failures;
      Message(f, SectorName(p.Track, p.Sector) + ": " + f.action + " failed, BIOS status " +
                     StatusText(p.DiskStatus));
    }
    Step(f, p.Track, p.Sector == kSectorsPerTrack);
  };
  hooks.note = [&f](const char* line) {
    if (f.level == Level::kVerbose) {
      ClearBar(f);
      std::fprintf(stderr, "%s\n", line);
    }
  };
  return hooks;
}

// "OPEN out.bin" and 70 give "cannot open out.bin: Permission denied".
std::string PlainErrorMessage(const std::string& where, int number) {
  struct Verb {
    const char* statement;
    const char* verb;
  };
  static constexpr std::array<Verb, 5> kVerbs = {{
      {"OPEN", "cannot open"},
      {"GET", "cannot read"},
      {"PUT", "cannot write"},
      {"CLOSE", "cannot write"},
      {"LOF", "cannot find the length of"},
  }};
  const std::size_t space = where.find(' ');
  const std::string statement = where.substr(0, space);
  const std::string name = space == std::string::npos ? std::string() : where.substr(space + 1);
  auto it = std::find_if(kVerbs.begin(), kVerbs.end(),
                         [&](const Verb& v) { return statement == v.statement; });
  std::string text = it == kVerbs.end() ? where : std::string(it->verb) + " " + name;
  if (text.empty()) text = "error";
  return text + ": " + rt::ErrorMessage(number);
}

// The commands' error trap: the menu's trap without its screen, so the operation goes on with
// its next step just as it does there.
void CommandErrorTrap(Front& f, int number) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  Message(f, PlainErrorMessage(p.rt.error.where, number));
  p.DiskStatus = -1;
  f.trapped = true;
}

// A stop before a sector, as SIGINT or a gone standard output asked.
int Interrupted(Front& f, const std::string& what_stays) {
  const std::string after = std::to_string(f.done) + " of " + std::to_string(f.total);
  if (interrupted) {
    Message(f, "stopped by SIGINT after " + after + "; " + what_stays);
    return kExitInterrupted;
  }
  Message(f, "stopped after " + after + ": standard output is closed (its reader has gone); " +
                 what_stays);
  return kExitFailed;
}

int StatusOf(bool good) { return good ? kExitGood : kExitFailed; }

int RunWrite(Front& f, const Options& o) {
  Program& p = f.p;
  crc16::CrcTable crc_table;
  crc16::BuildCrcTable(p.rt, crc_table);
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.FileSpec = o.operands[0];
  const int64_t size = OpenFileToSend(p);
  if (size < 0) return kExitFailed;
  if (size > kMaxFileBytes) {
    rt::CloseFile(p.rt);
    Message(f, p.FileSpec + " holds " + std::to_string(size) +
                   " bytes; a data disk takes at most " + std::to_string(kMaxFileBytes));
    return kExitFailed;
  }
  StartProgress(f, PlanFor(static_cast<int32_t>(size)).full_sectors + 2, "write");
  const TransferResult result =
      WriteFileSectors(p, crc_table, static_cast<int32_t>(size), SectorHooksFor(f));
  EndProgress(f);
  if (result.stopped) return Interrupted(f, "the header sector is as it was");
  Result(f, "bytes", result.bytes);
  Result(f, "crc16", p.CrcValue);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && p.DiskStatus == 0);
}

// Standard output as the read's output file; a failure is reported once.
ByteSink StandardOutput(Front& f) {
  return [&f](const uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t written = write(STDOUT_FILENO, bytes + done, n - done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        Message(f, std::string("cannot write standard output: ") +
                       std::strerror(written < 0 ? errno : ENOSPC));
        return false;
      }
      done += static_cast<std::size_t>(written);
    }
    return true;
  };
}

int RunRead(Front& f, const Options& o) {
  Program& p = f.p;
  crc16::CrcTable crc_table;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  crc16::BuildCrcTable(p.rt, crc_table);
  HeaderValues header;
  if (!ReadTransferHeader(p, header)) {
    Message(f, SectorName(kHeaderTrack, kHeaderSector) + ": " +
                   (p.DiskStatus > 0
                        ? "the header cannot be read, BIOS status " + StatusText(p.DiskStatus)
                        : std::string("the header holds no byte count a data "
                                      "disk can carry")));
    return kExitFailed;
  }
  const auto count = static_cast<int32_t>(header.count);
  const bool to_standard_output = o.operands[0] == "-";
  ByteSink sink;
  if (to_standard_output) {
    f.results = stderr;
    sink = StandardOutput(f);
  } else {
    p.FileSpec = o.operands[0];
    if (!CreateOutputFile(p)) return kExitFailed;
    sink = [&p](const uint8_t* bytes, std::size_t n) { return rt::WriteBytes(p.rt, bytes, n); };
  }
  const SectorPlan plan = PlanFor(count);
  StartProgress(f, plan.full_sectors + (plan.remainder != 0 ? 1 : 0), "read");
  TransferResult result = ReadFileSectors(p, crc_table, count, sink, SectorHooksFor(f));
  EndProgress(f);
  const int32_t bytes = to_standard_output ? result.bytes : CloseOutputFile(p, result);
  if (result.stopped) return Interrupted(f, "the output file keeps what was read");
  Result(f, "bytes", bytes);
  Result(f, "crc16", p.CrcValue);
  Result(f, "header-bytes", count);
  Result(f, "header-crc16", header.crc);
  Result(f, "errors", p.ErrorCount);
  const std::string output = to_standard_output ? "standard output" : p.FileSpec;
  bool good = p.ErrorCount == 0 && !result.write_failed;
  if (!result.write_failed && p.CrcValue != header.crc) {
    Message(f, output + ": crc16 " + std::to_string(p.CrcValue) + ", the header says " +
                   std::to_string(header.crc));
    good = false;
  }
  if (!result.write_failed && bytes != count) {
    Message(f, output + ": " + std::to_string(bytes) + " bytes, the header says " +
                   std::to_string(count));
    good = false;
  }
  return StatusOf(good);
}

std::optional<int16_t> TrackNumber(const std::string& text) {
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const int track = std::stoi(text);
  if (track >= kTracks) return std::nullopt;
  return static_cast<int16_t>(track);
}

int RunVerify(Front& f, const Options& o) {
  Program& p = f.p;
  const int16_t start_track = o.operands.empty() ? 0 : *TrackNumber(o.operands[0]);
  StartProgress(f, (kTracks - start_track) * kSectorsPerTrack, "read");
  VerifySectors(p, start_track, SectorHooksFor(f));
  EndProgress(f);
  if (StopAsked(f)) return Interrupted(f, "the disk is only read");
  if (p.ErrorCount > 10) {
    Message(f, "more than 10 errors: the verify stopped after " + std::to_string(f.done) + " of " +
                   std::to_string(f.total) + " sectors");
  }
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0);
}

// Formats every track; one progress step and, for a failed track, one message per track.
int32_t FormatAllTracks(Front& f) {
  Program& p = f.p;
  StartProgress(f, kTracks, "format");
  int32_t failed = 0;
  SectorHooks hooks = SectorHooksFor(f);
  hooks.sector_done = [&f, &failed](bool) {
    const Program& q = f.p;
    if (q.DiskStatus != 0) {
      ++failed;
      Message(f, "track " + std::to_string(q.Track) + ": format failed, BIOS status " +
                     StatusText(q.DiskStatus));
    }
    Step(f, q.Track, true);
  };
  FormatTracks(p, p.DriveNum, hooks);
  EndProgress(f);
  return failed;
}

int RunFormat(Front& f, const Options&) {
  const int32_t failed = FormatAllTracks(f);
  if (StopAsked(f)) return Interrupted(f, "the tracks after it are as they were");
  Result(f, "errors", failed);
  return StatusOf(failed == 0);
}

int RunImage(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.ErrorCount = 0;
  p.FileSpec = o.operands[0];
  if (!CreateImageFile(p)) {
    rt::CloseFile(p.rt);
    return kExitFailed;
  }
  StartProgress(f, atari::kSectors, "read");
  ImageResult result = CopyDiskToImage(p, SectorHooksFor(f));
  EndProgress(f);
  const int32_t bytes = CloseImageFile(p, result);
  if (result.stopped) return Interrupted(f, p.FileSpec + " keeps the sectors read");
  Result(f, "bytes", bytes);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && bytes == atari::kXfdBytes && !result.write_failed);
}

// The drive's own image file, for a drive that has one.
std::string DriveImagePath(const Front& f) {
  for (const DriveArg& drive_arg : f.command_line.drives) {
    if (drive_arg.drive != f.p.DriveNum) continue;
    const std::size_t colon = drive_arg.path.find(':');
    return colon == std::string::npos ? drive_arg.path : drive_arg.path.substr(colon + 1);
  }
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

int RunRestore(Front& f, const Options& o) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  p.FileSpec = o.operands[0];
  if (SameFile(p.FileSpec, DriveImagePath(f))) {
    Message(f, p.FileSpec + " is the image of drive " + DriveLetter(p.DriveNum) +
                   ": itself; nothing written");
    return kExitFailed;
  }
  std::string problem;
  if (!OpenImageToRestore(p, problem)) {
    if (!problem.empty()) Message(f, problem + "; nothing written");
    return kExitFailed;
  }
  if (o.format) {
    AtariModeOn(p, p.DriveNum, p.DasdType);
    const int32_t failed = FormatAllTracks(f);
    AtariModeOff(p, p.DriveNum, p.DasdType);
    if (StopAsked(f)) return Interrupted(f, "no sector of the image was written");
    if (failed != 0) {
      rt::CloseFile(p.rt);
      Message(f, "the disk could not be formatted; no sector of the image was written");
      Result(f, "errors", failed);
      return kExitFailed;
    }
  }
  StartProgress(f, atari::kSectors, "write");
  const RestoreResult result = RestoreImageSectors(p, SectorHooksFor(f));
  EndProgress(f);
  rt::CloseFile(p.rt);
  if (result.stopped) return Interrupted(f, "the sectors after it are as they were");
  Result(f, "sectors", result.sectors);
  Result(f, "errors", p.ErrorCount);
  return StatusOf(p.ErrorCount == 0 && !result.read_failed);
}

int SystemAreaResult(Front& f, bool written) {
  rt::CloseFile(f.p.rt);
  EndProgress(f);
  if (StopAsked(f)) return Interrupted(f, "the system area is written only in part");
  Result(f, "sectors", f.done);
  Result(f, "errors", f.failures);
  return StatusOf(written);
}

int RunSparta(Front& f, const Options&) {
  StartProgress(f, atari::TrackCount(atari::kSpartaDataTracks) * kSectorsPerTrack, "write");
  const bool written = WriteSpartaDosArea(f.p, SectorHooksFor(f));
  return SystemAreaResult(f, written);
}

int RunMyDos(Front& f, const Options&) {
  StartProgress(f,
                (atari::TrackCount(atari::kMyDosBootTracks) +
                 atari::TrackCount(atari::kMyDosDirectoryTracks)) *
                    kSectorsPerTrack,
                "write");
  const bool written = WriteMyDosArea(f.p, SectorHooksFor(f));
  return SystemAreaResult(f, written);
}

struct CommandInfo {
  const char* name;
  const char* operands;  // as the usage line shows them
  std::size_t min_operands;
  std::size_t max_operands;
  const char* summary;  // the line of varnok --help
  const char* details;  // the rest of varnok COMMAND --help: what it does, its result lines
  int (*run)(Front& f, const Options& o);
};

int RunDrives(Front& f, const Options& o);

const std::array<CommandInfo, 9> kCommands = {{
    {"write", "FILE", 1, 1, "write a PC file onto the data disk (menu D)",
     "Writes FILE (at most 175000 bytes) onto tracks 1-39 and its CRC and length into the\n"
     "header sector, last.\n"
     "Results: bytes N, crc16 N, errors N.\n",
     RunWrite},
    {"read", "FILE|-", 1, 1, "read the data disk's file into FILE, - for standard output (menu C)",
     "Reads the file the header sector names into FILE, or to standard output for -; the\n"
     "result lines then go to standard error.\n"
     "Results: bytes N, crc16 N, header-bytes N, header-crc16 N, errors N.\n"
     "Exit 1 also when the CRC or the byte count differs from the header's.\n",
     RunRead},
    {"verify", "[TRACK]", 0, 1, "read every sector from TRACK (default 0) to the end (menu B)",
     "Reads every sector from TRACK (0-39) to track 39; stops after more than 10 errors.\n"
     "Results: errors N.\n",
     RunVerify},
    {"format", "", 0, 0, "format all 40 tracks; asks nothing (menu F)",
     "Formats tracks 0-39 of the disk, each whatever happened to the ones before.\n"
     "Results: errors N (the tracks that failed).\n",
     RunFormat},
    {"image", "FILE", 1, 1, "the whole disk into an image file, .atr or .xfd by the name (menu I)",
     "Reads all 720 sectors into FILE: with the 16-byte ATR header when the name ends in .atr,\n"
     "without one otherwise. A sector that fails to read keeps its place.\n"
     "Results: bytes N (sector bytes, 183936 for the whole disk), errors N.\n",
     RunImage},
    {"restore", "IMAGE [--format]", 1, 1, "an .atr or .xfd image back onto the disk",
     "Writes every sector of IMAGE (double density, 720 sectors) onto the disk, each write\n"
     "checked; with --format the disk is formatted first. An image of another geometry, or\n"
     "the drive's own image file, is refused before anything is written.\n"
     "Results: sectors N, errors N.\n",
     RunRestore},
    {"sparta", "", 0, 0, "write the SpartaDOS boot sectors and directory from sp.dat (menu G)",
     "Writes tracks 0-5 from sp.dat (looked up in the current directory, in any case, then\n"
     "beside the program); stops at the first failed sector.\n"
     "Results: sectors N, errors N.\n",
     RunSparta},
    {"mydos", "", 0, 0, "write the MyDOS system area from md1x.dat and md2x.dat (menu H)",
     "Writes tracks 0-5 from md1x.dat and then tracks 19-20 from md2x.dat (looked up as for\n"
     "sparta); stops at the first failed sector.\n"
     "Results: sectors N, errors N.\n",
     RunMyDos},
    {"drives", "", 0, 0, "list the drives and the one the commands use",
     "Lists each drive as the start-up scan sees it, then the drive the commands use (the one\n"
     "the scan picks, or the one --use names).\n"
     "Results: one line per drive, drive LETTER: KIND; then use LETTER: (or use none).\n",
     RunDrives},
}};

const CommandInfo* FindCommand(const std::string& name) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const CommandInfo& c) { return name == c.name; });
  return it == kCommands.end() ? nullptr : &*it;
}

std::string UsageLine(const CommandInfo& c) {
  std::string line = std::string("usage: varnok [options] ") + c.name;
  if (*c.operands) line += std::string(" ") + c.operands;
  return line + "\n";
}

std::string ParseOptions(const CommandInfo& c, const std::vector<std::string>& args, Options& o) {
  bool only_operands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_operands || arg == "-" || arg.empty() || arg[0] != '-') {
      o.operands.push_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--quiet") {
      o.level = Level::kQuiet;
    } else if (arg == "--verbose") {
      o.level = Level::kVerbose;
    } else if (arg == "--use" || arg.rfind("--use=", 0) == 0) {
      if (arg == "--use" && i + 1 == args.size()) return "--use needs a drive LETTER";
      const std::string letter = arg == "--use" ? args[++i] : arg.substr(6);
      o.use = letter.size() == 1 ? DriveOfLetter(letter[0]) : std::nullopt;
      if (!o.use) return "--use wants the drive letter A or B, not '" + letter + "'";
    } else if (arg == "--format" && std::string(c.name) == "restore") {
      o.format = true;
    } else {
      return "unknown option '" + arg + "'";
    }
  }
  if (o.operands.size() < c.min_operands) return "missing " + std::string(c.operands);
  if (o.operands.size() > c.max_operands) return "too many arguments";
  if (std::string(c.name) == "verify" && !o.operands.empty() && !TrackNumber(o.operands[0])) {
    return "TRACK must be a number from 0 to " + std::to_string(atari::kLastTrack) + ", not '" +
           o.operands[0] + "'";
  }
  return {};
}

// The drive the commands use: the start-up scan's choice, or the one --use names, with the
// DasdType the menu would give it; then Atari mode on, as the start-up leaves it. An empty text
// or why no drive can be used. The scan's lines go to `listed` (drives lists them).
std::string ChooseDrive(
    Front& f, const Options& o, const std::function<void(int16_t)>& listed = [](int16_t) {}) {
  Program& p = f.p;
  p.SecPerTrack = kSectorsPerTrack;
  p.SectorBytes = atari::kSectorBytes;
  int16_t drive_count = 0;
  int16_t query_status = 0;
  GetDriveParams(p.bios, 0, drive_count, p.DriveKind, query_status);
  // As in the start-up, a failed query leaves only a drive named by hand.
  if (query_status != 0 && !o.use) {
    return "the BIOS cannot say which drives there are; name a drive with --use";
  }
  const int16_t chosen = query_status == 0 ? ScanDrives(p, drive_count, listed) : -1;
  if (o.use) {
    if (query_status == 0 && *o.use >= drive_count) {
      return "there is no drive " + DriveLetter(*o.use) + ":";
    }
    p.DriveNum = *o.use;
    QueryDriveKind(p, p.DriveNum);
    p.DasdType = p.DriveKind == 1 || p.DriveKind == 2 ? p.DriveKind : 0;
  } else if (chosen < 0) {
    return "no 360k or 1.2 meg drive for Atari disks; name a drive with --use";
  } else {
    p.DriveNum = chosen;
    QueryDriveKind(p, p.DriveNum);
  }
  AtariModeOn(p, p.DriveNum, p.DasdType);
  return {};
}

int RunDrives(Front& f, const Options& o) {
  Program& p = f.p;
  const std::string problem = ChooseDrive(f, o, [&p](int16_t d) {
    std::printf("drive %s: %s\n", DriveLetter(d).c_str(), p.DriveKindText.c_str());
  });
  if (!problem.empty()) {
    std::printf("use none\n");
    Message(f, problem);
    return kExitFailed;
  }
  std::printf("use %s:\n", DriveLetter(p.DriveNum).c_str());
  return kExitGood;
}

}  // namespace

std::optional<int16_t> DriveOfLetter(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (upper != 'A' && upper != 'B') return std::nullopt;
  return static_cast<int16_t>(upper - 'A');
}

bool IsCommandName(const std::string& name) { return FindCommand(name) != nullptr; }

std::string CommandsText() {
  std::string text =
      "Commands (results on standard output, one \"name value\" a line; progress and\n"
      "messages on standard error; see varnok COMMAND --help):\n";
  for (const CommandInfo& c : kCommands) {
    std::string head = std::string("  ") + c.name + (*c.operands ? " " : "") + c.operands;
    head.resize(std::max<std::size_t>(head.size() + 1, 27), ' ');
    text += head + c.summary + "\n";
  }
  return text +
         "Command options: --use LETTER (the drive; default the one the start-up scan picks),\n"
         "  --quiet (no progress), --verbose (one progress line per track).\n"
         "Exit status: 0 all good, 1 something failed, 2 usage or drive not usable,\n"
         "  130 stopped by SIGINT (between sectors; images are saved); a standard output\n"
         "  closed by its reader stops the command the same way, with status 1.\n";
}

namespace {

// The command's options; false with the usage message printed when they cannot be used.
bool CommandOptions(const CommandLine& command_line, const CommandInfo& command, Options& options) {
  const std::string usage_error = ParseOptions(command, command_line.command_args, options);
  if (options.help || usage_error.empty()) return true;
  std::fprintf(stderr, "varnok %s: %s\n%s", command.name, usage_error.c_str(),
               UsageLine(command).c_str());
  return false;
}

}  // namespace

int RunCommand(const CommandLine& command_line, const std::vector<std::string>& data_dirs) {
  const CommandInfo& command = *FindCommand(command_line.command);
  Options options;
  if (!CommandOptions(command_line, command, options)) return kExitUsage;
  if (options.help) {
    std::fputs((UsageLine(command) + command.details +
                "Options: --use LETTER, --quiet, --verbose; --drive before the command.\n")
                   .c_str(),
               stdout);
    return kExitGood;
  }
  disk::EmulatedBios bios;
  const std::string problem = SetUpDrives(command_line, bios);
  if (!problem.empty()) {
    std::fprintf(stderr, "varnok: %s\n", problem.c_str());
    return kExitUsage;
  }
  const int status = RunCommandOn(command_line, bios, data_dirs);
  rt::RunExitCleanups();
  return status;
}

int RunCommandOn(const CommandLine& command_line, disk::DisketteBios& bios,
                 const std::vector<std::string>& data_dirs) {
  const CommandInfo& command = *FindCommand(command_line.command);
  Options options;
  if (!CommandOptions(command_line, command, options)) return kExitUsage;
  int status = kExitGood;
  std::string message;
  {
    NoTerminal console;
    rt::SystemInterpreter interpreter;
    rt::Runtime runtime(console, interpreter);
    // A PC file that is a drive's own image is never opened for writing.
    runtime.drive_images = DriveImagePaths(command_line);
    Program p(runtime, bios);
    p.DataDirs = data_dirs;
    Front f{p, command_line};
    f.level = options.level;
    f.bar = options.level == Level::kNormal && isatty(STDERR_FILENO) == 1;
    p.rt.error.handler = [&f](int number) { CommandErrorTrap(f, number); };
    InterruptStopsCommand interrupt;
    try {
      if (command.run == RunDrives) {
        status = RunDrives(f, options);
      } else if (std::string drive_problem = ChooseDrive(f, options); !drive_problem.empty()) {
        Message(f, drive_problem);
        status = kExitUsage;
      } else {
        status = command.run(f, options);
      }
    } catch (const rt::ProgramEnd& end) {
      status = end.status;
      message = end.message;
    }
    // A failure of a PC file the operation went on past still fails the command.
    if (f.trapped && status == kExitGood) status = kExitFailed;
    ClearBar(f);
    rt::CloseAll(runtime);
    AtariModeOff(p, p.DriveNum, p.DasdType);
    std::string save_problem = bios.OperationEnded();
    if (!save_problem.empty()) {
      message += (message.empty() ? "" : "\n") + save_problem;
      if (status == kExitGood) status = kExitFailed;
    }
  }
  // The result lines, held in the buffer of a pipe or file until now, must reach it too.
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_errno = errno;
  if (!flushed || std::ferror(stdout)) {
    if (status == kExitGood) status = kExitFailed;
    message += std::string(message.empty() ? "" : "\n") +
               "the result lines could not all be written to standard output" +
               (flushed ? "" : std::string(": ") + std::strerror(flush_errno));
  }
  if (!message.empty()) std::fprintf(stderr, "varnok: %s\n", message.c_str());
  return status;
}

}  // namespace varnok
