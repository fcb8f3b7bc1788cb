// The commands on the files of the disk's Atari DOS, MyDOS or SpartaDOS volume (info, dir, put,
// get, del, mkdir, check, boot; several files and patterns in one batch): each goes through the
// file systems (dosfs/) on the drive, with the result lines on standard output and every failed
// sector named.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/bios.h"
#include "disk/atari_mode.h"
#include "dosfs/boot.h"
#include "dosfs/disk_back.h"
#include "dosfs/dosfs.h"
#include "runtime/file_channel.h"
#include "runtime/signals.h"
#include "shell/command_input.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/dosfs_front.h"
#include "shell/pc_output.h"
#include "transfer/transfer.h"

namespace varnok::command_mode {

// The most a PC file can hold to fit a volume of geometry `g`: every sector's bytes. A larger
// one is refused unread.
int64_t LargestVolumeFile(atari::DiskGeometry g) { return atari::RawImageBytes(g); }

// A name or text from the disk as a result line shows it: what is not printable ASCII, and a
// blank where `blanks` is false, becomes '?', so that a line always splits into its fields.
std::string Printable(const std::string& text, bool blanks) {
  std::string shown = text;
  for (char& c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || (u == ' ' && !blanks)) c = '?';
  }
  return shown;
}

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A path of the command line as the file systems take it: names are upper case on the Atari,
// so case does not matter here. A drive first ("D:", "D1:") is the drive in use whatever its
// number, since --use picks the drive; the path then starts at its main directory.
std::string AtariPath(Front& f, const std::string& text) {
  const std::string path = UpperCase(text);
  std::string_view rest;
  const int drive = dosfs::PathDrive(path, rest);
  if (drive < 0) return path;
  if (drive > 0 && drive != f.p.DriveNum + 1) {
    Message(f, path.substr(0, 3) + " in the path is taken as drive " + DriveLetter(f.p.DriveNum) +
                   ":, the drive in use (--use picks the drive)");
  }
  return rest.empty() ? "/" : std::string(rest);
}

// The file systems' hooks over the front: SIGINT stops, every failed transfer is named on
// standard error, a change's writes show as progress and the reads before them as a count.
dosfs::Hooks HooksFor(Front& f) {
  dosfs::Hooks hooks;
  hooks.stop = [&f] { return StopNow(f); };
  hooks.planned = [&f](int writes) {
    ClearBar(f);
    StartProgress(f, writes, "write");
  };
  hooks.transfer_done = [&f](int sector, bool write, int status) {
    NoteStatus(f, static_cast<int16_t>(status));
    // A write-protected disk is said once, by the change's own message.
    if (status != 0 && !(write && status == disk::kWriteProtected)) {
      ++f.failures;
      Message(f, SectorNameOn(f.geometry, sector) + ": " + (write ? "write" : "read") +
                     " failed, BIOS status " + StatusText(static_cast<int16_t>(status)));
    }
    // Before a change is planned its reads are counted; once it is, its writes are the steps.
    if (f.total == 0) {
      if (!write) CountSector(f, sector);
      return;
    }
    if (!write) return;
    if (f.level == Level::kVerbose) {
      ++f.done;
      std::fprintf(stderr, "sector %d written, %d of %d\n", sector, f.done, f.total);
    } else {
      StepSector(f, sector);
    }
  };
  return hooks;
}

// The volume's sectors through the drive the command uses: a double-density disk through the
// BIOS, Atari mode switched on and off for each transfer (the PC files in between see the
// system's own table); a disk of another density through its medium.
std::unique_ptr<dosfs::SectorStore> DriveStore(Front& f) {
  Program& p = f.p;
  AtariModeOff(p, p.DriveNum, p.DasdType);
  std::unique_ptr<dosfs::SectorStore> store = dosfs::DriveStore(p);
  f.geometry = store->geometry();
  return store;
}

// A change that failed or was stopped: the file systems' message, or for a stop what it says
// stays; the exit status. What it says of the volume is what the drive took; a medium that
// keeps the writes in a working copy (LibDsk) is saved first, and when that fails the image
// never got them: it is as it was, and the save's own text says why.
int ChangeFailed(Front& f, const dosfs::Outcome& outcome) {
  EndProgress(f);
  const std::string unsaved = outcome.disk_changed ? f.p.bios.OperationEnded() : std::string();
  if (!unsaved.empty()) {
    const std::string stays = outcome.not_done + ". " + unsaved;
    if (outcome.error == dosfs::Error::kStopped) return Interrupted(f, stays);
    Message(f, stays);
    return kExitFailed;
  }
  if (outcome.error == dosfs::Error::kStopped) return Interrupted(f, outcome.what_stays);
  Message(f, outcome.message);
  return kExitFailed;
}

// A change that went through; a signal that came once it could no longer be undone is answered.
int ChangeMade(Front& f) {
  if (interrupted) {
    Message(f, StopSignalName() + " came after the change could no longer be undone; it is made");
  }
  return kExitGood;
}

// A failed read of the volume (dir, get, check); the exit status.
int ReadFailed(Front& f, const dosfs::Outcome& outcome) {
  EndProgress(f);
  if (outcome.error == dosfs::Error::kStopped) return Interrupted(f, "the disk is only read");
  Message(f, outcome.message);
  return kExitFailed;
}

