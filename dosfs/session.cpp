/*
 * Reads sectors through a cache, carries out planned changes in an order that survives a crash,
 * and sorts out which sectors are held or leaked. Read serves every sector from the session and
 * records why one could not be had; ChainStep builds on it to follow linked sectors. A change
 * comes as a Plan, a list of writes with two marks: those before `undoable` can be given back, and
 * the one at `commit` completes the change. Execute runs it and tells in the Outcome what state
 * the disk is left in. Holders takes all claims and unreached parts first, and Finish then judges
 * what remains.
 */
#include "dosfs/session.h"

#include <algorithm>
#include <cstdio>

namespace varnok::dosfs {

// At least two digits, more when the value needs them: 3 gives "03h", 0x1A4 gives "1A4h".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", static_cast<unsigned>(value));
  return text;
}

// Bits run from the high end of each byte, and a set bit means free. With offset 10, n = 13 is
// byte 11, mask 0x80 >> 5 = 04h.
bool BitFree(const Sector& s, int offset, int n) {
  return (s.at(offset + n / 8) & (0x80 >> (n % 8))) != 0;
}

void SetBit(Sector& s, int offset, int n, bool free) {
  uint8_t& b = s.at(offset + n / 8);
  const uint8_t mask = 0x80 >> (n % 8);
  b = free ? (b | mask) : (b & ~mask);
}

// Sector numbers start at 1, so both tables have one slot more than the disk has sectors and slot
// 0 goes unused. Their sizes come from the geometry member, which must therefore be declared
// before them.
Session::Session(SectorStore& s, const Hooks& h)
    : store(s),
      hooks(h),
      geometry(s.geometry()),
      cache(static_cast<size_t>(geometry.sectors) + 1),
      failed(static_cast<size_t>(geometry.sectors) + 1, 0) {}

int SectorBytes(const Session& session, int n) { return atari::SectorBytesOf(session.geometry, n); }
bool OnDisk(const Session& session, int n) { return n >= 1 && n <= session.geometry.sectors; }

bool Failed(const Session& session) { return !session.failure.ok(); }
bool Stopped(const Session& session) { return session.failure.error == Error::kStopped; }
// True only once a read of the sector was tried and failed; a sector not asked for yet does not
// count. A later successful write clears it.
bool Unreadable(const Session& session, int n) {
  return OnDisk(session, n) && session.failed[n] != 0;
}

std::string ReadProblem(const Session& session, int n) {
  const int status = OnDisk(session, n) ? session.failed[n] : 0;
  return "sector " + std::to_string(n) + " cannot be read (status " + Hex(status) + ")";
}

// The pointer leads into the cache: a later write of that sector changes what it shows, and a
// failed write ends it. Null means off the disk, unreadable or stopped.
const Sector* Read(Session& session, int n) {
  if (!OnDisk(session, n)) return nullptr;
  if (session.cache[n]) return &*session.cache[n];
  // A sector that failed is not tried again, and after a stop nothing new is read, though cached
  // sectors are still served.
  if (session.failed[n] != 0 || Stopped(session)) return nullptr;
  if (session.hooks.stop && session.hooks.stop()) {
    // A stop replaces an earlier read failure, so that Stopped holds from here on.
    session.failure = Outcome{};
    session.failure.error = Error::kStopped;
    session.failure.message = "stopped before sector " + std::to_string(n) + " was read";
    // Reads come before a change's first write, so a stop here leaves the disk as it was.
    session.failure.what_stays = "nothing on the disk changed";
    return nullptr;
  }
  Sector s{};
  const int status = session.store.Read(n, s);
  if (session.hooks.transfer_done) session.hooks.transfer_done(n, false, status);
  if (status != 0) {
    session.failed[n] = status;
    // Only the first failure is kept as the session's; later ones are found in `failed` alone.
    if (!Failed(session)) {
      session.failure.error = Error::kReadFailed;
      session.failure.sector = n;
      session.failure.status = status;
      session.failure.message = ReadProblem(session, n);
    }
    return nullptr;
  }
  session.cache[n] = s;
  return &*session.cache[n];
}

