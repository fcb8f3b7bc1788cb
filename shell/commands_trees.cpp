// Whole directories both ways (get -r, put -r, as cp -r copies them) and new volumes filled from
// the PC (new). A tree is planned whole before anything is written: every PC file read, every
// name made, and the put tried on the volume in memory, so that a name that does not fit or a
// tree too big for the disk is refused with the disk as it was. The volume is read and checked
// once; its writes are grouped, synced only where the safe order of each change needs it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/host_file.h"
#include "bios/image_medium.h"
#include "bios/medium.h"
#include "disk/atari_mode.h"
#include "dosfs/boot.h"
#include "dosfs/disk_back.h"
#include "dosfs/dosfs.h"
#include "dosfs/trees.h"
#include "runtime/file_channel.h"
#include "shell/command_input.h"
#include "shell/command_runners.h"
#include "shell/commands.h"
#include "shell/dosfs_front.h"
#include "shell/pc_output.h"

namespace varnok::command_mode {

namespace {

// The hooks of a run over many files: as HooksFor, but the stop asked before each sector looks
// only at the signals and the drive; whether standard output is gone is looked at between the
// files (a look costs a system call, and a run of files reads many sectors).
dosfs::Hooks RunHooks(Front& f) {
  dosfs::Hooks hooks = HooksFor(f);
  hooks.stop = [&f] { return StopAsked(f); };
  hooks.planned = nullptr;
  return hooks;
}

// While it lives, the drive's image file takes the writes without a sync each: the changes sync
// where their order needs it (dosfs::SectorStore::Sync), and the end syncs the rest.
class GroupedSyncs {
 public:
  explicit GroupedSyncs(Program& p) : medium_(p.bios.MediumOf(static_cast<uint8_t>(p.DriveNum))) {
    if (medium_ != nullptr) medium_->SyncEachWrite(false);
  }
  ~GroupedSyncs() {
    if (medium_ != nullptr) medium_->SyncEachWrite(true);
  }
  GroupedSyncs(const GroupedSyncs&) = delete;
  GroupedSyncs& operator=(const GroupedSyncs&) = delete;

 private:
  disk::Medium* medium_;
};

// "games" of "games/", "a/games": the last step of a PC path.
std::string LastStep(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return PcFileName(path);
}

// Whether a PC path names what a folder holds rather than the folder ("games/.", ".").
bool NamesContents(const std::string& path) {
  return path == "." || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
}

std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "/") return "/" + name;
  return dir + "/" + name;
}

std::string PcJoined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool HasSubdirectories(dosfs::FsKind kind) {
  return kind == dosfs::FsKind::kMyDos || kind == dosfs::FsKind::kSpartaDos;
}

// The plan of a PC tree put into a volume: the items in order, and the refusals found while it
// was made (the first stops it).
struct TreePlan {
  TreePlan(Front& front, const Options& options, dosfs::SectorStore& s, dosfs::Identity v,
           InputLimit l)
      : f(front), o(options), store(s), volume(std::move(v)), limit(std::move(l)) {}
  Front& f;
  const Options& o;
  dosfs::SectorStore& store;  // the volume as it is (only read here)
  dosfs::Identity volume;
  InputLimit limit;
  std::vector<dosfs::TreeItem> items;
  std::string refused;    // why nothing is to be written; empty while all is well
  bool reported = false;  // the refusal has been said already (a PC file's read)
  int64_t bytes = 0;
  // By Atari directory: the entries there before the put, and the names the plan gives in it.
  std::map<std::string, std::vector<dosfs::Entry>> existing;
  std::map<std::string, std::map<std::string, std::string>> given;  // name -> its source
  std::set<std::pair<dev_t, ino_t>> folders_on_the_way;
};

const std::vector<dosfs::Entry>& ExistingIn(TreePlan& plan, const std::string& dir) {
  auto it = plan.existing.find(dir);
  if (it != plan.existing.end()) return it->second;
  const dosfs::Listing listing = dosfs::List(plan.store, dir);
  return plan.existing[dir] = listing.outcome.ok() ? listing.entries : std::vector<dosfs::Entry>{};
}