// The date and time a new SpartaDOS entry (file or directory) gets: now, as a DOS with a clock
// gives it.
dosfs::Stamp Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  dosfs::Stamp stamp;
  stamp.day = static_cast<uint8_t>(local.tm_mday);
  stamp.month = static_cast<uint8_t>(local.tm_mon + 1);
  stamp.year = static_cast<uint8_t>(local.tm_year % 100);
  stamp.hour = static_cast<uint8_t>(local.tm_hour);
  stamp.minute = static_cast<uint8_t>(local.tm_min);
  stamp.second = static_cast<uint8_t>(std::min(local.tm_sec, 59));
  return stamp;
}

// The PC file's own name, without its folder.
std::string PcFileName(const std::string& pc_file) {
  const std::size_t slash = pc_file.find_last_of('/');
  return slash == std::string::npos ? pc_file : pc_file.substr(slash + 1);
}

namespace {

// Ends `path`, which names a directory ("", "SUB/", "SUB>"), with the name put gives the PC
// file there: its own name in upper case, or with --shorten one the volume takes that is new in
// the directory (or, with --replace, is that of the file it replaces), said on standard error.
// The exit status: kExitGood, or the failure to read the directory or to make a name, reported.
int NameInDirectory(Front& f, dosfs::SectorStore& store, const Options& o, std::string& path) {
  const std::string& pc_file = o.operands[0];
  if (!o.shorten) {
    path += UpperCase(PcFileName(pc_file));
    return kExitGood;
  }
  const dosfs::Listing listing = dosfs::List(store, path, HooksFor(f));
  EndProgress(f);
  if (!listing.outcome.ok()) return ReadFailed(f, listing.outcome);
  // A file never takes a directory's place; with --replace it takes that of a file.
  std::vector<std::string> taken;
  for (const dosfs::Entry& entry : listing.entries) {
    if (entry.directory || !o.replace) taken.push_back(entry.name);
  }
  std::string name, error;
  if (!dosfs::ShortenedName(PcFileName(pc_file), listing.volume.kind, taken, name, error)) {
    Message(f, error + "; give ATARI-PATH");
    return kExitFailed;
  }
  Message(f, pc_file + " is put as " + (listing.path == "/" ? "" : listing.path) + "/" + name);
  path += name;
  return kExitGood;
}

}  // namespace

// Whether `path` is a folder of the PC (a link to one too), which get puts the file into.
bool PcFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What put reads of a PC file: as much as any volume of the disk's geometry takes.
InputLimit PutLimit(atari::DiskGeometry g) {
  const int64_t largest = LargestVolumeFile(g);
  return {largest,
          "no " + atari::GeometryText(g) + " volume takes more than " + std::to_string(largest)};
}

namespace {

// Standard input read whole for put -, up to what the volume's free sectors could hold, so that
// an endless input (/dev/zero) ends too; the put's own check of the room follows. The exit
// status: kExitGood with `bytes` to put.
int ReadInputToPut(Front& f, dosfs::SectorStore& store, std::vector<uint8_t>& bytes) {
  const dosfs::Identity volume = dosfs::Identify(store, HooksFor(f));
  if (!volume.outcome.ok()) return ReadFailed(f, volume.outcome);
  // A volume varnok does not change: the put says so, whatever comes.
  const int64_t largest = LargestVolumeFile(store.geometry());
  const int64_t room = volume.writable ? dosfs::RoomInBytes(volume) : largest;
  const auto most = static_cast<std::size_t>(std::min(room, largest));
  const int status = ReadStandardInput(f, STDIN_FILENO, most, bytes);
  if (status != kExitGood || bytes.size() <= most) return status;
  Message(f, "standard input does not fit: more than " + std::to_string(most) +
                 " bytes came, and the volume's " + std::to_string(volume.free_sectors) +
                 " free sectors hold at most " + std::to_string(most) + "; nothing was written");
  return kExitFailed;
}

// put --text: the PC text `text` (from `source`) in ATASCII, with one line on standard error when
// it holds bytes that get --text will not give back as they were.
std::vector<uint8_t> TextToPut(Front& f, const std::string& source,
                               const std::vector<uint8_t>& text) {
  dosfs::AtasciiText atascii = dosfs::AtasciiFromText(text);
  const auto count = [](int64_t n, const char* byte) {
    return std::to_string(n) + (n == 1 ? " byte " : " bytes ") + byte;
  };
  std::string held, turned;
  if (atascii.ends_of_line_kept > 0) {
    held = count(atascii.ends_of_line_kept, "9Bh");
    turned = "9Bh into LF";
  }
  if (atascii.tabs_kept > 0) {
    held += (held.empty() ? "" : " and ") + count(atascii.tabs_kept, "7Fh");
    turned += (turned.empty() ? "" : " and ") + std::string("7Fh into TAB");
  }
  if (!held.empty()) {
    const bool one = atascii.ends_of_line_kept + atascii.tabs_kept == 1;
    Message(f, source + ": " + held + (one ? " is" : " are") +
                   " stored unchanged, but get --text turns " + turned +
                   ", so the text will not come back the same");
  }
  return std::move(atascii.bytes);
}

}  // namespace

// The Atari file's bytes into the PC file `name` (standard output for "-"), put in place of an
// old file only when `whole`; otherwise `kept` says where they are. False when they could not all
// be written (the failure has been reported).
bool WritePcFile(Front& f, const std::string& name, const std::vector<uint8_t>& bytes, bool whole,
                 std::string& kept) {
  Program& p = f.p;
  const std::string what = "the " + std::to_string(bytes.size()) + " bytes before the damage";
  if (name == "-") {
    f.results = stderr;
    kept = "standard output holds " + what;
    return StandardOutput(f)(bytes.data(), bytes.size());
  }
  PcOutput out;
  if (!OpenPcOutput(f, name, out)) return false;
  const bool written = rt::WriteBytes(p.rt, bytes.data(), bytes.size());
  if (!rt::CloseFile(p.rt) || !written) {
    FailPcOutput(f, out);
    return false;
  }
  if (whole) return CommitPcOutput(f, out);
  kept = KeepPcOutput(out, what);
  return true;
}