// Start each chain with a fresh `seen` of one element more than the disk has sectors. A chain 4,
// 5, 4 fails at its third step as a loop. `problem` is set only when null is returned.
const Sector* ChainStep(Session& session, int n, std::vector<bool>& seen, const std::string& what,
                        const char* chain, std::string& problem) {
  const std::string at = " sector " + std::to_string(n);
  // The range check comes first because seen.at would throw for a number beyond the disk.
  if (!OnDisk(session, n)) {
    problem = what + ": " + chain + " runs off the disk (" + at.substr(1) + ")";
    return nullptr;
  }
  if (seen.at(n)) {
    problem = what + ": " + chain + " comes back to" + at + " (a loop)";
    return nullptr;
  }
  seen[n] = true;
  const Sector* sector = Read(session, n);
  if (sector == nullptr) problem = what + ": " + ReadProblem(session, n);
  return sector;
}

Outcome Refusal(Error error, std::string message) {
  Outcome o;
  o.error = error;
  o.message = std::move(message);
  return o;
}

namespace {

// Writes one sector of a plan; its status. The cache follows a write that worked and forgets a
// sector whose write failed (it may hold anything now).
int WriteOne(Session& session, const PlannedWrite& w) {
  const int status = session.store.Write(w.sector, w.bytes);
  if (session.hooks.transfer_done) session.hooks.transfer_done(w.sector, true, status);
  if (status == 0) {
    session.cache[w.sector] = w.bytes;
    session.failed[w.sector] = 0;
  } else {
    // `failed` is not set here, so the next Read can ask the store what the sector now holds.
    session.cache[w.sector].reset();
  }
  return status;
}

constexpr int kWriteProtected = 0x03;

std::string Leaked(const std::vector<int>& sectors) {
  const std::string count = std::to_string(sectors.size());
  return count + (sectors.size() == 1 ? " sector stays" : " sectors stay") +
         " marked used that no file holds (harmless; check lists them as leaked: " +
         SectorList(sectors) + ")";
}

}  // namespace

// The verb must fit after both "was not" and "is": "deleted" gives "X was not deleted" and "X is
// deleted".
void Describe(Plan& plan, const std::string& shown, const std::string& verb) {
  plan.not_done = shown + " was not " + verb;
  plan.done = shown + " is " + verb;
}

Plan FreeingPlan(const std::vector<int>& sectors, const PlannedWrite& bitmap,
                 const PlannedWrite& undo, std::vector<PlannedWrite> after) {
  return FreeingPlan(sectors, std::vector<PlannedWrite>{bitmap}, {undo}, std::move(after));
}

// The last bitmap write is the commit, and all bitmap writes can be given back. Two bitmap writes
// and one after give undoable = 2, commit = 1. `bitmap` must not be empty, or commit would wrap
// below zero.
Plan FreeingPlan(const std::vector<int>& sectors, std::vector<PlannedWrite> bitmap,
                 std::vector<PlannedWrite> undo, std::vector<PlannedWrite> after) {
  Plan plan;
  plan.writes = std::move(bitmap);
  plan.undoable = plan.writes.size();
  plan.commit = plan.writes.size() - 1;
  plan.writes.insert(plan.writes.end(), after.begin(), after.end());
  plan.undo = std::move(undo);
  // Should the bitmap be neither written nor given back, they may stay as they were: leaked.
  plan.allocated = sectors;
  const std::string shown = "the " + std::to_string(sectors.size()) + " leaked " +
                            (sectors.size() == 1 ? "sector" : "sectors");
  plan.not_done = shown + (sectors.size() == 1 ? " was" : " were") + " not freed";
  plan.done = shown + (sectors.size() == 1 ? " is" : " are") + " freed";
  return plan;
}

namespace {

// The sectors of the old file that a failure at write `failed` (one that frees) leaves marked
// used: those of that write and of every later one that frees.
std::vector<int> LeftUsed(const Plan& plan, size_t failed) {
  std::vector<int> left;
  for (size_t i = failed; i < plan.writes.size(); ++i) {
    const PlannedWrite& w = plan.writes[i];
    if (!w.frees) continue;
    // A freeing write that does not list its sectors cannot be told apart from the rest, so the
    // whole old file counts as left used.
    if (w.freeing.empty()) return plan.freed;
    left.insert(left.end(), w.freeing.begin(), w.freeing.end());
  }
  return left;
}

}  // namespace