// The Atari name the PC entry `pc_name` (from `source`) takes in `dir`; false with the plan
// refused when there is none.
bool AtariName(TreePlan& plan, const std::string& dir, const std::string& pc_name,
               const std::string& source, bool directory, std::string& name) {
  const std::vector<dosfs::Entry>& existing = ExistingIn(plan, dir);
  std::map<std::string, std::string>& given = plan.given[dir];
  const dosfs::FsKind kind = plan.volume.kind;
  name = UpperCase(pc_name);
  const bool fits = dosfs::NameRule(name, kind).empty();
  const auto existing_directory = [&](const std::string& n) {
    return std::any_of(existing.begin(), existing.end(),
                       [&](const dosfs::Entry& e) { return e.directory && e.name == n; });
  };
  if (!plan.o.shorten) {
    if (!fits) {
      plan.refused =
          source + ": " + dosfs::NameRule(name, kind) + "; --shorten makes one that fits";
      return false;
    }
  } else if (!(fits && given.count(name) == 0 && directory && existing_directory(name))) {
    // A folder goes into the directory of its name that is there already; any other name is
    // made new in the directory (a file may take that of a file it replaces, with --replace).
    std::vector<std::string> taken;
    for (const dosfs::Entry& e : existing) {
      if (e.directory || !plan.o.replace || directory) taken.push_back(e.name);
    }
    for (const auto& [n, from] : given) taken.push_back(n);
    std::string error;
    if (!dosfs::ShortenedName(pc_name, kind, taken, name, error)) {
      plan.refused = source + ": " + error;
      return false;
    }
    if (name != UpperCase(pc_name)) Message(plan.f, source + " is put as " + Joined(dir, name));
  }
  const auto [at, added] = given.emplace(name, source);
  if (!added) {
    plan.refused = source + " and " + at->second + " both take the Atari name " +
                   Joined(dir, name) + (plan.o.shorten ? "" : "; --shorten makes them differ");
    return false;
  }
  return true;
}

void PlanEntry(TreePlan& plan, const std::string& pc_path, const std::string& atari_path,
               bool contents_only);

// The folder `pc_path` as the directory `atari_path` (made unless `contents_only`, which puts
// what it holds into `atari_path` as it is), then what it holds, in name order.
void PlanFolder(TreePlan& plan, const std::string& pc_path, const std::string& atari_path,
                bool contents_only, const struct stat& st) {
  if (!plan.folders_on_the_way.insert({st.st_dev, st.st_ino}).second) {
    plan.refused = pc_path + " leads back into a folder it is in (a link)";
    return;
  }
  if (!contents_only) {
    if (!HasSubdirectories(plan.volume.kind)) {
      plan.refused = plan.volume.fs_name + " has no subdirectories, so the folder " + pc_path +
                     " cannot be put in";
      return;
    }
    dosfs::TreeItem item;
    item.path = atari_path;
    item.directory = true;
    item.source = pc_path;
    plan.items.push_back(std::move(item));
  }
  DIR* folder = opendir(pc_path.c_str());
  if (folder == nullptr) {
    plan.refused = "cannot read the folder " + pc_path + ": " + std::strerror(errno);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string child = PcJoined(pc_path, name);
    struct stat child_st {};
    const bool is_folder = stat(child.c_str(), &child_st) == 0 && S_ISDIR(child_st.st_mode);
    std::string atari_name;
    if (!AtariName(plan, atari_path, name, child, is_folder, atari_name)) return;
    PlanEntry(plan, child, Joined(atari_path, atari_name), false);
    if (!plan.refused.empty()) return;
  }
  plan.folders_on_the_way.erase({st.st_dev, st.st_ino});
}

