// What the verbs of both file systems share: the sectors of one operation (each read once and
// kept), the sector writes of a change planned in a safe order and carried out, and the record
// of which structure holds each sector that the checks keep.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/little_endian.h"

namespace varnok::dosfs {

// A double-density disk's sector count, for what still assumes one.
inline constexpr int kSectors = atari::kSectors;
// The most bytes a sector holds (a Sector's size).
inline constexpr int kSectorBytes = atari::kSectorBytes;

// "1Fh": a byte or status as messages show it.
std::string Hex(uint32_t value);

// A bitmap of both DOSes: sector n is byte `offset` + n / 8 of its sector, mask 80h >> n % 8;
// a set bit means free.
bool BitFree(const Sector& s, int offset, int n);
void SetBit(Sector& s, int offset, int n, bool free);

// The sectors of one operation on a store.
struct Session {
  Session(SectorStore& s, const Hooks& h);
  SectorStore& store;
  const Hooks& hooks;
  const atari::DiskGeometry geometry;        // the store's
  std::vector<std::optional<Sector>> cache;  // by sector number, [0] unused
  std::vector<int> failed;                   // the status of a sector whose read failed
  // The first read that failed, or the stop; kNone while every read has worked.
  Outcome failure;
};
// The bytes sector `n` of the session's disk holds (128 for sectors 1-3).
int SectorBytes(const Session& session, int n);
// Whether sector `n` is on the session's disk.
bool OnDisk(const Session& session, int n);
// Sector `n`, read on first use; nullptr when its read failed (it is not tried again),
// after a stop (no more reads are made) and for a number outside the disk.
const Sector* Read(Session& session, int n);
bool Failed(const Session& session);
bool Stopped(const Session& session);
// Whether the read of sector `n` failed in this session.
bool Unreadable(const Session& session, int n);
// "sector 400 cannot be read (status 10h)" for a sector whose read failed.
std::string ReadProblem(const Session& session, int n);

// Sector `n` of a chain that `what` follows (`chain`: "its chain", "its map chain"), read;
// nullptr with `problem` set when `n` lies outside the disk, comes a second time (a loop) or
// cannot be read. `seen` holds the sectors met so far.
const Sector* ChainStep(Session& session, int n, std::vector<bool>& seen, const std::string& what,
                        const char* chain, std::string& problem);

// One write of a change.
struct PlannedWrite {
  PlannedWrite() = default;
  PlannedWrite(int n, const Sector& b, bool f = false, std::string fails = {})
      : sector(n), bytes(b), frees(f), if_it_fails(std::move(fails)) {}
  int sector = 0;
  Sector bytes{};
  bool frees = false;  // marks sectors of the old file or directory free (after the commit)
  // After the commit: what is left behind when this write fails ("the free count lags").
  std::string if_it_fails;
  // When `frees`: the sectors of Plan::freed it marks free, where the bitmap spans several
  // sectors; empty: all of them.
  std::vector<int> freeing;
};

// A change as the sector writes it takes, in the order they are made: first the writes that
// allocate (bitmap, VTOC, free count), then the new sectors no entry names yet, then the
// directory writes, one of which (`commit`) makes the change visible, then what frees the old.
struct Plan {
  std::vector<PlannedWrite> writes;
  // Writes before this index are given back by `undo` when one fails or a stop comes before
  // it: till then nothing the volume shows names a new sector.
  size_t undoable = 0;
  size_t commit = 0;
  std::vector<PlannedWrite> undo;  // the allocation structures as they were
  std::vector<int> allocated;      // the sectors the change takes
  std::vector<int> freed;          // the sectors it gives back after the commit
  std::string not_done;            // "FILE.EXT was not written"
  std::string done;                // "FILE.EXT is written"
};
// The plan's messages: "/FILE.EXT was not written", "/FILE.EXT is written" for verb "written".
void Describe(Plan& plan, const std::string& shown, const std::string& verb);
// The plan that frees leaked sectors: `bitmap`, the write that frees them, first; it alone can
// be given back (by `undo`, the bitmap as it was), so a stop comes only before it; then
// `after`, which only catch up with it (a free count).
Plan FreeingPlan(const std::vector<int>& sectors, const PlannedWrite& bitmap,
                 const PlannedWrite& undo, std::vector<PlannedWrite> after = {});
// The same for a bitmap of several sectors: `bitmap`, each sector that changes, in order, and
// `undo`, each as it was. A failure or a stop before the last of them gives every one back;
// a kill between them leaves some of the sectors freed and the rest leaked, as they were.
Plan FreeingPlan(const std::vector<int>& sectors, std::vector<PlannedWrite> bitmap,
                 std::vector<PlannedWrite> undo, std::vector<PlannedWrite> after = {});
// Carries out the plan; the cache follows every write that succeeded. `writes` counts the
// writes made.
Outcome Execute(Session& session, const Plan& plan, int& writes);

// An outcome that refuses a change before anything is written.
Outcome Refusal(Error error, std::string message);

// Which structure holds each sector, for the checks: a sector held twice, outside the disk or
// held but free in the bitmap is a problem.
class Holders {
 public:
  // For a disk of sectors 1 to `sectors`.
  Holders(CheckReport& report, int sectors, std::function<bool(int)> is_free,
          std::string bitmap_name);
  // False (with the problem reported) when the sector cannot be held by `what`; a sector that
  // is held but marked free is reported and still held.
  bool Claim(int sector, const std::string& what);
  bool Held(int sector) const { return !holder_.at(sector).empty(); }
  // A part of the volume past a sector that cannot be read ("file /A.DAT past its unreadable
  // sector 400"): the sectors it holds are not known, so no sector is taken as leaked.
  void Unreached(std::string what);
  // Every held sector into report.held; every used sector of `usable` held by nothing into
  // report.leaked, with one note; or, when a part was unreached, into report.unreached.
  void Finish(const std::function<bool(int)>& usable);

 private:
  CheckReport& report_;
  std::function<bool(int)> is_free_;
  std::string bitmap_name_;
  std::vector<std::string> holder_;  // by sector, [0] unused
  std::vector<std::string> unreached_;
};

// "sectors 4, 7-9 and 12": a list of sectors as messages show it.
std::string SectorList(std::vector<int> sectors);

}  // namespace varnok::dosfs
