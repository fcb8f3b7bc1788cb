// The verbs of dosfs.h: each finds the file system and goes through its row of the table of
// kinds (file_systems.h); a change checks the volume first.
#include "dosfs/dosfs.h"

#include <algorithm>
#include <map>

#include "dosfs/file_systems.h"
#include "dosfs/names.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

Identity IdentifyIn(Session& s) {
  Identity id;
  id.geometry = s.geometry;
  for (const FileSystemKind& kind : FileSystemKinds()) {
    if (kind.identify(s, id)) return id;
    if (Failed(s)) break;
  }
  id = Identity{};
  id.geometry = s.geometry;
  if (Failed(s)) {
    id.outcome = s.failure;
  } else {
    id.outcome = Refusal(Error::kNoVolume,
                         "no Atari DOS, MyDOS or SpartaDOS volume on the disk (sector 1 has "
                         "no SpartaDOS signature and sector 360 holds no VTOC)");
  }
  return id;
}

namespace {

// The row of an identified volume's kind.
const FileSystemKind& Row(const Identity& id) { return *KindOf(id.kind); }

void CheckIn(Session& s, const Identity& id, CheckReport& r) {
  r.volume = id;
  if (id.kind == FsKind::kNone) return;
  Row(id).check(s, id, r);
}

// The refusal of a change on a volume Check finds problems on; `then` says what follows.
Outcome NotSound(const CheckReport& report, const std::string& then) {
  return Refusal(Error::kNotSound, "the volume is not sound (" +
                                       std::to_string(report.problems.size()) +
                                       (report.problems.size() == 1 ? " problem" : " problems") +
                                       ", the first: " + report.problems.front() + "); " + then);
}

// Why a volume is not one varnok changes; false with `o` saying so.
bool Writable(const Identity& id, Outcome& o) {
  if (id.writable) return true;
  o = Refusal(Error::kNotWritable,
              "varnok reads " + id.fs_name + " volumes but does not change them");
  return false;
}

}  // namespace

bool VolumeToChange(Session& s, Identity& id, Outcome& o) {
  id = IdentifyIn(s);
  if (!id.outcome.ok()) {
    o = id.outcome;
    return false;
  }
  return Writable(id, o);
}

bool PathToChange(const Identity& id, std::string_view path, bool new_name,
                  std::vector<StoredName>& steps, Outcome& o) {
  std::string error;
  if (!ParsePath(path, id.kind, NameUse::kLookUp, steps, error)) {
    o = Refusal(Error::kBadName, error);
    return false;
  }
  if (steps.empty()) {
    o = Refusal(Error::kBadName, "bad Atari path \"" + std::string(path) + "\": it names no file");
    return false;
  }
  if (new_name) {
    StoredName name;
    if (!ParseName(NameText(steps.back()), id.kind, NameUse::kNew, name, error)) {
      o = Refusal(Error::kBadName, error);
      return false;
    }
  }
  return true;
}

bool SoundToChange(Session& s, const Identity& id, Outcome& o) {
  CheckReport report;
  CheckIn(s, id, report);
  if (Stopped(s)) {
    o = s.failure;
    return false;
  }
  if (!report.sound()) {
    o = NotSound(report, "nothing was written: run check");
    return false;
  }
  return true;
}

const FileSystemKind& RowOf(const Identity& id) { return Row(id); }

namespace {

// The volume and the path of a change, or why the change is refused before anything is read
// further: no volume, one varnok does not change, a bad path, an unsound volume.
bool Prepare(Session& s, std::string_view path, bool new_name, Identity& id,
             std::vector<StoredName>& steps, Outcome& o) {
  return VolumeToChange(s, id, o) && PathToChange(id, path, new_name, steps, o) &&
         SoundToChange(s, id, o);
}

// The free sectors after a change, from the sectors as the session now knows them.
int FreeAfter(Session& s, const Identity& before) {
  Identity after;
  const bool found = Row(before).identify(s, after);
  return found ? after.free_sectors : before.free_sectors;
}

}  // namespace

Identity Identify(SectorStore& store, const Hooks& hooks) {
  Session s(store, hooks);
  return IdentifyIn(s);
}

