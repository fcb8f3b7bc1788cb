// The PC file a command writes (get, read, image). A regular file, or a name where there is none,
// is written as a new file beside it and renamed over it only when the command has all of it and
// all of it is good, so that a failure, a stop, SIGTERM or a crash leaves the old file as it was.
// A symbolic link keeps pointing where it did: the file it leads to is the one replaced, as cp
// writes through it (a link that leads nowhere is refused). An output that is no regular file
// (/dev/null, /dev/full) is written directly, as the file channel allows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bios/host_file.h"
#include "shell/command_front.h"

namespace varnok::command_mode {

struct PcOutput {
  PcOutput() = default;
  // Removes the new file when it was neither renamed into place nor kept.
  ~PcOutput();
  PcOutput(const PcOutput&) = delete;
  PcOutput& operator=(const PcOutput&) = delete;

  std::string name;             // as the command line gives it
  std::string target;           // the file the rename replaces: `name`, or where its link leads
  std::string temporary;        // the new file beside `target`; empty when written directly
  disk::FileIdentity replaced;  // what `target` was at the start (exists false: no file)
  int sync_fd = -1;             // the new file, for the sync before the rename
  int cleanup = -1;             // removes the new file when a signal ends the program
  bool replacing = false;       // written as a new file to be renamed, not directly
};

// Opens the output `name` as file 1 in binary mode, p.FileSpec set to `name`. False when it is a
// drive's own image, a link that leads nowhere, or when the trap has reported why it cannot be
// made.
bool OpenPcOutput(Front& f, const std::string& name, PcOutput& out);
// Where the bytes of read's or image's output go.
using OutputSink = std::function<bool(const uint8_t* bytes, std::size_t n)>;
// The output `name` of read or image: standard output for "-" (the result lines then go to
// standard error), else the PC file OpenPcOutput opens as file 1. False when it cannot be used.
bool OpenOutputSink(Front& f, const std::string& name, PcOutput& out, OutputSink& sink);
// After file 1 is closed: the new file synced and given the name of the file it replaces. False,
// with the message given, when that failed (the old file is then as it was).
bool CommitPcOutput(Front& f, PcOutput& out);
// The same for one of a run of outputs whose new files the caller has made durable already (one
// syncfs for them all): the rename alone; the sync of the folder after it is the caller's too
// (disk::SyncDirectory), once for every output in it.
bool CommitSyncedPcOutput(Front& f, PcOutput& out);
// After file 1 is closed, for an output that is not good but worth keeping (the bytes before a
// damaged sector, a read with failed sectors): the new file keeps what it holds under a name of
// its own beside the target, NAME.partial.EXT where that is free. Returns the text for the
// message: "notes.txt is as it was; notes.partial.txt holds WHAT" ("notes.txt holds WHAT" for an
// output written directly).
std::string KeepPcOutput(PcOutput& out, const std::string& what);
// Closes file 1 and removes the new file: nothing of it stays.
void DiscardPcOutput(Front& f, PcOutput& out);
// The same after a failed write, which the trap has reported: the message says what stays.
void FailPcOutput(Front& f, PcOutput& out);
// After file 1 is closed: the output committed when `good`; else kept when `worth_keeping`, with
// a message that says where (KeepPcOutput's text), or failed. True when committed.
bool EndPcOutput(Front& f, PcOutput& out, bool good, bool worth_keeping, const std::string& what);
// "notes.txt is as it was", or "notes.txt was not made" where there was no file: what a failed
// or stopped output leaves ("notes.txt keeps what was written to it" when written directly).
std::string UnchangedText(const PcOutput& out);

// Refuses standard output as the output of a command when it is a drive's own image file (a
// command started with 1<>disk.atr or >>disk.atr), with the line a named output gets. True when
// refused.
bool RefusedStandardOutputAsDriveImage(Front& f);

}  // namespace varnok::command_mode