// A PC file or folder into the plan as `atari_path`.
void PlanEntry(TreePlan& plan, const std::string& pc_path, const std::string& atari_path,
               bool contents_only) {
  struct stat st {};
  if (stat(pc_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    PlanFolder(plan, pc_path, atari_path, contents_only, st);
    return;
  }
  dosfs::TreeItem item;
  item.path = atari_path;
  item.source = pc_path;
  if (!ReadPcFile(plan.f, pc_path, plan.limit, item.bytes)) {
    plan.refused = "nothing was written";
    plan.reported = true;
    return;
  }
  plan.bytes += static_cast<int64_t>(item.bytes.size());
  if (plan.bytes > plan.limit.most) {
    plan.refused = "the files come to more than " + std::to_string(plan.limit.most) +
                   " bytes, and " + plan.limit.what_takes;
    return;
  }
  plan.items.push_back(std::move(item));
}

// The sources into the Atari directory `target` as cp -r puts them: into it under their own
// names where it is a directory, as it where it is not there (one source only).
void PlanSources(TreePlan& plan, const std::vector<std::string>& sources,
                 const std::string& target) {
  const dosfs::Listing there = dosfs::List(plan.store, target);
  const bool into = there.outcome.ok();
  if (!into && there.outcome.error != dosfs::Error::kNotFound) {
    plan.refused = there.outcome.message;
    return;
  }
  if (!into && sources.size() > 1) {
    plan.refused =
        target + " is no directory, and " + std::to_string(sources.size()) + " sources go into one";
    return;
  }
  for (const std::string& source : sources) {
    struct stat st {};
    if (stat(source.c_str(), &st) != 0) {
      plan.refused = "cannot read " + source + ": " + std::strerror(errno);
      return;
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && NamesContents(source)) {
      plan.refused = source + " is no folder";
      return;
    }
    if (!folder) {
      // A FIFO, a device: said by ReadPcFile as put says it.
      if (!into) {
        PlanEntry(plan, source, target, false);
        return;
      }
    }
    if (NamesContents(source)) {
      if (!into) {
        plan.refused = target + " is not there to receive what " + source + " holds";
        return;
      }
      PlanEntry(plan, source, there.path, true);
    } else if (!into) {
      PlanEntry(plan, source, target, false);
    } else {
      std::string name;
      if (!AtariName(plan, there.path, LastStep(source), source, folder, name)) return;
      PlanEntry(plan, source, Joined(there.path, name), false);
    }
    if (!plan.refused.empty()) return;
  }
}

// Why a tried put failed, for the refusal: its own message, with what helps.
std::string TriedFailure(const std::vector<dosfs::TreeItem>& items,
                         const dosfs::TreeResult& tried) {
  std::string why = tried.outcome.message;
  const bool no_room = tried.outcome.error == dosfs::Error::kNoRoom ||
                       tried.outcome.error == dosfs::Error::kDirectoryFull;
  if (no_room) why = "the tree does not fit: " + why;
  if (tried.done < items.size() && why.find(items[tried.done].path) == std::string::npos) {
    why = items[tried.done].path + " (from " + items[tried.done].source + "): " + why;
  }
  if (tried.outcome.error == dosfs::Error::kExists && !items[tried.done].directory) {
    why += "; --replace puts the new file in its place";
  }
  return why;
}

// The tree's result lines.
void TreeResults(Front& f, const dosfs::TreeResult& result) {
  Result(f, "files", result.files);
  Result(f, "directories", result.directories);
  Result(f, "bytes", result.bytes);
  Result(f, "sectors", result.sectors);
  Result(f, "free", result.free_sectors);
}

// Puts the planned items into the volume on `store` (the drive's, read once): tried in memory
// first, refused with nothing written when the try fails; then made, the writes grouped. The
// exit status, with the results or what stopped it said.
int PutPlanned(Front& f, const Options& o, dosfs::ReadOnceStore& store,
               const std::vector<dosfs::TreeItem>& items) {
  dosfs::WriteOptions options;
  options.replace = o.replace;
  const dosfs::Stamp stamp = Now();
  dosfs::Hooks hooks = RunHooks(f);
  dosfs::TreeResult tried;
  {
    dosfs::TrialStore trial(store);
    tried = dosfs::PutTree(trial, items, options, stamp, hooks);
  }
  EndProgress(f);
  if (!tried.outcome.ok()) {
    if (tried.outcome.error == dosfs::Error::kStopped) return Interrupted(f, "nothing was written");
    Message(f, TriedFailure(items, tried) + "; nothing was written");
    return kExitFailed;
  }
  StartProgress(f, tried.writes, "write");
  dosfs::TreeResult put;
  int synced = 0;
  {
    ChangeUnderWay held;
    GroupedSyncs grouped(f.p);
    put = dosfs::PutTree(store, items, options, stamp, hooks);
    synced = store.Sync();
  }
  EndProgress(f);
  if (!put.outcome.ok()) {
    dosfs::Outcome outcome = put.outcome;
    const std::string stays = dosfs::TreeStopText(items, put);
    outcome.what_stays = stays;
    outcome.message = outcome.message + "; " + stays;
    outcome.not_done = "nothing of the tree was put in";
    outcome.disk_changed = outcome.disk_changed || put.writes > 0;
    if (outcome.error == dosfs::Error::kStopped && !outcome.disk_changed) {
      outcome.what_stays = "nothing was written";
    }
    return ChangeFailed(f, outcome);
  }
  if (synced != 0) {
    Message(f, "the last writes could not be synced (status " +
                   StatusText(static_cast<int16_t>(synced)) + "): run check");
    return kExitFailed;
  }
  TreeResults(f, put);
  return ChangeMade(f);
}

}  // namespace