int InfoUnformatted(Front& f) {
  ResultText(f, "info", "unformatted");
  return kExitGood;
}

namespace {

// info's line of what the disk is ("mydos free 554", "blank", ...).
std::string InfoText(const dosfs::DiskInfo& info) {
  switch (info.kind) {
    case dosfs::DiskKind::kUnformatted:
      return "unformatted";
    case dosfs::DiskKind::kUnreadable:
      return "unreadable";
    case dosfs::DiskKind::kBlank:
      return "blank";
    case dosfs::DiskKind::kDataDisk:
      return "data bytes " + std::to_string(info.header_count) + " crc16 " +
             std::to_string(info.header_crc);
    case dosfs::DiskKind::kDosVolume:
      return dosfs::KindWord(info.volume) + " free " + std::to_string(info.volume.free_sectors);
    case dosfs::DiskKind::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace

namespace {

// What a volume boots, as info says it: the file ("/XBW130.DOS"), "none", "lost" (a file
// that is gone), "other" (boot code varnok does not know), "unreadable".
std::string BootText(const dosfs::BootInfo& boot) {
  if (!boot.outcome.ok()) return "unreadable";
  switch (boot.kind) {
    case dosfs::BootKind::kFile:
      return Printable(boot.file, false);
    case dosfs::BootKind::kLost:
      return "lost";
    case dosfs::BootKind::kOther:
      return "other";
    case dosfs::BootKind::kNone:
      break;
  }
  return "none";
}

}  // namespace

// The info line, then for a DOS volume its file system, and the density wherever the disk's
// geometry is known: every disk that was read, and one of another density that could not be
// (its medium says the geometry); never a disk that holds no sector.
int RunInfo(Front& f, const Options&) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  const dosfs::DiskInfo info = dosfs::DescribeDisk(store, HooksFor(f));
  EndProgress(f);
  if (StopAsked(f)) return Interrupted(f, "the disk is only read");
  if (info.kind == dosfs::DiskKind::kUnformatted) return InfoUnformatted(f);
  ResultText(f, "info", InfoText(info));
  if (info.kind == dosfs::DiskKind::kDosVolume) {
    ResultText(f, "filesystem", dosfs::KindWord(info.volume));
    ResultText(f, "boot", BootText(dosfs::DescribeBoot(store, HooksFor(f))));
  }
  const bool unread =
      info.kind == dosfs::DiskKind::kUnreadable && f.geometry == atari::kDoubleDensity;
  if (!unread) ResultText(f, "density", atari::GeometryText(f.geometry));
  return StatusOf(info.kind != dosfs::DiskKind::kUnreadable);
}

namespace {

// dir --long's column: the SpartaDOS date and time as one field, 1995-06-01T12:30:45 (a year
// below 80 is 20xx); "-" for an entry that has none.
std::string StampText(const dosfs::Stamp& t) {
  if (t.day == 0 && t.month == 0 && t.year == 0 && t.hour == 0 && t.minute == 0 && t.second == 0) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d",
                (t.year < 80 ? 2000 : 1900) + t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// A directory's block of dir's results: its path, then a line per entry. False when an entry
// could not be read whole (said on standard error).
// `boot_file` (empty for none) is marked "boot" in a last field: deleting it stops the boot.
bool DirBlock(Front& f, const dosfs::Listing& listing, bool long_listing,
              const std::string& boot_file) {
  ResultText(f, "directory", listing.path);
  const std::string in_directory = listing.path == "/" ? "/" : listing.path + "/";
  bool whole = true;
  for (const dosfs::Entry& e : listing.entries) {
    const std::string bytes = e.directory ? "-" : std::to_string(e.bytes);
    const std::string name = dosfs::ShownName(e);
    const char* flags = e.locked ? "locked" : "-";
    const bool boots = !e.directory && !boot_file.empty() && boot_file == in_directory + e.name;
    const char* boot_mark = boots ? " boot" : "";
    if (long_listing) {
      std::fprintf(f.results, "%-4s %-12s %6s %3d %-6s %s%s\n", e.directory ? "dir" : "file",
                   Printable(name, false).c_str(), bytes.c_str(), e.sectors, flags,
                   StampText(e.stamp).c_str(), boot_mark);
    } else {
      std::fprintf(f.results, "%-4s %-12s %6s %3d %s%s\n", e.directory ? "dir" : "file",
                   Printable(name, false).c_str(), bytes.c_str(), e.sectors, flags, boot_mark);
    }
    if (!e.problem.empty()) {
      Message(f, name + ": " + e.problem);
      whole = false;
    }
  }
  return whole;
}

// "/SUB" and "NAME" into "/SUB/NAME".
std::string InDirectory(const std::string& directory, const std::string& name) {
  return (directory == "/" ? "" : directory) + "/" + name;
}

// dir -r: the directory `path`'s block (its entries `pattern` selects, when one is given), then
// each subdirectory's in turn, into `blocks`. The outcome of a listing that failed.
dosfs::Outcome TreeBlocks(dosfs::Batch& batch, const std::string& path, const std::string& pattern,
                          std::vector<dosfs::Listing>& blocks) {
  dosfs::Listing all = dosfs::ListIn(batch, path);
  if (!all.outcome.ok()) return all.outcome;
  // A directory that holds one above it would be listed without end.
  if (static_cast<int>(blocks.size()) >= batch.volume.total_sectors) {
    dosfs::Outcome loop;
    loop.error = dosfs::Error::kNotSound;
    loop.message = "the directories below " + blocks.front().path +
                   " come back to themselves (a loop): run check";
    return loop;
  }
  blocks.push_back(pattern.empty() ? all : dosfs::SelectIn(batch, InDirectory(all.path, pattern)));
  if (!blocks.back().outcome.ok()) return blocks.back().outcome;
  for (const dosfs::Entry& e : all.entries) {
    if (!e.directory) continue;
    const dosfs::Outcome o =
        TreeBlocks(batch, InDirectory(all.path, dosfs::ShownName(e)), pattern, blocks);
    if (!o.ok()) return o;
  }
  return {};
}

// The last step of a path and what comes before it ("SUB/" and "A*.DAT").
void SplitPattern(const std::string& path, std::string& directory, std::string& last) {
  const std::size_t cut = path.find_last_of("/:>\\");
  directory = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  last = cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int RunDir(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  dosfs::Batch batch(store, HooksFor(f));
  const std::string operand = o.operands.empty() ? "" : o.operands[0];
  const std::string path = AtariPath(f, operand);
  const bool pattern = dosfs::HasWildcards(path);
  std::vector<dosfs::Listing> blocks;
  dosfs::Outcome outcome;
  if (o.recursive) {
    std::string directory, last;
    if (pattern) SplitPattern(path, directory, last);
    outcome = TreeBlocks(batch, pattern ? directory : path, last, blocks);
  } else {
    blocks.push_back(pattern ? dosfs::SelectIn(batch, path) : dosfs::ListIn(batch, path));
    outcome = blocks.back().outcome;
  }
  EndProgress(f);
  if (!outcome.ok()) return ReadFailed(f, outcome);
  if (pattern && std::all_of(blocks.begin(), blocks.end(),
                             [](const dosfs::Listing& l) { return l.entries.empty(); })) {
    Message(f, "'" + operand + "' selects nothing in " + blocks.front().path +
                   (o.recursive ? " or below it" : ""));
    return kExitFailed;
  }
  const dosfs::Identity& volume = batch.volume;
  ResultText(f, "filesystem", dosfs::KindWord(volume));
  ResultText(f, "density", atari::GeometryText(store.geometry()));
  if (!volume.volume_name.empty()) ResultText(f, "volume", Printable(volume.volume_name, true));
  const dosfs::BootInfo boot = dosfs::DescribeBoot(store, HooksFor(f));
  const std::string boot_file = boot.kind == dosfs::BootKind::kFile ? boot.file : std::string();
  bool whole = true;
  for (const dosfs::Listing& block : blocks) {
    whole = DirBlock(f, block, o.long_listing, boot_file) && whole;
  }
  Result(f, "free", volume.free_sectors);
  return StatusOf(whole);
}

namespace {

// "/A.DAT", "/A.DAT and /B.DAT", "/A.DAT, /B.DAT and /C.DAT".
std::string Listed(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
  }
  return text;
}

// The line a batch that stopped in the middle ends with: "deleted /A.DAT; not deleted /B.DAT and
// /C.DAT".
std::string BatchLine(const std::string& verb, const std::vector<std::string>& done,
                      const std::vector<std::string>& not_done) {
  return verb + " " + (done.empty() ? "nothing" : Listed(done)) + "; not " + verb + " " +
         Listed(not_done);
}

// The files the operands name, as Atari paths from the main directory: each path the entry it
// names, each pattern the files it selects in its directory (a directory is taken only when
// named), each once. A path that names nothing stays as given, for the operation to refuse in
// its own words. The exit status: kExitGood, or the failure reported (a pattern that selects no
// file is one).
int FilesNamed(Front& f, dosfs::Batch& batch, const std::vector<std::string>& operands,
               std::vector<std::string>& paths) {
  for (const std::string& operand : operands) {
    const std::string path = AtariPath(f, operand);
    const bool pattern = dosfs::HasWildcards(path);
    const dosfs::Listing selected = dosfs::SelectIn(batch, path);
    if (!selected.outcome.ok() && (pattern || selected.outcome.error == dosfs::Error::kStopped)) {
      return ReadFailed(f, selected.outcome);
    }
    bool any = false;
    for (const dosfs::Entry& e : selected.entries) {
      if (pattern && e.directory) continue;
      any = true;
      const std::string named = InDirectory(selected.path, dosfs::ShownName(e));
      if (std::find(paths.begin(), paths.end(), named) == paths.end()) paths.push_back(named);
    }
    if (!any && pattern) {
      EndProgress(f);
      Message(f, "'" + operand + "' selects no file in " + selected.path);
      return kExitFailed;
    }
    if (!any && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return kExitGood;
}

// A change of a batch that failed or was stopped (as ChangeFailed), then the line of what the
// batch did and did not. A medium that keeps the writes in a working copy that cannot be saved
// kept none of them.
int BatchFailed(Front& f, const dosfs::Outcome& outcome, const std::string& verb,
                std::vector<std::string> done, std::vector<std::string> not_done) {
  EndProgress(f);
  const bool changed = outcome.disk_changed || !done.empty();
  const std::string unsaved = changed ? f.p.bios.OperationEnded() : std::string();
  if (!unsaved.empty()) {
    not_done.insert(not_done.begin(), done.begin(), done.end());
    done.clear();
  }
  const std::string line =
      BatchLine(verb, done, not_done) + (unsaved.empty() ? "" : ". " + unsaved);
  if (outcome.error == dosfs::Error::kStopped) return Interrupted(f, line);
  if (unsaved.empty()) Message(f, outcome.message);
  Message(f, line);
  return kExitFailed;
}

// The changes of a batch the rehearsal let through, one file after another: a block of results
// for each (its path as `file`, then what `results` gives), and a failure or a stop ends the
// batch with the line of what was done and what was not.
int ChangesInTurn(Front& f, const std::vector<std::string>& paths, const std::string& verb,
                  const std::function<dosfs::Change(std::size_t)>& change,
                  const std::function<void(const dosfs::Change&, std::size_t)>& results) {
  std::vector<std::string> done;
  {
    ChangeUnderWay held;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const dosfs::Change ch = change(i);
      if (!ch.outcome.ok()) {
        if (ch.outcome.done) done.push_back(paths[i]);
        const std::vector<std::string> rest(
            paths.begin() + static_cast<std::ptrdiff_t>(i + (ch.outcome.done ? 1 : 0)),
            paths.end());
        return BatchFailed(f, ch.outcome, verb, done, rest);
      }
      EndProgress(f);
      ResultText(f, "file", paths[i]);
      results(ch, i);
      done.push_back(paths[i]);
    }
  }
  return ChangeMade(f);
}

// A batch of changes refused before anything was written: the failure that would have come.
int BatchRefused(Front& f, const dosfs::Outcome& refused, const std::string& verb) {
  EndProgress(f);
  if (refused.error == dosfs::Error::kStopped) return Interrupted(f, "nothing on the disk changed");
  Message(f, refused.message + "; nothing was " + verb);
  return kExitFailed;
}

// get of several files or a pattern: into the PC folder named last (the current one for a
// pattern alone), every file read before the first is written.
int GetFiles(Front& f, const Options& o) {
  const bool folder_named = o.operands.size() > 1;
  const std::string folder = folder_named ? o.operands.back() : ".";
  const std::vector<std::string> sources(o.operands.begin(),
                                         o.operands.end() - (folder_named ? 1 : 0));
  if (!PcFolder(folder)) {
    Message(f, folder +
                   " is no folder of the PC: several files, or those a pattern selects, go "
                   "into the folder named last");
    return kExitFailed;
  }
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::Batch batch(*drive, HooksFor(f));
  if (!batch.volume.outcome.ok()) return ReadFailed(f, batch.volume.outcome);
  std::vector<std::string> paths;
  if (const int status = FilesNamed(f, batch, sources, paths); status != kExitGood) return status;
  std::vector<dosfs::FileRead> files;
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    files.push_back(dosfs::ReadIn(batch, path));
    const dosfs::FileRead& file = files.back();
    if (file.outcome.error == dosfs::Error::kBrokenFile) {
      EndProgress(f);
      Message(f, file.outcome.message + "; nothing was copied (get " + path +
                     " alone keeps the bytes before the damage)");
      return kExitFailed;
    }
    if (!file.outcome.ok()) {
      if (file.outcome.error == dosfs::Error::kStopped) return ReadFailed(f, file.outcome);
      EndProgress(f);
      Message(f, file.outcome.message + "; nothing was copied");
      return kExitFailed;
    }
    const std::string& atari = file.entry.name;
    if (atari.empty() || atari == "." || atari == ".." || atari.find('/') != std::string::npos) {
      EndProgress(f);
      Message(f, "the Atari name '" + Printable(atari, true) + "' of " + path +
                     " is no PC file name; get it alone with PCFILE; nothing was copied");
      return kExitFailed;
    }
    const std::string name = folder + (folder.back() == '/' ? "" : "/") + atari;
    const auto same = std::find(names.begin(), names.end(), name);
    if (same != names.end()) {
      EndProgress(f);
      Message(f, paths[static_cast<std::size_t>(same - names.begin())] + " and " + path +
                     " would both be " + name + "; nothing was copied");
      return kExitFailed;
    }
    names.push_back(name);
  }
  EndProgress(f);
  std::vector<std::string> done;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::vector<std::string> rest(paths.begin() + static_cast<std::ptrdiff_t>(i),
                                        paths.end());
    if (i > 0 && StopNow(f)) return Interrupted(f, BatchLine("copied", done, rest));
    const std::vector<uint8_t> bytes =
        o.text ? dosfs::TextFromAtascii(files[i].bytes) : files[i].bytes;
    std::string kept;
    if (!WritePcFile(f, names[i], bytes, true, kept)) {
      Message(f, BatchLine("copied", done, rest));
      return kExitFailed;
    }
    ResultText(f, "file", paths[i]);
    Result(f, "bytes", static_cast<int64_t>(bytes.size()));
    Result(f, "sectors", files[i].entry.sectors);
    if (!files[i].note.empty()) Message(f, files[i].note);
    done.push_back(paths[i]);
  }
  return kExitGood;
}

// del of several paths or a pattern: every delete tried on a copy in memory first, so that one
// that would be refused is refused before any is made.
int DeleteFiles(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::Batch batch(*drive, HooksFor(f));
  if (const dosfs::Outcome ready = dosfs::PrepareChanges(batch); !ready.ok()) {
    return ChangeFailed(f, ready);
  }
  std::vector<std::string> paths;
  if (const int status = FilesNamed(f, batch, o.operands, paths); status != kExitGood) {
    return status;
  }
  const dosfs::Outcome refused = dosfs::Rehearse(batch, [&](dosfs::Batch& rehearsal) {
    for (const std::string& path : paths) {
      const dosfs::Change ch = dosfs::DeleteIn(rehearsal, path);
      if (!ch.outcome.ok()) return ch.outcome;
    }
    return dosfs::Outcome{};
  });
  if (!refused.ok()) return BatchRefused(f, refused, "deleted");
  return ChangesInTurn(
      f, paths, "deleted", [&](std::size_t i) { return dosfs::DeleteIn(batch, paths[i]); },
      [&](const dosfs::Change& ch, std::size_t) {
        Result(f, "sectors", ch.entry.sectors);
        Result(f, "free", ch.free_sectors);
      });
}

// put of several PC files into the Atari directory named last: every PC file read first, then
// every write tried on a copy in memory, so that one that would be refused (a bad or taken name,
// no room for all of them) is refused before any is made.
int PutFiles(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  const std::vector<std::string> sources(o.operands.begin(), o.operands.end() - 1);
  std::vector<std::vector<uint8_t>> contents;
  for (const std::string& source : sources) {
    contents.emplace_back();
    if (!ReadPcFile(f, source, PutLimit(store.geometry()), contents.back())) {
      Message(f, "nothing was written");
      return kExitFailed;
    }
    if (o.text) contents.back() = TextToPut(f, source, contents.back());
  }
  dosfs::Batch batch(store, HooksFor(f));
  if (const dosfs::Outcome ready = dosfs::PrepareChanges(batch); !ready.ok()) {
    return ChangeFailed(f, ready);
  }
  const dosfs::Listing target = dosfs::ListIn(batch, AtariPath(f, o.operands.back()));
  EndProgress(f);
  if (!target.outcome.ok()) {
    if (target.outcome.error == dosfs::Error::kStopped) return ReadFailed(f, target.outcome);
    Message(f, target.outcome.message +
                   ": several PC files go into the Atari directory named "
                   "last; nothing was written");
    return kExitFailed;
  }
  // A file never takes a directory's place; with --replace it takes that of a file.
  std::vector<std::string> taken;
  for (const dosfs::Entry& entry : target.entries) {
    if (entry.directory || !o.replace) taken.push_back(entry.name);
  }
  std::vector<std::string> paths;
  for (const std::string& source : sources) {
    std::string name = UpperCase(PcFileName(source)), error;
    if (o.shorten) {
      if (!dosfs::ShortenedName(PcFileName(source), batch.volume.kind, taken, name, error)) {
        Message(f, error + "; nothing was written");
        return kExitFailed;
      }
      Message(f, source + " is put as " + InDirectory(target.path, name));
    }
    taken.push_back(name);
    const std::string path = InDirectory(target.path, name);
    const auto same = std::find(paths.begin(), paths.end(), path);
    if (same != paths.end()) {
      Message(f, sources[static_cast<std::size_t>(same - paths.begin())] + " and " + source +
                     " would both be " + path + "; nothing was written");
      return kExitFailed;
    }
    paths.push_back(path);
  }
  dosfs::WriteOptions options;
  options.replace = o.replace;
  options.stamp = Now();
  const auto write = [&](dosfs::Batch& b, std::size_t i) {
    return dosfs::WriteIn(b, paths[i], contents[i], options);
  };
  dosfs::Outcome refused = dosfs::Rehearse(batch, [&](dosfs::Batch& rehearsal) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      dosfs::Change ch = write(rehearsal, i);
      if (ch.outcome.error == dosfs::Error::kBadName) {
        ch.outcome.message += " (the name comes from " + sources[i] + ")";
        if (!o.shorten) ch.outcome.message += "; --shorten makes one that fits";
      }
      if (ch.outcome.error == dosfs::Error::kExists && !ch.entry.directory) {
        ch.outcome.message += "; --replace puts the new file in its place";
      }
      if (!ch.outcome.ok()) return ch.outcome;
    }
    return dosfs::Outcome{};
  });
  if (!refused.ok()) return BatchRefused(f, refused, "written");
  return ChangesInTurn(
      f, paths, "written", [&](std::size_t i) { return write(batch, i); },
      [&](const dosfs::Change& ch, std::size_t i) {
        Result(f, "bytes", static_cast<int64_t>(contents[i].size()));
        Result(f, "sectors", ch.entry.sectors);
        Result(f, "free", ch.free_sectors);
      });
}

}  // namespace

int RunPut(Front& f, const Options& o) {
  if (o.recursive) return RunPutTree(f, o);
  if (o.operands.size() > 2) return PutFiles(f, o);
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  std::vector<uint8_t> bytes;
  // Standard input has no name: the usage check has made sure ATARI-PATH names the file.
  const bool from_standard_input = o.operands[0] == "-";
  if (from_standard_input) {
    if (const int status = ReadInputToPut(f, store, bytes); status != kExitGood) return status;
  } else if (!ReadPcFile(f, o.operands[0], PutLimit(store.geometry()), bytes)) {
    return kExitFailed;
  }
  if (o.text) bytes = TextToPut(f, from_standard_input ? "standard input" : o.operands[0], bytes);
  const bool named = o.operands.size() > 1;
  std::string path = named ? AtariPath(f, o.operands[1]) : "";
  // A path that ends in a separator names the directory the file goes to.
  if (path.empty() || dosfs::EndsInSeparator(path)) {
    if (const int status = NameInDirectory(f, store, o, path); status != kExitGood) return status;
  }
  dosfs::WriteOptions options;
  options.replace = o.replace;
  options.stamp = Now();
  // A directory named as the target: the file goes into it under its default name, found in
  // the write's one reading of the volume. A name --shorten makes needs the directory's entries,
  // so it is made once the target is known to be a directory.
  const bool may_be_directory = named && !from_standard_input;
  if (may_be_directory && !o.shorten) {
    options.into_directory_as = UpperCase(PcFileName(o.operands[0]));
  }
  dosfs::Change change;
  {
    ChangeUnderWay held;
    change = dosfs::WriteFile(store, path, bytes, options, HooksFor(f));
    if (change.outcome.error == dosfs::Error::kIsADirectory && may_be_directory && o.shorten &&
        !change.outcome.disk_changed) {
      path += "/";
      if (const int status = NameInDirectory(f, store, o, path); status != kExitGood) {
        return status;
      }
      change = dosfs::WriteFile(store, path, bytes, options, HooksFor(f));
    }
  }
  EndProgress(f);
  if (!change.outcome.ok()) {
    if (change.outcome.error == dosfs::Error::kBadName && !named) {
      change.outcome.message += " (the name comes from " + o.operands[0] +
                                "; give ATARI-PATH); --shorten makes one that fits";
    }
    if (change.outcome.error == dosfs::Error::kExists && !change.entry.directory) {
      change.outcome.message += "; --replace puts the new file in its place";
    }
    return ChangeFailed(f, change.outcome);
  }
  Result(f, "bytes", static_cast<int64_t>(bytes.size()));
  Result(f, "sectors", change.entry.sectors);
  Result(f, "free", change.free_sectors);
  return ChangeMade(f);
}

int RunGet(Front& f, const Options& o) {
  if (o.recursive) return RunGetTree(f, o);
  if (o.operands.size() > 2 || dosfs::HasWildcards(o.operands[0])) return GetFiles(f, o);
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  const dosfs::FileRead file = dosfs::ReadFile(store, AtariPath(f, o.operands[0]), HooksFor(f));
  EndProgress(f);
  const bool broken = file.outcome.error == dosfs::Error::kBrokenFile;
  if (!file.outcome.ok() && !broken) return ReadFailed(f, file.outcome);
  // PCFILE a folder: the file goes into it under its Atari name, as cp puts it.
  const bool named = o.operands.size() > 1;
  const std::string folder =
      named && o.operands[1] != "-" && PcFolder(o.operands[1]) ? o.operands[1] : "";
  const bool atari_name = !named || !folder.empty();
  const std::string& atari = file.entry.name;
  // A name from a disk some other tool wrote may be no name for a file here.
  if (atari_name &&
      (atari.empty() || atari == "." || atari == ".." || atari.find('/') != std::string::npos)) {
    Message(f, "the Atari name '" + Printable(atari, true) + "' is no PC file name; give PCFILE");
    return kExitFailed;
  }
  std::string name = named ? o.operands[1] : atari;
  if (!folder.empty()) name = folder + (folder.back() == '/' ? "" : "/") + atari;
  const std::vector<uint8_t> bytes = o.text ? dosfs::TextFromAtascii(file.bytes) : file.bytes;
  std::string kept;
  if (!WritePcFile(f, name, bytes, !broken, kept)) return kExitFailed;
  Result(f, "bytes", static_cast<int64_t>(bytes.size()));
  Result(f, "sectors", file.entry.sectors);
  if (!file.note.empty()) Message(f, file.note);
  if (broken) {
    Message(f, file.outcome.message + "; " + kept);
    return kExitFailed;
  }
  return kExitGood;
}

namespace {

// del and mkdir: a change of one path, its results the sectors it freed or took.
int RunPathChange(Front& f, const Options& o,
                  dosfs::Change (*change_path)(dosfs::SectorStore&, std::string_view,
                                               const dosfs::Hooks&)) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  dosfs::Change change;
  {
    ChangeUnderWay held;
    change = change_path(store, AtariPath(f, o.operands[0]), HooksFor(f));
  }
  EndProgress(f);
  if (!change.outcome.ok()) return ChangeFailed(f, change.outcome);
  Result(f, "sectors", change.entry.sectors);
  Result(f, "free", change.free_sectors);
  return ChangeMade(f);
}

}  // namespace

