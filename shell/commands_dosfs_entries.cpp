// The commands that change an entry of the volume in place, or the volume's name (ren, lock,
// unlock, label), and rmdir: each one call of the file systems through the drive, as del and
// mkdir are.
#include <functional>
#include <memory>
#include <string>

#include "dosfs/dosfs.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/dosfs_front.h"

namespace varnok::command_mode {

namespace {

// A change of the volume, made with the first exit signal held to a stop; the failure said, or
// kExitGood with `change` to show.
int RunChange(Front& f, const std::function<dosfs::Change(dosfs::SectorStore&)>& make,
              dosfs::Change& change) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  {
    ChangeUnderWay held;
    change = make(*drive);
  }
  EndProgress(f);
  return change.outcome.ok() ? kExitGood : ChangeFailed(f, change.outcome);
}

int RunLockChange(Front& f, const Options& o, bool locked) {
  dosfs::Change change;
  const int status = RunChange(
      f,
      [&](dosfs::SectorStore& store) {
        return dosfs::SetLocked(store, AtariPath(f, o.operands[0]), locked, HooksFor(f));
      },
      change);
  if (status != kExitGood) return status;
  if (change.writes == 0) {
    Message(f, o.operands[0] + " is " + (locked ? "locked" : "unlocked") +
                   " already: nothing was written");
  }
  ResultText(f, "flags", change.entry.locked ? "locked" : "-");
  return ChangeMade(f);
}

}  // namespace

int RunRen(Front& f, const Options& o) {
  dosfs::Change change;
  const int status = RunChange(
      f,
      [&](dosfs::SectorStore& store) {
        return dosfs::Rename(store, AtariPath(f, o.operands[0]), AtariPath(f, o.operands[1]),
                             HooksFor(f));
      },
      change);
  if (status != kExitGood) return status;
  ResultText(f, "name", change.entry.name);
  return ChangeMade(f);
}

int RunRmdir(Front& f, const Options& o) {
  dosfs::Change change;
  const int status = RunChange(
      f,
      [&](dosfs::SectorStore& store) {
        return dosfs::RemoveDirectory(store, AtariPath(f, o.operands[0]), HooksFor(f));
      },
      change);
  if (status != kExitGood) return status;
  Result(f, "sectors", change.entry.sectors);
  Result(f, "free", change.free_sectors);
  return ChangeMade(f);
}

int RunLock(Front& f, const Options& o) { return RunLockChange(f, o, true); }
int RunUnlock(Front& f, const Options& o) { return RunLockChange(f, o, false); }

int RunLabel(Front& f, const Options& o) {
  dosfs::Change change;
  const int status = RunChange(
      f,
      [&](dosfs::SectorStore& store) {
        return dosfs::SetLabel(store, UpperCase(o.operands[0]), HooksFor(f));
      },
      change);
  if (status != kExitGood) return status;
  ResultText(f, "volume", change.entry.name);
  return ChangeMade(f);
}

}  // namespace varnok::command_mode