int RunPutTree(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::ReadOnceStore store(*drive);
  const dosfs::Identity volume = dosfs::Identify(store, HooksFor(f));
  EndProgress(f);
  if (!volume.outcome.ok()) return ReadFailed(f, volume.outcome);
  std::vector<std::string> sources = o.operands;
  std::string target = "/";
  if (sources.size() > 1) {
    target = AtariPath(f, sources.back());
    sources.pop_back();
  }
  TreePlan plan(f, o, store, volume, PutLimit(store.geometry()));
  PlanSources(plan, sources, target);
  if (!plan.refused.empty()) {
    if (!plan.reported) Message(f, plan.refused + "; nothing was written");
    return kExitFailed;
  }
  return PutPlanned(f, o, store, plan.items);
}

namespace {

// A file or folder of the Atari tree and where it goes on the PC.
struct PcItem {
  std::string atari;  // "/SUB/A.DAT"
  std::string pc;     // "out/SUB/A.DAT"
  bool directory = false;
};

// Whether an Atari name can name a PC file as it is.
bool PcName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The Atari directory `atari` (listed as `listing`) and all below it, as PC items under `pc`.
bool PlanPcTree(Front& f, dosfs::SectorStore& store, const dosfs::Listing& listing,
                const std::string& pc, std::vector<PcItem>& items) {
  for (const dosfs::Entry& e : listing.entries) {
    const std::string atari = Joined(listing.path, dosfs::ShownName(e));
    if (!PcName(e.name)) {
      Message(f, "the Atari name '" + Printable(e.name, true) + "' (" + atari +
                     ") is no PC file name; get it with get " + atari +
                     " PCFILE; nothing was "
                     "written");
      return false;
    }
    PcItem item{atari, PcJoined(pc, e.name), e.directory};
    items.push_back(item);
    if (!e.directory) continue;
    const dosfs::Listing below = dosfs::List(store, atari, RunHooks(f));
    if (!below.outcome.ok()) {
      ReadFailed(f, below.outcome);
      return false;
    }
    if (!PlanPcTree(f, store, below, item.pc, items)) return false;
  }
  return true;
}

// The new PC files of a run, each written whole beside its name and held until Land gives them
// their names: one syncfs makes them all durable, then each is renamed into place, then each
// folder they went to is synced once. So every file is replaced only when whole, as get replaces
// one, without a sync of its own for each.
class PendingOutputs {
 public:
  // How many are held open at once at most.
  static constexpr size_t kMost = 64;
  bool Full() const { return outputs_.size() >= kMost; }
  // A step that is no file (a folder made) between the files held: Land counts it as done.
  void Passed() { ++steps_; }
  // False when the file cannot be written (said, and nothing of it stays).
  bool Write(Front& f, const std::string& name, const std::vector<uint8_t>& bytes) {
    auto out = std::make_unique<PcOutput>();
    if (!OpenPcOutput(f, name, *out)) return false;
    const bool written = rt::WriteBytes(f.p.rt, bytes.data(), bytes.size());
    if (!rt::CloseFile(f.p.rt) || !written) {
      FailPcOutput(f, *out);
      return false;
    }
    outputs_.push_back(std::move(out));
    step_of_.push_back(steps_++);
    return true;
  }
  // Gives the files held their names, in order, up to the first that fails (said; it and those
  // after it are removed). The steps since the last Land that are not done: 0 when all are.
  size_t Land(Front& f) {
    std::set<dev_t> synced;
    for (const auto& out : outputs_) {
      struct stat st {};
      if (out->sync_fd < 0 || fstat(out->sync_fd, &st) != 0 || !synced.insert(st.st_dev).second) {
        continue;
      }
      if (syncfs(out->sync_fd) != 0) {
        Message(f, "cannot write " + out->name + ": " + std::strerror(errno));
        return Drop(f, 0);
      }
    }
    std::map<std::string, std::string> folders;  // a file in each folder, for its sync
    for (size_t i = 0; i < outputs_.size(); ++i) {
      if (!CommitSyncedPcOutput(f, *outputs_[i])) return Drop(f, i);
      const std::string& target = outputs_[i]->target;
      const size_t slash = target.find_last_of('/');
      folders.emplace(slash == std::string::npos ? "." : target.substr(0, slash), target);
    }
    for (const auto& [folder, file] : folders) disk::SyncDirectory(file);
    outputs_.clear();
    step_of_.clear();
    steps_ = 0;
    return 0;
  }