int64_t RoomInBytes(const Identity& volume) {
  const FileSystemKind* row = KindOf(volume.kind);
  return row == nullptr ? 0 : int64_t{volume.free_sectors} * row->data_bytes(volume);
}

namespace {

Listing ListFrom(Session& s, const Identity& id, std::string_view path) {
  Listing l;
  l.volume = id;
  if (!id.outcome.ok()) {
    l.outcome = id.outcome;
    return l;
  }
  std::vector<StoredName> steps;
  std::string error;
  if (!ParsePath(path, id.kind, NameUse::kLookUp, steps, error)) {
    l.outcome = Refusal(Error::kBadName, error);
    return l;
  }
  return Row(id).list(s, id, steps);
}

FileRead ReadFrom(Session& s, const Identity& id, std::string_view path) {
  FileRead f;
  if (!id.outcome.ok()) {
    f.outcome = id.outcome;
    return f;
  }
  std::vector<StoredName> steps;
  std::string error;
  if (!ParsePath(path, id.kind, NameUse::kLookUp, steps, error)) {
    f.outcome = Refusal(Error::kBadName, error);
  } else if (steps.empty()) {
    f.outcome = Refusal(Error::kIsADirectory, "/ is the main directory");
  } else {
    f = Row(id).read(s, id, steps);
  }
  return f;
}

}  // namespace

Listing List(SectorStore& store, std::string_view path, const Hooks& hooks) {
  Session s(store, hooks);
  return ListFrom(s, IdentifyIn(s), path);
}

FileRead ReadFile(SectorStore& store, std::string_view path, const Hooks& hooks) {
  Session s(store, hooks);
  return ReadFrom(s, IdentifyIn(s), path);
}

namespace {

// A change: the volume prepared (see Prepare), the file system's verb, the free sectors after.
template <typename Verb>
Change Changed(SectorStore& store, std::string_view path, bool new_name, const Hooks& hooks,
               Verb verb) {
  Session s(store, hooks);
  Change ch;
  Identity id;
  std::vector<StoredName> steps;
  if (!Prepare(s, path, new_name, id, steps, ch.outcome)) return ch;
  // The verb's result replaces the whole Change, so free_sectors can only be set after it.
  ch = verb(s, id, steps);
  ch.free_sectors = FreeAfter(s, id);
  return ch;
}

}  // namespace

namespace {

// The path a write goes to: `path`, or where it names a directory, `name` in it (the volume has
// been read whole by now, so looking costs no read). False with `o` saying which rule the name
// the file would take breaks.
bool WriteTarget(Session& s, const Identity& id, const std::string& name,
                 std::vector<StoredName>& path, Outcome& o) {
  const Listing listed = Row(id).list(s, id, path);
  const bool directory = listed.outcome.ok();
  StoredName stored;
  std::string error;
  if (!ParseName(directory ? name : NameText(path.back()), id.kind, NameUse::kNew, stored, error)) {
    if (directory) error += "; it is the name the file takes in the directory " + listed.path;
    o = Refusal(Error::kBadName, error);
    return false;
  }
  if (directory) path.push_back(stored);
  return true;
}

// The write of a prepared change: into the directory the path names when it names one and
// `options` says the name the file takes there.
Change WriteVerb(Session& s, const Identity& id, const std::vector<StoredName>& steps,
                 std::span<const uint8_t> bytes, const WriteOptions& options) {
  std::vector<StoredName> target = steps;
  Change refused;
  if (!options.into_directory_as.empty() &&
      !WriteTarget(s, id, options.into_directory_as, target, refused.outcome)) {
    return refused;
  }
  return Row(id).write(s, id, target, bytes, options);
}

}  // namespace

Change WriteFile(SectorStore& store, std::string_view path, std::span<const uint8_t> bytes,
                 const WriteOptions& options, const Hooks& hooks) {
  // A path that may name a directory is held to the rules of a new name once it is known not to.
  const bool may_name_directory = !options.into_directory_as.empty();
  return Changed(store, path, !may_name_directory, hooks,
                 [&](Session& s, const Identity& id, const auto& steps) {
                   return WriteVerb(s, id, steps, bytes, options);
                 });
}

Change Delete(SectorStore& store, std::string_view path, const Hooks& hooks) {
  return Changed(store, path, false, hooks, [](Session& s, const Identity& id, const auto& steps) {
    return Row(id).remove(s, id, steps);
  });
}

