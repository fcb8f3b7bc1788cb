// What the commands on the files of a DOS volume share (commands_dosfs.cpp says each in full;
// commands_trees.cpp and commands_dosfs_entries.cpp use them): paths as the file
// systems take them, the hooks over the front, the drive's store, and the ends of a change or a
// read as result lines and exit statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "dosfs/dosfs.h"
#include "runtime/signals.h"
#include "shell/command_front.h"
#include "shell/command_input.h"

namespace varnok::command_mode {

// The most a PC file can hold to fit a volume of geometry `g`: every sector's bytes.
int64_t LargestVolumeFile(atari::DiskGeometry g);
// A name or text from the disk as a result line shows it: what is not printable ASCII, and a
// blank where `blanks` is false, becomes '?'.
std::string Printable(const std::string& text, bool blanks);
std::string UpperCase(const std::string& text);
// A path of the command line as the file systems take it (upper case, a drive first dropped).
std::string AtariPath(Front& f, const std::string& text);
// The file systems' hooks over the front: SIGINT stops, every failed transfer is named, a
// change's writes show as progress and the reads before them as a count.
dosfs::Hooks HooksFor(Front& f);
// The volume's sectors through the drive the command uses (f.geometry set to its geometry).
std::unique_ptr<dosfs::SectorStore> DriveStore(Front& f);
// Held while a change runs: the first exit signal only stops it (it is undone, or made once it
// can no longer be undone), and another one that follows waits for that before it ends the
// program, so that a second signal never leaves a change half undone.
using ChangeUnderWay = rt::ExitCleanupsHeld;
// A change that failed or was stopped: its message said; the exit status.
int ChangeFailed(Front& f, const dosfs::Outcome& outcome);
// A change that went through; a signal that came once it could no longer be undone is answered.
int ChangeMade(Front& f);
// A failed read of the volume; the exit status.
int ReadFailed(Front& f, const dosfs::Outcome& outcome);
// The date and time a new SpartaDOS entry gets: now.
dosfs::Stamp Now();
// The PC file's own name, without its folder.
std::string PcFileName(const std::string& pc_file);
// Whether `path` is a folder of the PC (a link to one too).
bool PcFolder(const std::string& path);
// What put reads of a PC file: as much as any volume of the disk's geometry takes.
InputLimit PutLimit(atari::DiskGeometry g);
// The Atari file's bytes into the PC file `name` (standard output for "-"), put in place of an
// old file only when `whole`; otherwise `kept` says where they are. False when they could not
// all be written (the failure has been reported).
bool WritePcFile(Front& f, const std::string& name, const std::vector<uint8_t>& bytes, bool whole,
                 std::string& kept);

}  // namespace varnok::command_mode