 private:
  // The files from `first` on are not given their names; the steps not done.
  size_t Drop(Front& f, size_t first) {
    for (size_t i = first; i < outputs_.size(); ++i) DiscardPcOutput(f, *outputs_[i]);
    // From the step of the first file dropped on, nothing is done (a folder made after it stays
    // made, but counts as not done: the line then names that file as the first not written).
    const size_t not_done = first < step_of_.size() ? steps_ - step_of_[first] : 0;
    outputs_.clear();
    step_of_.clear();
    steps_ = 0;
    return not_done;
  }
  std::vector<std::unique_ptr<PcOutput>> outputs_;
  std::vector<size_t> step_of_;  // each output's step since the last Land
  size_t steps_ = 0;             // steps since the last Land
};

// "get -r stopped: 3 of 5 files were written (into out); /SUB/B.DAT and the 1 after it were not".
std::string GetStopText(const std::vector<PcItem>& items, size_t done) {
  int files = 0, files_done = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].directory) continue;
    ++files;
    if (i < done) ++files_done;
  }
  std::string text = std::to_string(files_done) + " of " + std::to_string(files) +
                     (files == 1 ? " file" : " files") + (files_done == 1 ? " was" : " were") +
                     " written";
  if (done >= items.size()) return text;
  const size_t after = items.size() - done - 1;
  text += "; " + items[done].atari;
  if (after > 0) text += " and the " + std::to_string(after) + " after it";
  return text + (after > 0 ? " were not" : " was not");
}

}  // namespace

int RunGetTree(Front& f, const Options& o) {
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::ReadOnceStore store(*drive);
  std::vector<std::string> sources = o.operands;
  std::string destination = ".";
  if (sources.size() > 1) {
    destination = sources.back();
    sources.pop_back();
  }
  const bool into = PcFolder(destination);
  if (!into && sources.size() > 1) {
    Message(f, destination + " is no folder, and " + std::to_string(sources.size()) +
                   " sources go into one; nothing was written");
    return kExitFailed;
  }
  // The whole plan first: every directory listed, every name looked at.
  std::vector<PcItem> items;
  for (const std::string& source : sources) {
    const std::string path = AtariPath(f, source);
    const dosfs::Listing listing = dosfs::List(store, path, RunHooks(f));
    if (listing.outcome.ok()) {
      const bool main = listing.path == "/";
      std::string pc = destination;
      if (into && !main)
        pc = PcJoined(destination, listing.path.substr(listing.path.rfind('/') + 1));
      if (!into || !main) items.push_back({listing.path, pc, true});
      if (!PlanPcTree(f, store, listing, pc, items)) return kExitFailed;
      continue;
    }
    if (listing.outcome.error != dosfs::Error::kNotADirectory) {
      EndProgress(f);
      return ReadFailed(f, listing.outcome);
    }
    // A file: as get puts it.
    const dosfs::FileRead file = dosfs::ReadFile(store, path, RunHooks(f));
    if (!file.outcome.ok() && file.outcome.error != dosfs::Error::kBrokenFile) {
      EndProgress(f);
      return ReadFailed(f, file.outcome);
    }
    if (into && !PcName(file.entry.name)) {
      Message(f, "the Atari name '" + Printable(file.entry.name, true) +
                     "' is no PC file name; give PCFILE; nothing was written");
      return kExitFailed;
    }
    items.push_back({path, into ? PcJoined(destination, file.entry.name) : destination, false});
  }
  EndProgress(f);
  int directories = 0;
  int64_t bytes = 0;
  PendingOutputs pending;
  // Each stop first gives the files written so far their names; `at` is the first step not
  // done once they have them.
  const auto landed = [&](size_t i) { return i - pending.Land(f); };
  const auto stopped = [&](size_t i, const std::string& why) {
    const size_t at = landed(i);
    Message(f, why + "get -r stopped: " + GetStopText(items, at));
    return kExitFailed;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const PcItem& item = items[i];
    if (pending.Full() && landed(i) != i) return stopped(i, "");
    if (StopNow(f)) {
      const size_t at = landed(i);
      return Interrupted(f, GetStopText(items, at));
    }
    if (item.directory) {
      if (mkdir(item.pc.c_str(), 0777) != 0 && !(errno == EEXIST && PcFolder(item.pc))) {
        return stopped(i, "cannot make the folder " + item.pc + ": " + std::strerror(errno) + "; ");
      }
      ++directories;
      pending.Passed();
      continue;
    }
    const dosfs::FileRead file = dosfs::ReadFile(store, item.atari, RunHooks(f));
    EndProgress(f);
    const bool broken = file.outcome.error == dosfs::Error::kBrokenFile;
    if (!file.outcome.ok() && !broken) {
      if (file.outcome.error == dosfs::Error::kStopped) {
        const size_t at = landed(i);
        return Interrupted(f, GetStopText(items, at));
      }
      return stopped(i, file.outcome.message + "; ");
    }
    const std::vector<uint8_t> got = o.text ? dosfs::TextFromAtascii(file.bytes) : file.bytes;
    if (!file.note.empty()) Message(f, file.note);
    if (broken) {
      // Kept beside its name as get keeps it, once the files before it have theirs.
      const size_t at = landed(i);
      if (at != i) return stopped(i, "");
      std::string kept;
      if (!WritePcFile(f, item.pc, got, false, kept)) return stopped(i, "");
      return stopped(i, file.outcome.message + "; " + kept + "; ");
    }
    if (!pending.Write(f, item.pc, got)) return stopped(i, "");
    bytes += static_cast<int64_t>(got.size());
  }
  if (landed(items.size()) != items.size()) return stopped(items.size(), "");
  int files = 0;
  for (const PcItem& item : items) files += item.directory ? 0 : 1;
  Result(f, "files", files);
  Result(f, "directories", directories);
  Result(f, "bytes", bytes);
  return kExitGood;
}