Change MakeDirectory(SectorStore& store, std::string_view path, const Stamp& stamp,
                     const Hooks& hooks) {
  return Changed(store, path, true, hooks, [&](Session& s, const Identity& id, const auto& steps) {
    return Row(id).make_directory(s, id, steps, stamp);
  });
}

namespace {

// The name a rename gives the entry `path`: `new_name` alone stays in the entry's directory; a
// path must name that directory. False with `o` saying which rule it breaks.
bool NewName(std::string_view new_name, const Identity& id, const std::vector<StoredName>& path,
             StoredName& name, Outcome& o) {
  std::vector<StoredName> steps;
  std::string error;
  const bool from_main = !new_name.empty() && EndsInSeparator(new_name.substr(0, 1));
  if (EndsInSeparator(new_name)) {
    o = Refusal(Error::kBadName, "bad new name \"" + std::string(new_name) +
                                     "\": it names a directory, not the entry's new name");
    return false;
  }
  if (!ParsePath(new_name, id.kind, NameUse::kLookUp, steps, error) ||
      !ParseName(steps.empty() ? "" : NameText(steps.back()), id.kind, NameUse::kNew, name,
                 error)) {
    o = Refusal(Error::kBadName, error);
    return false;
  }
  const std::vector<StoredName> dir(path.begin(), path.end() - 1);
  if ((steps.size() > 1 || from_main) &&
      !std::equal(dir.begin(), dir.end(), steps.begin(), steps.end() - 1)) {
    o = Refusal(Error::kBadName, PathText(steps) + " is not in " + PathText(dir) + ", where " +
                                     PathText(path) +
                                     " is: a rename gives a new name in the same directory");
    return false;
  }
  return true;
}

}  // namespace

Change Rename(SectorStore& store, std::string_view path, std::string_view new_name,
              const Hooks& hooks) {
  return Changed(store, path, false, hooks, [&](Session& s, const Identity& id, const auto& steps) {
    Change refused;
    StoredName name;
    if (!NewName(new_name, id, steps, name, refused.outcome)) return refused;
    return Row(id).rename(s, id, steps, name);
  });
}

Change SetLocked(SectorStore& store, std::string_view path, bool locked, const Hooks& hooks) {
  return Changed(store, path, false, hooks, [&](Session& s, const Identity& id, const auto& steps) {
    return Row(id).set_locked(s, id, steps, locked);
  });
}

Change RemoveDirectory(SectorStore& store, std::string_view path, const Hooks& hooks) {
  return Changed(store, path, false, hooks, [](Session& s, const Identity& id, const auto& steps) {
    // Listed, it is a directory (the volume has been read whole: no read more).
    Change refused;
    refused.outcome = Row(id).list(s, id, steps).outcome;
    return refused.outcome.ok() ? Row(id).remove(s, id, steps) : refused;
  });
}

namespace {

// Empty when `name` can be a volume name; else the rule it breaks.
std::string VolumeNameRule(std::string_view name) {
  const std::string rule =
      "bad volume name \"" + std::string(name) + "\": 1-8 printable characters, no blank";
  if (name.empty() || name.size() > VolumeName{}.size()) return rule;
  for (char c : name) {
    if (c <= ' ' || c > '~') return rule;
  }
  return {};
}

}  // namespace

Change SetLabel(SectorStore& store, std::string_view name, const Hooks& hooks) {
  Session s(store, hooks);
  Change ch;
  Identity id;
  if (!VolumeToChange(s, id, ch.outcome)) return ch;
  const FileSystemKind& row = Row(id);
  if (row.set_label == nullptr) {
    ch.outcome = Refusal(Error::kNoVolumeName, id.fs_name +
                                                   " keeps no volume name (only SpartaDOS "
                                                   "volumes have one); nothing was written");
    return ch;
  }
  if (const std::string rule = VolumeNameRule(name); !rule.empty()) {
    ch.outcome = Refusal(Error::kBadName, rule);
    return ch;
  }
  if (!SoundToChange(s, id, ch.outcome)) return ch;
  VolumeName stored;
  stored.fill(' ');
  std::copy(name.begin(), name.end(), stored.begin());
  ch = row.set_label(s, id, stored);
  ch.free_sectors = FreeAfter(s, id);
  return ch;
}