// What a failure means depends on where it falls. With undoable = 1, commit = 3 and five writes:
// at 0 the undo runs; at 1 or 2 the new sectors leak; at 3 the entry is uncertain; at 4 the change
// is done, but its follow-up is not. `writes` counts the undo writes that worked too.
Outcome Execute(Session& session, const Plan& plan, int& writes) {
  Outcome o;
  o.not_done = plan.not_done;
  writes = 0;
  if (session.hooks.planned) session.hooks.planned(static_cast<int>(plan.writes.size()));
  // Sorted for the binary search below.
  std::vector<int> taken = plan.allocated;
  std::sort(taken.begin(), taken.end());
  bool unsynced = false;  // a write made since the last Sync
  for (size_t i = 0; i < plan.writes.size(); ++i) {
    const PlannedWrite& w = plan.writes[i];
    const bool before_undoable = i < plan.undoable;
    bool stop = false;
    if (before_undoable && session.hooks.stop && session.hooks.stop()) stop = true;
    int status = 0;
    // The new sectors nothing names yet may land in any order; every other write (the
    // allocation structures, the entry, what frees the old) waits until all before it are
    // durable, so that a crash never finds a later one without an earlier one.
    const bool new_sector =
        i < plan.commit && std::binary_search(taken.begin(), taken.end(), w.sector);
    // Stays true when no Sync is needed, so that only a Sync that failed is reported as one.
    bool synced = true;
    if (!stop && !new_sector && unsynced) {
      status = session.store.Sync();
      synced = status == 0;
      unsynced = false;
    }
    if (!stop && synced) {
      status = WriteOne(session, w);
      if (status == 0) {
        unsynced = true;
        ++writes;
        o.disk_changed = true;
        // Set as soon as the commit lands, so a failure after it still reports the change as done.
        if (i == plan.commit) o.done = true;
        continue;
      }
    }
    // A write failed, or a stop came.
    const std::string where =
        stop      ? std::string("stopped")
        : !synced ? "the sync before sector " + std::to_string(w.sector) + " failed, status " +
                        Hex(status)
                  : "sector " + std::to_string(w.sector) + ": write failed, status " + Hex(status);
    o.error = stop ? Error::kStopped : Error::kWriteFailed;
    o.sector = stop ? 0 : w.sector;
    o.status = status;
    // No Sync can have run before the first write, so this status is the write's own. Later the
    // same status takes the general path, as sectors have changed by then.
    if (i == 0 && !stop && status == kWriteProtected) {
      o.error = Error::kWriteProtected;
      o.message = "the disk is write-protected (status 03h): " + plan.not_done +
                  ", and nothing on the disk changed";
      return o;
    }
    // Even a failed write may have altered its sector, so it counts as a change.
    if (!stop) o.disk_changed = true;
    if (i == 0 && stop) {
      o.what_stays = plan.not_done + ", and nothing on the disk changed";
      o.message = "stopped: " + o.what_stays;
      return o;
    }
    if (before_undoable) {
      bool undone = true;
      for (const PlannedWrite& u : plan.undo) {
        // The Sync before each undo write keeps them in order behind what they take back. The
        // first failure ends the undo, and the new sectors are then reported as leaked.
        if (session.store.Sync() != 0 || WriteOne(session, u) != 0) {
          undone = false;
          break;
        }
        ++writes;
      }
      std::string stays = plan.not_done + ", and the volume is as it was";
      if (!undone) {
        o.leaked = plan.allocated;
        stays = plan.not_done + ", and " + Leaked(o.leaked);
      }
      // A stop is asked only while the writes can be given back, so this is its one end.
      if (stop) o.what_stays = stays;
      o.message = where + "; " + stays;
    } else if (i < plan.commit || (i == plan.commit && !synced)) {
      // The commit was never attempted, so the old entry stands and only the new sectors can leak.
      o.leaked = plan.allocated;
      o.message = where + "; " + plan.not_done + ", and " + Leaked(o.leaked);
    } else if (i == plan.commit) {
      // The new sectors leak if the old entry stayed, the old ones if the new entry landed.
      o.leaked = plan.allocated;
      o.leaked.insert(o.leaked.end(), plan.freed.begin(), plan.freed.end());
      o.message = where +
                  " on the directory entry that completes the change; the sector may "
                  "hold the old entry, the new one or neither: run check";
    } else {
      if (w.frees) o.leaked = LeftUsed(plan, i);
      o.message =
          where + "; " + plan.done + ", but " + (w.frees ? Leaked(o.leaked) : w.if_it_fails);
    }
    return o;
  }
  // Every write landed. A plan without writes ends here too, with `done` not set.
  return o;
}