namespace {

struct NewKind {
  const char* word;
  dosfs::FsKind kind;
};
constexpr NewKind kNewKinds[] = {
    {"sparta", dosfs::FsKind::kSpartaDos},
    {"mydos", dosfs::FsKind::kMyDos},
    {"dos2", dosfs::FsKind::kAtariDos2},
    {"dos25", dosfs::FsKind::kAtariDos25},
};

dosfs::FsKind KindNamed(const std::string& word) {
  for (const NewKind& k : kNewKinds) {
    if (word == k.word) return k.kind;
  }
  return dosfs::FsKind::kSpartaDos;
}

// The standard geometries, smallest first: those new tries when --density names none.
constexpr atari::DiskGeometry kStandardGeometries[] = {
    atari::kSingleDensity, atari::kEnhancedDensity, atari::kDoubleDensity,
    atari::kDoubleSidedDensity};

// --density's geometry: sd, ed, dd, dsdd or SECTORSxBYTES; nothing for any other text.
std::optional<atari::DiskGeometry> DensityNamed(const std::string& text) {
  const std::pair<const char*, atari::DiskGeometry> named[] = {
      {"sd", atari::kSingleDensity},
      {"ed", atari::kEnhancedDensity},
      {"dd", atari::kDoubleDensity},
      {"dsdd", atari::kDoubleSidedDensity}};
  for (const auto& [word, g] : named) {
    if (text == word) return g;
  }
  const size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() ||
      text.find_first_not_of("0123456789x") != std::string::npos || x > 5 ||
      text.size() - x - 1 > 3 || text.find('x', x + 1) != std::string::npos) {
    return std::nullopt;
  }
  const atari::DiskGeometry g{std::stoi(text.substr(0, x)), std::stoi(text.substr(x + 1))};
  if (!atari::Valid(g)) return std::nullopt;
  return g;
}

// A volume built in memory.
struct Built {
  dosfs::AtariDisk disk;
  dosfs::TreeResult result;
  std::string why;  // empty when built
};

// The volume of `kind` on geometry `g` with the items in it, all in memory.
Built BuildVolume(dosfs::FsKind kind, atari::DiskGeometry g,
                  const std::vector<dosfs::TreeItem>& items, const dosfs::Stamp& stamp) {
  Built built{dosfs::AtariDisk(g), {}, {}};
  dosfs::MemoryStore store(built.disk);
  const dosfs::Outcome blank = dosfs::WriteBlankVolume(store, kind);
  if (!blank.ok()) {
    built.why = blank.message;
    built.result.outcome = blank;
    return built;
  }
  built.result = dosfs::PutTree(store, items, {}, stamp, {});
  if (!built.result.outcome.ok()) built.why = TriedFailure(items, built.result);
  return built;
}

bool NoRoom(const dosfs::TreeResult& result) {
  return result.outcome.error == dosfs::Error::kNoRoom ||
         result.outcome.error == dosfs::Error::kDirectoryFull;
}

// The plan of new's sources, made against an empty volume of `kind` (the names depend on the
// kind alone); false when refused (said).
bool PlanNew(Front& f, const Options& o, dosfs::FsKind kind,
             const std::vector<std::string>& sources, std::vector<dosfs::TreeItem>& items) {
  dosfs::AtariDisk empty(kind == dosfs::FsKind::kAtariDos25 ? atari::kEnhancedDensity
                                                            : atari::kDoubleDensity);
  dosfs::MemoryStore store(empty);
  dosfs::WriteBlankVolume(store, kind);
  const dosfs::Identity volume = dosfs::Identify(store);
  TreePlan plan(f, o, store, volume, PutLimit(atari::DiskGeometry{atari::kMostSectors, 256}));
  PlanSources(plan, sources, "/");
  if (!plan.refused.empty()) {
    if (!plan.reported) Message(f, plan.refused + "; nothing was written");
    return false;
  }
  items = std::move(plan.items);
  return true;
}

