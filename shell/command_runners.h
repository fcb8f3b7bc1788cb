// The commands' runners, one per command of the table, each in the file of its group. Each
// runs on the drive the table's run has chosen (drives chooses its own) and returns the exit
// status.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/command_front.h"

namespace varnok::command_mode {

// commands_transfer.cpp: a PC file to and from the data disk.
int RunWrite(Front& f, const Options& o);
int RunRead(Front& f, const Options& o);

// commands_disk.cpp: the disk as a whole.
int RunVerify(Front& f, const Options& o);
int RunFormat(Front& f, const Options& o);
int RunImage(Front& f, const Options& o);
int RunRestore(Front& f, const Options& o);
int RunCompare(Front& f, const Options& o);
// Formats every track (double density), one message per failed track; the tracks that failed.
int32_t FormatAllTracks(Front& f);

// commands_system.cpp: the DOS system areas and the drives.
int RunSparta(Front& f, const Options& o);
int RunMyDos(Front& f, const Options& o);
int RunDrives(Front& f, const Options& o);

// commands_dosfs.cpp: the files of the disk's MyDOS, DOS 2.0D or SpartaDOS volume.
int RunInfo(Front& f, const Options& o);
// info's answer for a disk with no formatted sector, such as a missing image: info unformatted.
int InfoUnformatted(Front& f);
int RunDir(Front& f, const Options& o);
int RunPut(Front& f, const Options& o);
int RunGet(Front& f, const Options& o);
int RunDel(Front& f, const Options& o);
int RunMkdir(Front& f, const Options& o);
// The boot sectors of the volume (dosfs/boot.h).
int RunBoot(Front& f, const Options& o);
int RunCheck(Front& f, const Options& o);
// commands_dosfs_entries.cpp: an entry of the volume changed in place, the volume's name, and
// the removal of an empty directory.
int RunRen(Front& f, const Options& o);
int RunRmdir(Front& f, const Options& o);
int RunLock(Front& f, const Options& o);
int RunUnlock(Front& f, const Options& o);
int RunLabel(Front& f, const Options& o);
// The guard of write, sparta and mydos, which write over the disk whatever it holds: unless
// --force, a DOS volume that holds more than varnok's own empty volumes do (ATXFER.COM) is
// refused with a line saying what it holds, as is a disk that cannot be read to tell. Nothing
// when the command may go on, else its exit status (the refusal or the stop said).
std::optional<int> RefusedOverVolume(Front& f, const Options& o);

// commands_trees.cpp: whole directories both ways, and new volumes filled from the PC.
int RunGetTree(Front& f, const Options& o);
int RunPutTree(Front& f, const Options& o);
int RunNew(Front& f, const Options& o);

}  // namespace varnok::command_mode