namespace {

// The check of the whole volume, with the identification's failure or a stop as problems.
CheckReport CheckWhole(Session& s) {
  CheckReport r;
  const Identity id = IdentifyIn(s);
  CheckIn(s, id, r);
  if (id.kind == FsKind::kNone) r.problems.push_back(id.outcome.message);
  if (Stopped(s)) r.problems.push_back(s.failure.message);
  return r;
}

}  // namespace

CheckReport Check(SectorStore& store, const Hooks& hooks) {
  Session s(store, hooks);
  return CheckWhole(s);
}

Repair FreeLeaked(SectorStore& store, const Hooks& hooks) {
  Session s(store, hooks);
  Repair repair;
  repair.check = CheckWhole(s);
  const CheckReport& r = repair.check;
  const Identity& id = r.volume;
  repair.free_sectors = id.free_sectors;
  if (id.kind == FsKind::kNone) {
    repair.outcome = id.outcome;
  } else if (Stopped(s)) {
    repair.outcome = s.failure;
  } else if (!r.sound()) {
    repair.outcome = NotSound(r,
                              "only leaked sectors of a sound volume are freed, and nothing "
                              "was written");
  } else if (Failed(s)) {
    // Every sector that cannot be read is a problem too; this holds should one ever not be.
    repair.outcome = Refusal(Error::kNotSound, ReadProblem(s, s.failure.sector) +
                                                   ": sectors past it could be taken for leaked "
                                                   "ones, so nothing was written");
  } else if (r.leaked.empty()) {
    // Nothing to free: nothing is written.
  } else if (!id.writable) {
    repair.outcome =
        Refusal(Error::kNotWritable, "varnok reads " + id.fs_name +
                                         " volumes but does not change them; nothing was written");
  } else {
    const Change ch = Row(id).free_leaked(s, r.leaked);
    repair.outcome = ch.outcome;
    repair.writes = ch.writes;
    if (ch.outcome.done) repair.freed = r.leaked;
    repair.free_sectors = FreeAfter(s, id);
  }
  return repair;
}