void NewResults(Front& f, const dosfs::Identity& volume, const dosfs::TreeResult& result) {
  ResultText(f, "filesystem", dosfs::KindWord(volume));
  ResultText(f, "density", atari::GeometryText(volume.geometry));
  Result(f, "files", result.files);
  Result(f, "directories", result.directories);
  Result(f, "bytes", result.bytes);
  Result(f, "free", result.free_sectors);
}

// new --boot FILE: the loader of FILE written into the volume built in memory; false with the
// refusal said (`then`: what is not made) when FILE is missing or no binary load file.
bool BootBuilt(Front& f, const Options& o, dosfs::AtariDisk& disk, const std::string& then,
               std::string& booted) {
  if (o.boot_file.empty()) return true;
  dosfs::MemoryStore store(disk);
  const dosfs::BootChange boot = dosfs::WriteBootLoader(store, AtariPath(f, o.boot_file));
  if (!boot.outcome.ok()) {
    Message(f, boot.outcome.message + "; " + then);
    return false;
  }
  booted = boot.file;
  return true;
}

// new IMAGE: the volume built in memory, on the smallest geometry it fits unless one is named,
// then written as the image, which takes its name only once it is whole.
int NewImage(Front& f, const Options& o, dosfs::FsKind kind,
             std::optional<atari::DiskGeometry> density) {
  const std::string& image = o.operands[0];
  const bool atr = disk::IsAtrPath(image);
  if (density && !atr && *density != atari::kSingleDensity && *density != atari::kEnhancedDensity &&
      *density != atari::kDoubleDensity && *density != atari::kDoubleSidedDensity) {
    Message(f,
            "an .xfd image tells only sd, ed, dd and dsdd disks by its size: name the image "
            ".atr; " +
                image + " was not made");
    return kExitFailed;
  }
  struct stat st {};
  if (!o.force && lstat(image.c_str(), &st) == 0) {
    Message(f, image + " exists; --force puts the new volume in its place");
    return kExitFailed;
  }
  const std::vector<std::string> sources(o.operands.begin() + 1, o.operands.end());
  std::vector<dosfs::TreeItem> items;
  if (!PlanNew(f, o, kind, sources, items)) return kExitFailed;
  const dosfs::Stamp stamp = Now();
  std::optional<Built> chosen;
  std::string why;
  if (density) {
    chosen = BuildVolume(kind, *density, items, stamp);
    why = chosen->why;
  } else {
    bool gave_up = false;  // a failure no larger volume mends
    for (const atari::DiskGeometry g : kStandardGeometries) {
      Built built = BuildVolume(kind, g, items, stamp);
      if (built.why.empty()) {
        chosen = std::move(built);
        break;
      }
      // A geometry the kind has no volume on is passed over; the last failure says why.
      if (!built.result.outcome.ok() && (NoRoom(built.result) || built.result.done == 0)) {
        if (built.result.outcome.error != dosfs::Error::kNone) why = built.why;
        continue;
      }
      why = built.why;
      gave_up = true;
      break;
    }
    // Past the standard ones, hard-disk volumes of 256-byte sectors, twice as large each time.
    for (int sectors = 2048; !chosen && !gave_up && atr && sectors <= 2 * atari::kMostSectors;
         sectors *= 2) {
      const atari::DiskGeometry g{std::min(sectors, atari::kMostSectors), 256};
      Built built = BuildVolume(kind, g, items, stamp);
      if (built.why.empty()) {
        chosen = std::move(built);
      } else if (!NoRoom(built.result)) {
        break;
      } else {
        why = built.why;
      }
    }
    if (chosen && !chosen->why.empty()) chosen.reset();
  }
  if (!chosen || !chosen->why.empty()) {
    Message(f, why + "; " + image + " was not made");
    return kExitFailed;
  }
  std::string booted;
  if (!BootBuilt(f, o, chosen->disk, image + " was not made", booted)) return kExitFailed;
  PcOutput out;
  if (!OpenPcOutput(f, image, out)) return kExitFailed;
  const std::vector<uint8_t> bytes = dosfs::ImageFromDisk(chosen->disk, atr);
  const bool written = rt::WriteBytes(f.p.rt, bytes.data(), bytes.size());
  if (!rt::CloseFile(f.p.rt) || !written) {
    FailPcOutput(f, out);
    return kExitFailed;
  }
  if (StopAsked(f)) {
    DiscardPcOutput(f, out);
    return Interrupted(f, image + " was not made");
  }
  if (!CommitPcOutput(f, out)) return kExitFailed;
  dosfs::MemoryStore store(chosen->disk);
  NewResults(f, dosfs::Identify(store), chosen->result);
  if (!booted.empty()) ResultText(f, "boot", booted);
  return kExitGood;
}

