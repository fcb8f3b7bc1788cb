// The helpers every command shares: its standard error and output in place of the screen,
// SIGINT in place of ESC, and plain messages in place of the error trap's screen.
#include "shell/command_front.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/drive_media.h"
#include "disk/atari_mode.h"
#include "disk/bios_disk.h"
#include "runtime/errors.h"
#include "shell/commands.h"
#include "shell/main_loop.h"

namespace varnok::command_mode {

using atari::kSectorsPerTrack;
using atari::kTracks;

// Atomic because the signal thread writes it while the command's own thread reads it between
// sectors, with no lock around either.
std::atomic<bool> interrupted{false};

namespace {

// Clears the flag and hands it back in one expression, so that a member initializer can reset it
// before the handler that sets it is installed.
std::atomic<bool>& ClearedInterrupt() {
  interrupted = false;
  return interrupted;
}

// Whether standard output can take nothing more: a pipe or socket whose reader has gone, a
// terminal hung up. The result lines (and read -'s data) would be lost.
bool StandardOutputGone() {
  // With a timeout of 0 this never waits. poll reports POLLERR and POLLHUP unasked; a pipe that is
  // merely full gives 0 events and so does not count as gone.
  pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace

bool StopAsked(const Front& f) { return interrupted || f.output_gone || f.not_ready; }

// The flag is only ever raised here: a good status after a timeout does not lower it, so the stop
// holds until the command asks.
void NoteStatus(Front& f, int16_t status) {
  if (status == disk::kTimeout) f.not_ready = true;
}

bool StopNow(Front& f) {
  // Once found gone, standard output is not polled again. StopAsked alone makes no system call and
  // repeats what the last look found.
  if (!f.output_gone) f.output_gone = StandardOutputGone();
  return StopAsked(f);
}

namespace {

// Set once SIGINT is a flag for the rest of the program: never destroyed, so that it stays one
// while the program ends.
rt::InterruptSetsFlag* kept_flag = nullptr;

}  // namespace

// A second call changes nothing, which matters because ClearedInterrupt would otherwise wipe out a
// SIGINT that had already come.
void KeepInterruptAsAFlag() {
  if (kept_flag == nullptr) kept_flag = new rt::InterruptSetsFlag(ClearedInterrupt());
}

// The signal thread sets the flag: a transfer under way finishes, the next sector is not begun.
// Kept as a flag for the whole program, a SIGINT that came since then stops the command too.
InterruptStopsCommand::InterruptStopsCommand()
    : sets_flag_(kept_flag != nullptr ? interrupted : ClearedInterrupt()),
      exit_signals_(interrupted) {}

std::string StopSignalName() {
  const int sig = rt::StopSignal();
  return rt::SignalName(sig != 0 ? sig : SIGINT);
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text`; 0 when there is none there.
// A C0 control or DEL is none either.
std::size_t Utf8Sequence(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned first = byte(0);
  if (first >= 0x20 && first < 0x7F) return 1;
  // The lead byte gives the length and the range of the second byte (no overlong forms, no
  // surrogates, nothing past U+10FFFF); the rest are 80-BF.
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// A C1 control (U+0080 to U+009F) in UTF-8: C2 80 to C2 9F.
bool C1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = Utf8Sequence(text.substr(i));
    const std::string_view sequence = text.substr(i, std::max<std::size_t>(length, 1));
    // A byte that is no part of a sequence is one '?', as is a control character.
    if (length == 0 || C1Control(sequence)) {
      shown += '?';
    } else {
      shown.append(sequence);
    }
    i += sequence.size();
  }
  return shown;
}

void ClearBar(Front& f) {
  if (!f.bar_drawn) return;
  std::fputs("\r\033[K", stderr);
  f.bar_drawn = false;
}

void Message(Front& f, const std::string& text) {
  ClearBar(f);
  std::fprintf(stderr, "varnok: %s\n", PrintableText(text).c_str());
}

void Result(Front& f, const char* name, int64_t value) {
  std::fprintf(f.results, "%s %lld\n", name, static_cast<long long>(value));
}

void ResultText(Front& f, const char* name, const std::string& value) {
  std::fprintf(f.results, "%s %s\n", name, PrintableText(value).c_str());
}

void StartProgress(Front& f, int32_t total, const char* action) {
  // Only the progress starts over; failures, trapped and the stop flags carry on through a command
  // that has several phases.
  f.done = 0;
  f.total = total;
  f.action = action;
}

// Leaves the finished bar visible and moves below it, where ClearBar would erase it.
void EndProgress(Front& f) {
  if (!f.bar_drawn) return;
  std::fputs("\n", stderr);
  f.bar_drawn = false;
}

namespace {

// `where`: "track 5", or "sector 900" on a disk of another density.
void DrawBar(Front& f, const std::string& where) {
  constexpr int kWidth = 40;
  const int filled = f.total > 0 ? kWidth * f.done / f.total : kWidth;
  std::fprintf(stderr, "\r[%s%s] %d/%d, %s\033[K", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), f.done, f.total, where.c_str());
  std::fflush(stderr);
  f.bar_drawn = true;
}

}  // namespace

void Step(Front& f, int16_t track, bool track_done) {
  ++f.done;
  if (f.level == Level::kVerbose && (track_done || f.done == f.total)) {
    std::fprintf(stderr, "track %d done, %d of %d\n", track, f.done, f.total);
  } else if (f.bar) {
    DrawBar(f, "track " + std::to_string(track));
  }
}

namespace {

void DrawCount(Front& f, const std::string& where) {
  if (!f.bar) return;
  std::fprintf(stderr, "\r%d sectors read, %s\033[K", f.done, where.c_str());
  std::fflush(stderr);
  f.bar_drawn = true;
}

}  // namespace

void CountStep(Front& f, int16_t track) {
  ++f.done;
  DrawCount(f, "track " + std::to_string(track));
}

void StepSector(Front& f, int n) {
  if (f.geometry == atari::kDoubleDensity) {
    const atari::TrackSector at = atari::TrackSectorOf(n);
    Step(f, static_cast<int16_t>(at.track), at.sector == kSectorsPerTrack);
    return;
  }
  ++f.done;
  if (f.level == Level::kVerbose && (f.done % kSectorsPerLine == 0 || f.done == f.total)) {
    std::fprintf(stderr, "sector %d done, %d of %d\n", n, f.done, f.total);
  } else if (f.bar) {
    DrawBar(f, "sector " + std::to_string(n));
  }
}

void CountSector(Front& f, int n) {
  if (f.geometry == atari::kDoubleDensity) {
    CountStep(f, static_cast<int16_t>(atari::TrackSectorOf(n).track));
    return;
  }
  ++f.done;
  DrawCount(f, "sector " + std::to_string(n));
}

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
  // Masked to the low byte, so two hex digits are enough: 3 becomes "03h" and -1 becomes "FFh".
  std::snprintf(code, sizeof code, "%02Xh", static_cast<unsigned>(status & 0xFF));
  // Compared with the whole status, not the masked byte: -1 matches no entry and reads "FFh
  // unknown status".
  auto it = std::find_if(kNames.begin(), kNames.end(),
                         [&](const StatusName& n) { return n.code == status; });
  return std::string(code) + " " + (it == kNames.end() ? "unknown status" : it->name);
}

std::string SectorName(int16_t track, int16_t sector) {
  return "track " + std::to_string(track) + " sector " + std::to_string(sector) +
         " (Atari sector " + std::to_string(atari::AtariSector(track, sector)) + ")";
}

std::string SectorNameOn(atari::DiskGeometry g, int n) {
  if (g != atari::kDoubleDensity) return "Atari sector " + std::to_string(n);
  const atari::TrackSector at = atari::TrackSectorOf(n);
  return SectorName(static_cast<int16_t>(at.track), static_cast<int16_t>(at.sector));
}

std::string DriveHolds(const Front& f, atari::DiskGeometry g) {
  // As the word is said: an sd, an ed, an hd; a dd, a dsdd.
  const char first = atari::DensityWord(g)[0];
  return DriveLetter(f.p.DriveNum) + ": holds " + (first == 'd' ? "a " : "an ") +
         atari::GeometryText(g) + " disk";
}

// The hooks hold f by reference, so the Front must outlive them. They take the outcome from the
// program's DiskStatus, not from the argument of sector_done.
SectorHooks SectorHooksFor(Front& f) {
  SectorHooks hooks;
  hooks.stop = [&f] { return StopNow(f); };
  hooks.sector_done = [&f](bool) {
    const Program& p = f.p;
    // Noted before anything else, so that the stop hook sees a drive not ready before the next
    // sector is begun.
    NoteStatus(f, p.DiskStatus);
    // -1: the trap has reported a failure of the PC file already.
    if (p.DiskStatus > 0) {
      ++f.failures;
      Message(f, SectorName(p.Track, p.Sector) + ": " + f.action + " failed, BIOS status " +
                     StatusText(p.DiskStatus));
    }
    // A failed sector counts as a step too, so done still reaches total. Coming after the message,
    // which cleared the bar, this also draws it again.
    Step(f, p.Track, p.Sector == kSectorsPerTrack);
  };
  // A write-protected disk takes no write during the run: one line for it, not one per sector.
  hooks.give_up = [&f] { return f.p.DiskStatus == disk::kWriteProtected; };
  hooks.note = [&f](const char* line) {
    if (f.level == Level::kVerbose) {
      ClearBar(f);
      std::fprintf(stderr, "%s\n", line);
    }
  };
  return hooks;
}

NumberedHooks NumberedHooksFor(Front& f) {
  NumberedHooks hooks;
  hooks.stop = [&f] { return StopNow(f); };
  hooks.sector_done = [&f](int n, int status) {
    NoteStatus(f, static_cast<int16_t>(status));
    if (status != 0) {
      ++f.failures;
      Message(f, SectorNameOn(f.geometry, n) + ": " + f.action + " failed, BIOS status " +
                     StatusText(static_cast<int16_t>(status)));
    }
    StepSector(f, n);
  };
  hooks.give_up = [](int status) { return status == disk::kWriteProtected; };
  return hooks;
}

namespace {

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
  // Split at the first space only, so a file name with spaces stays whole: "OPEN my disk.bin"
  // gives "OPEN" and "my disk.bin".
  const std::size_t space = where.find(' ');
  const std::string statement = where.substr(0, space);
  const std::string name = space == std::string::npos ? std::string() : where.substr(space + 1);
  auto it = std::find_if(kVerbs.begin(), kVerbs.end(),
                         [&](const Verb& v) { return statement == v.statement; });
  // A statement not in the table keeps its text unchanged in front of the error message.
  std::string text = it == kVerbs.end() ? where : std::string(it->verb) + " " + name;
  if (text.empty()) text = "error";
  return text + ": " + rt::ErrorMessage(number);
}

}  // namespace

void CommandErrorTrap(Front& f, int number) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  Message(f, PlainErrorMessage(p.rt.error.where, number));
  // Marks the failure as already reported: sector_done names and counts only statuses above 0. The
  // trapped flag is what keeps the error known once a later sector overwrites this status.
  p.DiskStatus = -1;
  f.trapped = true;
}

int Interrupted(Front& f, const std::string& what_stays) {
  const std::string after = std::to_string(f.done) + " of " + std::to_string(f.total);
  if (interrupted) {
    Message(f, "stopped by " + StopSignalName() + " after " + after + "; " + what_stays);
    const int sig = rt::StopSignal();
    return sig != 0 ? 128 + sig : kExitInterrupted;
  }
  if (f.output_gone) {
    Message(f, "stopped after " + after + ": standard output is closed (its reader has gone); " +
                   what_stays);
  } else {
    Message(f, "stopped after " + after + ": drive " + DriveLetter(f.p.DriveNum) +
                   ": is not ready (80h); " + what_stays);
  }
  return kExitFailed;
}

bool RefusedAsDriveImage(Front& f, const std::string& path) {
  const std::vector<std::string> images = DriveImagePaths(f.command_line);
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::error_code ec;
    // Compares the files themselves, so a symbolic or hard link to the image is caught. An output
    // that does not exist yet gives an error or false, and counts as a different file.
    if (!std::filesystem::equivalent(path, images[i], ec) || ec) continue;
    // The paths and command_line.drives are matched by index, so both must stay in the same order.
    Message(f, path + " is the image of drive " + DriveLetter(f.command_line.drives[i].drive) +
                   ": itself; nothing written");
    return true;
  }
  return false;
}

std::function<bool(const uint8_t* bytes, std::size_t n)> StandardOutput(Front& f) {
  return [&f](const uint8_t* bytes, std::size_t n) {
    // A reader that takes nothing keeps the write waiting for good; the disk is only read, so
    // an exit signal may end the program in the wait.
    rt::ExitSignalsEndAtOnce at_once;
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

std::string MissingImage(const Front& f) {
  if (!f.drives_of_command_line) return {};
  for (const DriveArg& drive_arg : f.command_line.drives) {
    if (drive_arg.drive != f.p.DriveNum || !drive_arg.medium) continue;
    if (!disk::IsImageFile(*drive_arg.medium)) return {};
    struct stat st {};
    const bool missing = stat(drive_arg.medium->file.c_str(), &st) != 0 && errno == ENOENT;
    return missing ? drive_arg.path : std::string();
  }
  return {};
}

int StatusOf(bool good) { return good ? kExitGood : kExitFailed; }

std::optional<int16_t> TrackNumber(const std::string& text) {
  // Two digits at most keeps stoi within range. Signs and spaces are refused, while a leading zero
  // passes: "07" is track 7. The unsigned char matters, as isdigit is undefined for negative
  // values.
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  const int track = std::stoi(text);
  if (track >= kTracks) return std::nullopt;
  return static_cast<int16_t>(track);
}

std::string ChooseDrive(Front& f, const Options& o, const std::function<void(int16_t)>& listed) {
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
  // The scan runs even when --use names a drive, so listed still gets its lines. After a failed
  // query there is no count to scan, and -1 stands for no choice.
  const int16_t chosen = query_status == 0 ? ScanDrives(p, drive_count, listed) : -1;
  if (o.use) {
    // Drives count from 0: with a count of 2, drives 0 and 1 pass and 2 is refused. After a failed
    // query the number is taken unchecked.
    if (query_status == 0 && *o.use >= drive_count) {
      return "there is no drive " + DriveLetter(*o.use) + ":";
    }
    p.DriveNum = *o.use;
    QueryDriveKind(p, p.DriveNum);
    // Kinds 1 and 2 serve directly as the DasdType; any other kind gives 0.
    p.DasdType = p.DriveKind == 1 || p.DriveKind == 2 ? p.DriveKind : 0;
  } else if (chosen < 0) {
    return "no 360k or 1.2 meg drive for Atari disks; name a drive with --use";
  } else {
    p.DriveNum = chosen;
    QueryDriveKind(p, p.DriveNum);
  }
  // Reached only with a drive settled; the returns above leave Atari mode untouched.
  // CommandErrorTrap turns it off again for the same drive and type.
  AtariModeOn(p, p.DriveNum, p.DasdType);
  return {};
}

}  // namespace varnok::command_mode