// Keeps a reference to the report, which must outlive this object.
Holders::Holders(CheckReport& report, int sectors, std::function<bool(int)> is_free,
                 std::string bitmap_name)
    : report_(report),
      is_free_(std::move(is_free)),
      bitmap_name_(std::move(bitmap_name)),
      holder_(static_cast<size_t>(sectors) + 1) {}

// The first claimant keeps the sector: if A and then B claim 50, B is noted as the clash. `what`
// must not be empty, since an empty holder means unheld, and must differ between holders, or a
// clash reads as "comes twice in it". False means the claim did not take.
bool Holders::Claim(int sector, const std::string& what) {
  const int last = static_cast<int>(holder_.size()) - 1;
  if (sector < 1 || sector > last) {
    report_.problems.push_back(what + ": sector " + std::to_string(sector) +
                               " is outside the disk (1-" + std::to_string(last) + ")");
    return false;
  }
  std::string& holder = holder_.at(sector);
  if (!holder.empty()) {
    report_.problems.push_back(
        holder == what
            ? what + ": sector " + std::to_string(sector) + " comes twice in it"
            : what + ": sector " + std::to_string(sector) + " is held by " + holder + " too");
    return false;
  }
  holder = what;
  // A held sector marked free is a problem, but the claim stands and the result is still true.
  if (is_free_(sector)) {
    report_.problems.push_back(what + ": sector " + std::to_string(sector) +
                               " is marked free in the " + bitmap_name_);
  }
  return true;
}

void Holders::Unreached(std::string what) { unreached_.push_back(std::move(what)); }

// Call it after the last Claim and Unreached. `usable` keeps out sectors that are marked used
// without needing a holder.
void Holders::Finish(const std::function<bool(int)>& usable) {
  report_.held.clear();
  std::vector<int> unheld;
  for (int n = 1; n < static_cast<int>(holder_.size()); ++n) {
    if (!holder_.at(n).empty()) {
      report_.held.push_back(n);
    } else if (usable(n) && !is_free_(n)) {
      unheld.push_back(n);
    }
  }
  if (unheld.empty()) return;
  const std::string count = std::to_string(unheld.size());
  // One unreached part is enough: any unheld sector might belong to it, so none is reported as
  // leaked.
  if (!unreached_.empty()) {
    std::string past;
    for (size_t i = 0; i < unreached_.size(); ++i) {
      past += (i == 0 ? "" : i + 1 == unreached_.size() ? " and " : ", ") + unreached_[i];
    }
    report_.notes.push_back(count + (unheld.size() == 1 ? " sector" : " sectors") +
                            " marked used and held by nothing check could read: taken as the "
                            "sectors of " +
                            past +
                            ", not as leaked (check --fix leaves them): " + SectorList(unheld));
    report_.unreached = std::move(unheld);
    return;
  }
  report_.notes.push_back(count + " leaked " + (unheld.size() == 1 ? "sector" : "sectors") +
                          " (marked used, held by nothing; harmless): " + SectorList(unheld));
  report_.leaked = std::move(unheld);
}

// Takes a copy so that it can sort. 7, 4, 5, 6, 9 gives "4-7, 9"; a sector given twice is listed
// twice.
std::string SectorList(std::vector<int> sectors) {
  std::sort(sectors.begin(), sectors.end());
  std::string text;
  for (size_t i = 0; i < sectors.size();) {
    size_t j = i;
    while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sectors[i]);
    if (j > i) text += "-" + std::to_string(sectors[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace varnok::dosfs