namespace {

// The directory part of a pattern ("SUB/", "" for the main one) and its last step.
void SplitLastStep(std::string_view path, std::string_view& directory, std::string_view& last) {
  const size_t cut = path.find_last_of("/:>\\");
  directory = cut == std::string_view::npos ? "" : path.substr(0, cut + 1);
  last = cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Listing SelectFrom(Session& s, const Identity& id, std::string_view pattern) {
  Listing l;
  l.volume = id;
  if (!id.outcome.ok()) {
    l.outcome = id.outcome;
    return l;
  }
  std::string_view directory, last;
  SplitLastStep(pattern, directory, last);
  if (directory.find_first_of("*?") != std::string_view::npos) {
    l.outcome = Refusal(Error::kBadName, "bad Atari path \"" + std::string(pattern) +
                                             "\": wildcards stand only in its last step");
    return l;
  }
  std::vector<StoredName> steps;
  std::string error;
  StoredName wanted;
  const bool pattern_given = HasWildcards(last);
  if (!ParsePath(directory, id.kind, NameUse::kLookUp, steps, error) ||
      (!last.empty() &&
       !(pattern_given ? ParsePattern(last, id.kind, wanted, error)
                       : ParseName(last, id.kind, NameUse::kLookUp, wanted, error)))) {
    l.outcome = Refusal(Error::kBadName, error);
    return l;
  }
  l = Row(id).list(s, id, steps);
  if (!l.outcome.ok() || last.empty()) return l;
  std::erase_if(l.entries, [&](const Entry& e) {
    return pattern_given ? !MaskSelects(wanted, StoredOf(e.name))
                         : !Names(wanted, StoredOf(e.name), e.slot);
  });
  return l;
}

// The batch's volume after a change: as the session now knows its sectors.
void ChangedIn(Batch& b, Change& ch) {
  Identity after;
  after.geometry = b.session->geometry;
  if (Row(b.volume).identify(*b.session, after)) b.volume = after;
  ch.free_sectors = b.volume.free_sectors;
}

// The volume as a batch has read it, and the writes of a rehearsal kept in memory.
class Rehearsal : public SectorStore {
 public:
  explicit Rehearsal(Session& real) : real_(real) {}
  atari::DiskGeometry geometry() const override { return real_.geometry; }
  int Read(int sector, Sector& out) override {
    if (const auto it = written_.find(sector); it != written_.end()) {
      out = it->second;
      return 0;
    }
    const Sector* read = dosfs::Read(real_, sector);
    if (read == nullptr) return Unreadable(real_, sector) ? real_.failed[sector] : kNotRead;
    out = *read;
    return 0;
  }
  int Write(int sector, const Sector& data) override {
    written_[sector] = data;
    return 0;
  }

 private:
  static constexpr int kNotRead = 0x80;  // a stop, or no such sector
  Session& real_;
  std::map<int, Sector> written_;
};

}  // namespace

Listing Select(SectorStore& store, std::string_view pattern, const Hooks& hooks) {
  Session s(store, hooks);
  return SelectFrom(s, IdentifyIn(s), pattern);
}

Batch::Batch(SectorStore& store, const Hooks& h)
    : hooks(h), session(std::make_unique<Session>(store, hooks)), volume(IdentifyIn(*session)) {}

Batch::~Batch() = default;

Listing ListIn(Batch& b, std::string_view path) { return ListFrom(*b.session, b.volume, path); }

Listing SelectIn(Batch& b, std::string_view pattern) {
  return SelectFrom(*b.session, b.volume, pattern);
}

FileRead ReadIn(Batch& b, std::string_view path) { return ReadFrom(*b.session, b.volume, path); }

Outcome PrepareChanges(Batch& b) {
  Outcome o = b.volume.outcome;
  if (o.ok() && !b.checked && Writable(b.volume, o) && SoundToChange(*b.session, b.volume, o)) {
    b.checked = true;
  }
  return o;
}

Change WriteIn(Batch& b, std::string_view path, std::span<const uint8_t> bytes,
               const WriteOptions& options) {
  Change ch;
  std::vector<StoredName> steps;
  ch.outcome = PrepareChanges(b);
  if (!ch.outcome.ok() ||
      !PathToChange(b.volume, path, options.into_directory_as.empty(), steps, ch.outcome)) {
    return ch;
  }
  ch = WriteVerb(*b.session, b.volume, steps, bytes, options);
  ChangedIn(b, ch);
  return ch;
}

Change DeleteIn(Batch& b, std::string_view path) {
  Change ch;
  std::vector<StoredName> steps;
  ch.outcome = PrepareChanges(b);
  if (!ch.outcome.ok() || !PathToChange(b.volume, path, false, steps, ch.outcome)) return ch;
  ch = Row(b.volume).remove(*b.session, b.volume, steps);
  ChangedIn(b, ch);
  return ch;
}

Outcome Rehearse(Batch& b, const std::function<Outcome(Batch& rehearsal)>& changes) {
  Rehearsal copy(*b.session);
  Batch rehearsal(copy);
  rehearsal.checked = b.checked;
  const Outcome o = changes(rehearsal);
  return Stopped(*b.session) ? b.session->failure : o;
}

namespace {

constexpr uint8_t kTab = 0x09, kLineFeed = 0x0A, kReturn = 0x0D;
constexpr uint8_t kAtasciiEndOfLine = 0x9B, kAtasciiTab = 0x7F;

}  // namespace

AtasciiText AtasciiFromText(std::span<const uint8_t> text) {
  AtasciiText out;
  out.bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i];
    if (b == kReturn && i + 1 < text.size() && text[i + 1] == kLineFeed) continue;
    if (b == kAtasciiEndOfLine) ++out.ends_of_line_kept;
    if (b == kAtasciiTab) ++out.tabs_kept;
    out.bytes.push_back(b == kLineFeed ? kAtasciiEndOfLine : b == kTab ? kAtasciiTab : b);
  }
  return out;
}

std::vector<uint8_t> TextFromAtascii(std::span<const uint8_t> atascii) {
  std::vector<uint8_t> out(atascii.begin(), atascii.end());
  for (uint8_t& b : out) {
    if (b == kAtasciiEndOfLine) {
      b = kLineFeed;
    } else if (b == kAtasciiTab) {
      b = kTab;
    }
  }
  return out;
}

}  // namespace varnok::dosfs