int RunDel(Front& f, const Options& o) {
  if (o.operands.size() > 1 || dosfs::HasWildcards(o.operands[0])) return DeleteFiles(f, o);
  return RunPathChange(f, o, dosfs::Delete);
}

int RunMkdir(Front& f, const Options& o) {
  return RunPathChange(
      f, o, [](dosfs::SectorStore& store, std::string_view path, const dosfs::Hooks& hooks) {
        return dosfs::MakeDirectory(store, path, Now(), hooks);
      });
}

namespace {

// The one file varnok's own volumes hold (data/README.md): the sp.dat and md1x.dat volumes are
// an empty volume of dosfs::WriteBlankVolume with it placed in the main directory.
constexpr const char* kOwnVolumeFile = "/ATXFER.COM";

struct FileCounts {
  std::ptrdiff_t files = 0;
  std::ptrdiff_t directories = 0;  // besides the main one
};
FileCounts CountFiles(const dosfs::CheckReport& report) {
  FileCounts counts;
  for (const dosfs::CheckedFile& file : report.files) {
    if (!file.directory) {
      ++counts.files;
    } else if (file.path != "/") {
      ++counts.directories;
    }
  }
  return counts;
}

std::string Counted(std::ptrdiff_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why writing over the DOS volume on the disk would lose files; empty when the volume holds
// nothing but what varnok's own empty volumes hold. An unsound one is at risk whatever it seems
// to hold: what a broken directory or chain hides cannot be counted.
std::string FilesAtRisk(Front& f, dosfs::SectorStore& store, const dosfs::Identity& volume) {
  const dosfs::CheckReport report = dosfs::Check(store, HooksFor(f));
  const bool vowel = std::string_view("AEIOU").find(volume.fs_name.front()) != std::string::npos;
  const std::string drive =
      DriveLetter(f.p.DriveNum) + ": holds " + (vowel ? "an " : "a ") + volume.fs_name + " volume";
  if (report.volume.kind == dosfs::FsKind::kNone) {
    return drive + " that cannot be read whole (" + report.volume.outcome.message + ")";
  }
  const FileCounts counts = CountFiles(report);
  const bool own_files_only =
      counts.directories == 0 &&
      std::all_of(report.files.begin(), report.files.end(), [](const dosfs::CheckedFile& file) {
        return file.directory || file.path == kOwnVolumeFile;
      });
  if (!report.sound()) {
    return drive + " that check finds unsound (" +
           Counted(static_cast<std::ptrdiff_t>(report.problems.size()), "problem", "problems") +
           ")";
  }
  if (own_files_only) return {};
  return drive + " with " + Counted(counts.files, "file", "files") + " and " +
         Counted(counts.directories, "directory", "directories");
}

}  // namespace

std::optional<int> RefusedOverVolume(Front& f, const Options& o) {
  if (o.force) return std::nullopt;
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  const dosfs::DiskInfo info = dosfs::DescribeDisk(store, HooksFor(f), false);
  std::string at_risk;
  if (info.kind == dosfs::DiskKind::kDosVolume && !StopAsked(f)) {
    at_risk = FilesAtRisk(f, store, info.volume);
  } else if (info.kind == dosfs::DiskKind::kUnreadable) {
    at_risk = DriveLetter(f.p.DriveNum) + ": cannot be read (" +
              SectorNameOn(store.geometry(), info.sector) + ", BIOS status " +
              StatusText(static_cast<int16_t>(info.status)) + "), so what it holds is not known";
  }
  ClearBar(f);
  if (StopAsked(f)) return Interrupted(f, "nothing was written");
  if (at_risk.empty()) return std::nullopt;
  Message(f, at_risk + "; --force writes over it");
  return kExitFailed;
}

int RunCheck(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  dosfs::Repair repair;
  if (o.fix) {
    ChangeUnderWay held;
    repair = dosfs::FreeLeaked(store, HooksFor(f));
  } else {
    repair.check = dosfs::Check(store, HooksFor(f));
  }
  const dosfs::CheckReport& report = repair.check;
  EndProgress(f);
  if (repair.outcome.error == dosfs::Error::kStopped) return ChangeFailed(f, repair.outcome);
  // A stop asked of a check that only reads; a fix past its first write is made whole.
  if (!o.fix && StopAsked(f)) return Interrupted(f, "the disk is only read");
  if (report.volume.kind == dosfs::FsKind::kNone) return ReadFailed(f, report.volume.outcome);
  ResultText(f, "filesystem", dosfs::KindWord(report.volume));
  for (const std::string& problem : report.problems) ResultText(f, "problem", problem);
  for (const std::string& note : report.notes) ResultText(f, "note", note);
  const FileCounts counts = CountFiles(report);
  Result(f, "files", counts.files);
  Result(f, "directories", counts.directories);
  Result(f, "leaked", static_cast<int64_t>(report.leaked.size()));
  Result(f, "problems", static_cast<int64_t>(report.problems.size()));
  if (!o.fix) return StatusOf(report.sound());
  Result(f, "freed", static_cast<int64_t>(repair.freed.size()));
  if (!repair.outcome.ok()) return ChangeFailed(f, repair.outcome);
  return ChangeMade(f);
}

// boot FILE, or boot --sectors-from BOOTABLE.ATR.
int RunBoot(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::SectorStore& store = *drive;
  dosfs::BootChange change;
  if (o.sectors_from) {
    std::vector<uint8_t> image;
    const InputLimit limit = {int64_t{atari::kMostSectors} * atari::kSectorBytes + 16,
                              "no Atari disk image is larger than that"};
    if (!ReadPcFile(f, o.operands[0], limit, image)) return kExitFailed;
    dosfs::AtariDisk bootable;
    std::string error;
    if (!dosfs::DiskFromImage(image, bootable, error)) {
      Message(f, o.operands[0] + ": " + error);
      return kExitFailed;
    }
    ChangeUnderWay held;
    change = dosfs::WriteDosBootSectors(store, bootable, HooksFor(f));
  } else {
    ChangeUnderWay held;
    change = dosfs::WriteBootLoader(store, AtariPath(f, o.operands[0]), HooksFor(f));
  }
  EndProgress(f);
  if (!change.outcome.ok()) return ChangeFailed(f, change.outcome);
  ResultText(f, "boot", Printable(change.file, false));
  return ChangeMade(f);
}

}  // namespace varnok::command_mode
