// Runs of changes over one volume (a tree put in, a new volume filled): the volume is identified
// and checked once, every sector is read from the disk once, and the run can first be tried in
// memory, so that what will not fit is refused before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dosfs/dosfs.h"
#include "dosfs/session.h"

namespace varnok::dosfs {

// A store over another that reads each of its sectors once: a sector read or written is kept
// and given again without a transfer. Writes go through to the back (and are kept once they
// worked); a read that failed is tried again next time.
class ReadOnceStore : public SectorStore {
 public:
  explicit ReadOnceStore(SectorStore& back);
  atari::DiskGeometry geometry() const override { return back_.geometry(); }
  int Read(int sector, Sector& out) override;
  int Write(int sector, const Sector& data) override;
  int Sync() override { return back_.Sync(); }

 private:
  SectorStore& back_;
  std::vector<std::optional<Sector>> kept_;  // by sector number, [0] unused
};

// A store over another whose writes stay in memory: a run of changes tried without changing the
// back, which is only read. Its writes never fail.
class TrialStore : public SectorStore {
 public:
  explicit TrialStore(SectorStore& back);
  atari::DiskGeometry geometry() const override { return back_.geometry(); }
  int Read(int sector, Sector& out) override;
  int Write(int sector, const Sector& data) override;

 private:
  SectorStore& back_;
  std::vector<std::optional<Sector>> written_;
};

// Changes over one volume in one session: Open identifies and checks it once; each change after
// it finds the volume from the sectors the session holds (and writes), refusing what the single
// verbs (WriteFile, MakeDirectory) refuse, but the volume is not checked again: the run's own
// changes keep it sound, and a run stops at its first failure.
class TreeRun {
 public:
  // `hooks` must outlive the batch.
  TreeRun(SectorStore& store, const Hooks& hooks) : session_(store, hooks) {}
  // The volume identified, one varnok writes, and sound; else the refusal.
  Outcome Open();
  const Identity& volume() const { return id_; }
  Change Write(std::string_view path, std::span<const uint8_t> bytes, const WriteOptions& options);
  Change MakeDirectory(std::string_view path, const Stamp& stamp);
  // The directory `path` as it is now; its outcome says why not when it is none.
  Listing List(std::string_view path);

 private:
  Session session_;
  Identity id_;
};

// One step of a tree put into a volume, in the order made: a directory before what it holds.
struct TreeItem {
  std::string path;            // from the main directory: "/GAMES", "/GAMES/RIVER.XEX"
  bool directory = false;      // made, or gone into where it is there already
  std::vector<uint8_t> bytes;  // a file's
  std::string source;          // where it comes from, as messages name it ("games/river.xex")
};

// What PutTree did.
struct TreeResult {
  Outcome outcome;       // of the step that failed, or the refusal of the volume; ok when all went
  size_t done = 0;       // steps done, in order; the failed one is items[done]
  int files = 0;         // files written
  int directories = 0;   // directories made
  int64_t bytes = 0;     // bytes of the files written
  int sectors = 0;       // sectors the files and directories written took
  int writes = 0;        // sector writes made
  int free_sectors = 0;  // free sectors afterwards
};
// Puts the items into the volume in order, each as WriteFile or MakeDirectory would (a directory
// that is there already is gone into). `stop`, asked between the steps, ends the run there
// (kStopped). It stops at the first step that fails: the steps before it stay whole, and that
// one is as its verb leaves it (not written, the volume sound).
TreeResult PutTree(SectorStore& store, std::span<const TreeItem> items, const WriteOptions& options,
                   const Stamp& stamp, const Hooks& hooks);

// The one line a stopped or failed PutTree leaves for the user: what was done and what was not,
// "3 of 5 files and 1 of 2 directories were put in; /SUB/B.DAT and the 2 steps after it were
// not".
std::string TreeStopText(std::span<const TreeItem> items, const TreeResult& result);

}  // namespace varnok::dosfs
