// The command front's shared state and the helpers every command uses: messages and result lines,
// the progress bar, status texts and sector names, the commands' error trap, SIGINT and a gone
// standard output as a stop, and the choice of the drive the commands use.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bios/atari_geometry.h"
#include "builders/builders.h"
#include "disk/program.h"
#include "disk/sector_steps.h"
#include "runtime/signals.h"
#include "shell/command_line.h"
#include "shell/commands.h"

namespace varnok::command_mode {

// Set by SIGINT, and by the first SIGTERM, SIGHUP or SIGQUIT: the running command stops before
// its next sector.
extern std::atomic<bool> interrupted;

// SIGINT and the exit signals as a request to stop, for the command's run; after it SIGINT ends
// the program again, unless KeepInterruptAsAFlag made it a flag for good, and so do the exit
// signals. An exit signal that stopped the command ends the program after its cleanups
// (rt::EndByStopSignal). A program started immune to one (in the background of a script)
// stays so.
class InterruptStopsCommand {
 public:
  InterruptStopsCommand();
  InterruptStopsCommand(const InterruptStopsCommand&) = delete;
  InterruptStopsCommand& operator=(const InterruptStopsCommand&) = delete;

 private:
  rt::InterruptSetsFlag sets_flag_;
  rt::ExitSignalsSetFlag exit_signals_;
};

// The signal that stopped the command, "SIGINT" or the exit signal's name.
std::string StopSignalName();

// From now until the program ends, SIGINT only sets `interrupted` (a program started immune to
// it stays so). A command's run then gives it back this handler, not the default action.
void KeepInterruptAsAFlag();

enum class Level { kQuiet, kNormal, kVerbose };

struct Options {
  std::vector<std::string> operands;
  std::optional<int16_t> use;  // the drive --use names
  Level level = Level::kNormal;
  bool format = false;        // restore --format
  bool replace = false;       // put --replace
  bool shorten = false;       // put --shorten
  bool text = false;          // put and get --text
  bool fix = false;           // check --fix
  bool force = false;         // write, sparta and mydos --force: over a volume holding files
  bool recursive = false;     // get, put and dir -r: whole directories, the whole tree
  bool long_listing = false;  // dir --long: the SpartaDOS date and time of each entry
  std::string dos;            // new --dos: the kind of volume ("sparta" when empty)
  std::string density;        // new --density: sd, ed, dd, dsdd or SECTORSxBYTES
  bool help = false;

  // boot --sectors-from: the operand is the image of a bootable disk.
  bool sectors_from = false;
  std::string boot_file;   // new --boot FILE: the binary load file the new volume boots
  bool read_only = false;  // mount --read-only
};

// What a command's run shares: the program, where its output goes, and the progress shown.
struct Front {
  Program& p;
  const CommandLine& command_line;
  bool drives_of_command_line = false;  // the BIOS holds the drives command_line names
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
  // A transfer found the drive not ready (80h): no disk, another program's, or an image that
  // was replaced or removed meanwhile. Every later sector would fail the same way.
  bool not_ready = false;
  // The geometry of the disk the command works on, as its sector store has it: double density
  // through the BIOS, any other through the drive's medium. Sectors of other densities are
  // named and counted by their Atari number, as their tracks are none of the BIOS's.
  atari::DiskGeometry geometry = atari::kDoubleDensity;
  ImageOpener open_image = nullptr;  // how restore and compare open their image
};

// Whether the command is to stop before its next sector: SIGINT came, standard output is gone,
// or the drive is not ready.
bool StopAsked(const Front& f);
// The same, looking at standard output first: what a command asks before each sector.
bool StopNow(Front& f);
// Notes what the BIOS said of the last transfer (a drive not ready stops the command).
void NoteStatus(Front& f, int16_t status);

// A text from a disk or from the user as a terminal may show it: valid UTF-8 stays (a PC file
// name in any language), but every C0 or C1 control, DEL and each byte that is no part of valid
// UTF-8 becomes '?', so that no name can move the cursor, clear the screen or retitle the window.
std::string PrintableText(std::string_view text);

void ClearBar(Front& f);
// A message on standard error, one line, cleared of the bar; made printable (PrintableText).
void Message(Front& f, const std::string& text);
void Result(Front& f, const char* name, int64_t value);
// A result line whose value is a text, made printable: "name value".
void ResultText(Front& f, const char* name, const std::string& value);
void StartProgress(Front& f, int32_t total, const char* action);
void EndProgress(Front& f);
// One step of the progress done; `track_done` when it was the last of its track.
void Step(Front& f, int16_t track, bool track_done);
// One sector read of a run whose length is not known beforehand: a count on the bar's line.
void CountStep(Front& f, int16_t track);
// The same two for Atari sector n of a disk of f.geometry: on double density by its track as
// above; on another density by its number (--verbose: a line every kSectorsPerLine sectors).
void StepSector(Front& f, int n);
void CountSector(Front& f, int n);
inline constexpr int kSectorsPerLine = 100;
// "03h write protected": the INT 13h status as the BIOS gives it.
std::string StatusText(int16_t status);
// "track 5 sector 3 (Atari sector 93)"
std::string SectorName(int16_t track, int16_t sector);
// Atari sector n of a disk of geometry `g`: as SectorName on double density, else "Atari
// sector 1000" (the BIOS's tracks hold double density only).
std::string SectorNameOn(atari::DiskGeometry g, int n);
// "A: holds an ed 1040x128 disk": the drive in use and the geometry of its disk.
std::string DriveHolds(const Front& f, atari::DiskGeometry g);
// The command's hooks over the operations' sector work: SIGINT, a gone standard output or a
// drive not ready stops, every failed sector is named on standard error, the progress advances, and
// a write-protected disk (03h) ends a write or format at its first failed sector.
SectorHooks SectorHooksFor(Front& f);
// The same for a walk by Atari sector number over a disk of f.geometry.
NumberedHooks NumberedHooksFor(Front& f);
// The commands' error trap: the menu's trap without its screen, so the operation goes on with
// its next step just as it does there.
void CommandErrorTrap(Front& f, int number);
// A stop before a sector, as SIGINT (status 130), an exit signal (128 + its number; the program
// then ends by it), a gone standard output or a drive not ready (status 1) asked.
int Interrupted(Front& f, const std::string& what_stays);
// Standard output as the file a command reads into; a failure is reported once.
std::function<bool(const uint8_t* bytes, std::size_t n)> StandardOutput(Front& f);
// Refuses `path` as the output of a command when it is a drive's own image file, under any name,
// with restore's line ("disk.atr is the image of drive A: itself; nothing written"). The file
// channel would refuse to open it too, but only as "Permission denied". True when refused.
bool RefusedAsDriveImage(Front& f, const std::string& path);
// The path, as --drive gave it, of the drive in use when its image file is not there (an
// .atr, .xfd or LibDsk image; never a real drive); empty when it is, and when the BIOS does not
// hold the command line's drives.
std::string MissingImage(const Front& f);
int StatusOf(bool good);
// The TRACK operand of verify: 0-39, nothing else.
std::optional<int16_t> TrackNumber(const std::string& text);
// The drive the commands use: the start-up scan's choice, or the one --use names, with the
// DasdType the menu would give it; then Atari mode on, as the start-up leaves it. An empty text
// or why no drive can be used. The scan's lines go to `listed` (drives lists them).
std::string ChooseDrive(
    Front& f, const Options& o, const std::function<void(int16_t)>& listed = [](int16_t) {});

}  // namespace varnok::command_mode