// new on the drive in use: formatted first where it is a real disk or a LibDsk image, then
// varnok's empty volume and the files, each written in the safe order.
int NewOnDrive(Front& f, const Options& o, dosfs::FsKind kind,
               std::optional<atari::DiskGeometry> density) {
  Program& p = f.p;
  std::vector<dosfs::TreeItem> items;
  if (!PlanNew(f, o, kind, o.operands, items)) return kExitFailed;
  // A missing image file is an unformatted disk: the format makes it, and nothing is lost.
  const bool missing = !MissingImage(f).empty();
  bool formats = missing;
  for (const DriveArg& d : f.command_line.drives) {
    if (d.drive == p.DriveNum && d.medium && d.medium->libdsk) formats = true;
  }
  const atari::DiskGeometry g = formats ? atari::kDoubleDensity : dosfs::DriveStore(p)->geometry();
  if (density && *density != g) {
    Message(f, DriveHolds(f, g) + (formats ? ", which new formats as double density" : "") +
                   "; new IMAGE makes a volume of another geometry; nothing was written");
    return kExitFailed;
  }
  // Tried in memory first: what does not fit is refused before the disk is touched.
  const dosfs::Stamp stamp = Now();
  Built built = BuildVolume(kind, g, items, stamp);
  if (!built.why.empty()) {
    Message(f, built.why + "; nothing was written");
    return kExitFailed;
  }
  // The boot file tried on the built copy, so that a refusal comes before the disk is touched.
  std::string booted;
  if (!BootBuilt(f, o, built.disk, "nothing was written", booted)) return kExitFailed;
  if (!missing) {
    if (const std::optional<int> refused = RefusedOverVolume(f, o)) return *refused;
  }
  if (formats) {
    // The format works in Atari mode, as the start-up leaves the drive.
    AtariModeOn(p, p.DriveNum, p.DasdType);
    const int32_t failed = FormatAllTracks(f);
    if (StopAsked(f)) return Interrupted(f, "the disk is formatted only in part");
    if (failed != 0) {
      Message(f, std::to_string(failed) + (failed == 1 ? " track" : " tracks") +
                     " could not be formatted; nothing else was written");
      return kExitFailed;
    }
  }
  const std::unique_ptr<dosfs::SectorStore> drive = DriveStore(f);
  dosfs::ReadOnceStore store(*drive);
  dosfs::Outcome blank;
  {
    ChangeUnderWay held;
    GroupedSyncs grouped(p);
    blank = dosfs::WriteBlankVolume(store, kind, HooksFor(f));
    if (blank.ok() && store.Sync() != 0)
      blank = dosfs::Refusal(dosfs::Error::kWriteFailed,
                             "the "
                             "empty volume could not be synced");
  }
  EndProgress(f);
  if (!blank.ok()) return ChangeFailed(f, blank);
  if (items.empty()) {
    NewResults(f, dosfs::Identify(store), built.result);
    return ChangeMade(f);
  }
  const int status = PutPlanned(f, o, store, items);
  if (status != kExitGood) return status;
  ResultText(f, "filesystem", dosfs::KindWord(dosfs::Identify(store)));
  ResultText(f, "density", atari::GeometryText(store.geometry()));
  if (o.boot_file.empty()) return status;
  dosfs::BootChange boot;
  {
    ChangeUnderWay held;
    boot = dosfs::WriteBootLoader(store, AtariPath(f, o.boot_file), HooksFor(f));
  }
  EndProgress(f);
  if (!boot.outcome.ok()) {
    Message(f, "the files are on the volume, but the boot sectors are not written: " +
                   boot.outcome.message);
    return kExitFailed;
  }
  ResultText(f, "boot", boot.file);
  return ChangeMade(f);
}

}  // namespace

int RunNew(Front& f, const Options& o) {
  std::optional<atari::DiskGeometry> density;
  if (!o.density.empty()) {
    density = DensityNamed(o.density);
    if (!density) {
      Message(f,
              "--density takes sd, ed, dd, dsdd or SECTORSxBYTES (4 to 65535 sectors of 128 "
              "or 256 bytes), not '" +
                  o.density + "'");
      return kExitUsage;
    }
  }
  const dosfs::FsKind kind = KindNamed(o.dos.empty() ? "sparta" : o.dos);
  if (!o.operands.empty() && disk::IsImageFilePath(o.operands[0])) {
    return NewImage(f, o, kind, density);
  }
  return NewOnDrive(f, o, kind, density);
}

}  // namespace varnok::command_mode
