/*
 * Carries a run of changes through one session over a volume, and layers stores so that the run
 * can be cached or tried out first. A TreeRun is opened once, then its writes and directory
 * makings pass through the table row of the volume's kind, while the session carries the state
 * from step to step. PutTree drives such a run item by item and stops at the first refusal, and
 * its `done` count is the index TreeStopText uses to name the step that failed. The two stores
 * wrap any other store and can be stacked, a trial over a cache, so that sectors read in the trial
 * need no second transfer afterwards.
 */
#include "dosfs/trees.h"

#include "dosfs/file_systems.h"
#include "dosfs/names.h"

namespace varnok::dosfs {

// One slot more than there are sectors, so a sector's number is its index: 720 sectors give 721
// slots, 0 to 720.
ReadOnceStore::ReadOnceStore(SectorStore& back)
    : back_(back), kept_(static_cast<size_t>(back.geometry().sectors) + 1) {}

int ReadOnceStore::Read(int sector, Sector& out) {
  // The range is tested before the index; a number outside the disk goes to the back, whose status
  // is the answer.
  if (sector >= 1 && sector < static_cast<int>(kept_.size()) && kept_[sector]) {
    out = *kept_[sector];
    return 0;
  }
  const int status = back_.Read(sector, out);
  if (status == 0 && sector >= 1 && sector < static_cast<int>(kept_.size())) kept_[sector] = out;
  return status;
}

int ReadOnceStore::Write(int sector, const Sector& data) {
  const int status = back_.Write(sector, data);
  if (sector < 1 || sector >= static_cast<int>(kept_.size())) return status;
  // A failed write may have left anything there: it is read again.
  if (status == 0) {
    kept_[sector] = data;
  } else {
    kept_[sector].reset();
  }
  return status;
}

TrialStore::TrialStore(SectorStore& back)
    : back_(back), written_(static_cast<size_t>(back.geometry().sectors) + 1) {}

int TrialStore::Read(int sector, Sector& out) {
  // The run's own writes hide the back's sectors, so a later step of the trial builds on what the
  // earlier ones changed.
  if (sector >= 1 && sector < static_cast<int>(written_.size()) && written_[sector]) {
    out = *written_[sector];
    return 0;
  }
  return back_.Read(sector, out);
}

int TrialStore::Write(int sector, const Sector& data) {
  if (sector >= 1 && sector < static_cast<int>(written_.size())) written_[sector] = data;
  return 0;
}

Outcome TreeRun::Open() {
  Outcome o;
  if (VolumeToChange(session_, id_, o)) SoundToChange(session_, id_, o);
  return o;
}

namespace {

// The free sectors as the session now knows them.
int FreeNow(Session& s, const Identity& before) {
  // Identified again after each change; if that fails, the count falls back to the one in
  // `before`.
  const Identity now = IdentifyIn(s);
  return now.outcome.ok() ? now.free_sectors : before.free_sectors;
}

}  // namespace

Change TreeRun::Write(std::string_view path, std::span<const uint8_t> bytes,
                      const WriteOptions& options) {
  Change ch;
  std::vector<StoredName> steps;
  if (!VolumeToChange(session_, id_, ch.outcome) ||
      !PathToChange(id_, path, true, steps, ch.outcome)) {
    return ch;
  }
  ch = RowOf(id_).write(session_, id_, steps, bytes, options);
  // Set after the assignment above, which replaces the whole of `ch`, and also when the write
  // itself failed.
  ch.free_sectors = FreeNow(session_, id_);
  return ch;
}

Change TreeRun::MakeDirectory(std::string_view path, const Stamp& stamp) {
  Change ch;
  std::vector<StoredName> steps;
  if (!VolumeToChange(session_, id_, ch.outcome) ||
      !PathToChange(id_, path, true, steps, ch.outcome)) {
    return ch;
  }
  ch = RowOf(id_).make_directory(session_, id_, steps, stamp);
  ch.free_sectors = FreeNow(session_, id_);
  return ch;
}

Listing TreeRun::List(std::string_view path) {
  Listing l;
  l.volume = IdentifyIn(session_);
  if (!l.volume.outcome.ok()) {
    l.outcome = l.volume.outcome;
    return l;
  }
  std::vector<StoredName> steps;
  std::string error;
  if (!ParsePath(path, l.volume.kind, NameUse::kLookUp, steps, error)) {
    l.outcome = Refusal(Error::kBadName, error);
    return l;
  }
  const Identity id = l.volume;
  return RowOf(id).list(session_, id, steps);
}

TreeResult PutTree(SectorStore& store, std::span<const TreeItem> items, const WriteOptions& options,
                   const Stamp& stamp, const Hooks& hooks) {
  TreeResult result;
  TreeRun batch(store, hooks);
  result.outcome = batch.Open();
  result.free_sectors = batch.volume().free_sectors;
  if (!result.outcome.ok()) return result;
  WriteOptions file_options = options;
  file_options.stamp = stamp;
  for (const TreeItem& item : items) {
    // An empty `stop` is never called. `done` still counts only finished steps here, so
    // items[done] is the one not begun.
    if (hooks.stop && hooks.stop()) {
      result.outcome = Refusal(Error::kStopped, "stopped before " + item.path);
      return result;
    }
    Change ch;
    if (item.directory) {
      // A listing that fails for whatever reason leads to MakeDirectory, whose outcome then
      // decides the step.
      if (batch.List(item.path).outcome.ok()) {
        // Counted as done but not in `directories`, so files plus directories can be less than
        // `done`.
        ++result.done;
        continue;
      }
      ch = batch.MakeDirectory(item.path, stamp);
    } else {
      ch = batch.Write(item.path, item.bytes, file_options);
    }
    // Added before the outcome is looked at, so the writes of a failed step count too.
    result.writes += ch.writes;
    if (!ch.outcome.ok()) {
      result.outcome = ch.outcome;
      return result;
    }
    result.free_sectors = ch.free_sectors;
    result.sectors += ch.entry.sectors;
    if (item.directory) {
      ++result.directories;
    } else {
      ++result.files;
      result.bytes += static_cast<int64_t>(item.bytes.size());
    }
    ++result.done;
  }
  return result;
}

namespace {

std::string Of(int done, int all, const char* one, const char* many) {
  // The noun follows the total, not the part done: "1 of 6 files", "0 of 1 file".
  return std::to_string(done) + " of " + std::to_string(all) + " " + (all == 1 ? one : many);
}

}  // namespace

std::string TreeStopText(std::span<const TreeItem> items, const TreeResult& result) {
  int files = 0, directories = 0;
  for (const TreeItem& item : items) (item.directory ? directories : files)++;
  // Directories that were there already count as done: the tree holds them.
  int directories_done = 0;
  // Counted from the items, since result.directories leaves out those that were there already.
  for (size_t i = 0; i < result.done && i < items.size(); ++i) {
    if (items[i].directory) ++directories_done;
  }
  std::string text = Of(result.files, files, "file", "files");
  if (directories > 0)
    text += " and " + Of(directories_done, directories, "directory", "directories");
  text += result.files + directories_done == 1 ? " was put in" : " were put in";
  // Must come before items[result.done] is read, and keeps the unsigned subtraction below from
  // wrapping.
  if (result.done >= items.size()) return text;
  // With 8 items and 3 done, items[3] is named and 8 - 3 - 1 = 4 come after it.
  const size_t after = items.size() - result.done - 1;
  text += "; " + items[result.done].path;
  if (after > 0) {
    text += " and the " + std::to_string(after) + (after == 1 ? " after it" : " after it");
  }
  return text + (after > 0 ? " were not" : " was not");
}

}  // namespace varnok::dosfs
