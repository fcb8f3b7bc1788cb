// PutTree over every kind with subdirectories: the tree read back whole with names at the 8+3
// edges, a trial that leaves the disk alone, a stop between the steps, and a crash at every
// write, with the writes since the last sync lost or landed out of order: the volume stays
// sound and every file is whole or absent.
#include "dosfs/trees.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dosfs/test_volumes.h"
#include "testing/files.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;

std::vector<TreeItem> EdgeTree() {
  std::vector<TreeItem> items;
  const auto dir = [&](const std::string& path) { items.push_back({path, true, {}, path}); };
  const auto file = [&](const std::string& path, size_t n) {
    items.push_back({path, false, RandomBytes(n, static_cast<unsigned>(items.size() + 1)), path});
  };
  file("/ABCDEFGH.XYZ", 1000);
  file("/A.B", 1);
  file("/NOEXT", 0);
  dir("/EIGHTCHR");
  file("/EIGHTCHR/X_Y.Z12", 3000);
  dir("/EIGHTCHR/DEEP");
  file("/EIGHTCHR/DEEP/Q", 513);
  file("/EIGHTCHR/LAST.DAT", 700);
  return items;
}

class TreesTest : public ::testing::TestWithParam<FsKind> {};

TEST_P(TreesTest, TheTreeReadsBackWhole) {
  AtariDisk disk = BlankDisk(GetParam());
  MemoryStore store(disk);
  const std::vector<TreeItem> items = EdgeTree();
  const TreeResult r = PutTree(store, items, {}, {}, {});
  ASSERT_TRUE(r.outcome.ok()) << r.outcome.message;
  EXPECT_EQ(r.done, items.size());
  EXPECT_EQ(r.files, 6);
  EXPECT_EQ(r.directories, 2);
  EXPECT_TRUE(Sound(disk));
  for (const TreeItem& item : items) {
    if (item.directory) continue;
    bool found = false;
    EXPECT_EQ(FileOn(disk, item.path, &found), item.bytes) << item.path;
    EXPECT_TRUE(found) << item.path;
  }
  // A directory that is there already is gone into, not made again.
  std::vector<TreeItem> more = {{"/EIGHTCHR", true, {}, ""},
                                {"/EIGHTCHR/NEW.DAT", false, RandomBytes(10, 9), ""}};
  const TreeResult again = PutTree(store, more, {}, {}, {});
  ASSERT_TRUE(again.outcome.ok()) << again.outcome.message;
  EXPECT_EQ(again.directories, 0);
  EXPECT_EQ(FileOn(disk, "/EIGHTCHR/NEW.DAT"), more[1].bytes);
}

TEST_P(TreesTest, ATrialLeavesTheDiskAsItWas) {
  AtariDisk disk = BlankDisk(GetParam());
  const AtariDisk before = disk;
  MemoryStore store(disk);
  ReadOnceStore once(store);
  TrialStore trial(once);
  const TreeResult tried = PutTree(trial, EdgeTree(), {}, {}, {});
  ASSERT_TRUE(tried.outcome.ok()) << tried.outcome.message;
  EXPECT_GT(tried.writes, 0);
  EXPECT_EQ(disk.sectors, before.sectors);
  // What does not fit is found by the trial, the disk still untouched.
  std::vector<TreeItem> big = {{"/BIG.DAT", false, RandomBytes(200000, 3), ""}};
  TrialStore second(once);
  EXPECT_EQ(PutTree(second, big, {}, {}, {}).outcome.error, Error::kNoRoom);
  EXPECT_EQ(disk.sectors, before.sectors);
}

TEST_P(TreesTest, AStopBetweenTheStepsSaysWhatWasPutIn) {
  AtariDisk disk = BlankDisk(GetParam());
  MemoryStore store(disk);
  const std::vector<TreeItem> items = EdgeTree();
  // Asked to stop once the fourth step is planned: that step is given back, the three before
  // it stay.
  Hooks hooks;
  size_t steps = 0;
  hooks.planned = [&](int) { ++steps; };
  hooks.stop = [&] { return steps >= 4; };
  const TreeResult r = PutTree(store, items, {}, {}, hooks);
  EXPECT_EQ(r.outcome.error, Error::kStopped);
  EXPECT_EQ(r.done, 3u);
  EXPECT_EQ(TreeStopText(items, r),
            "3 of 6 files and 0 of 2 directories were put in; /EIGHTCHR and the 4 after it were "
            "not");
  EXPECT_TRUE(Sound(disk));
  EXPECT_EQ(FileOn(disk, "/A.B"), items[1].bytes);
  MemoryStore after(disk);
  EXPECT_EQ(List(after, "/EIGHTCHR").outcome.error, Error::kNotFound);
}

// A disk in memory that keeps what a crash after write `crash_at` would leave when the writes
// since the last Sync are lost (`lost_since_sync`), or when of them only the last one landed.
class CrashingStore : public SectorStore {
 public:
  CrashingStore(AtariDisk& disk, int crash_at, bool only_last_lands)
      : live_(disk), durable_(disk), crash_at_(crash_at), only_last_lands_(only_last_lands) {}
  atari::DiskGeometry geometry() const override { return live_.geometry; }
  int Read(int sector, Sector& out) override {
    out = At(live_, sector);
    return 0;
  }
  int Write(int sector, const Sector& data) override {
    At(live_, sector) = data;
    if (writes_++ == crash_at_) {
      crashed_ = durable_;
      if (only_last_lands_) At(*crashed_, sector) = data;
    }
    return 0;
  }
  int Sync() override {
    durable_ = live_;
    return 0;
  }
  // The disk as the crash left it, or the whole run's when it came after the last write.
  AtariDisk After() const { return crashed_ ? *crashed_ : live_; }
  int writes() const { return writes_; }

 private:
  AtariDisk live_, durable_;
  std::optional<AtariDisk> crashed_;
  int crash_at_;
  bool only_last_lands_;
  int writes_ = 0;
};

TEST_P(TreesTest, ACrashAtAnyWriteLeavesEveryFileWholeOrAbsent) {
  const AtariDisk blank = BlankDisk(GetParam());
  const std::vector<TreeItem> items = EdgeTree();
  AtariDisk counting = blank;
  CrashingStore whole(counting, -1, false);
  ASSERT_TRUE(PutTree(whole, items, {}, {}, {}).outcome.ok());
  for (const bool only_last_lands : {false, true}) {
    for (int k = 0; k < whole.writes(); ++k) {
      AtariDisk disk = blank;
      CrashingStore store(disk, k, only_last_lands);
      ASSERT_TRUE(PutTree(store, items, {}, {}, {}).outcome.ok());
      AtariDisk after = store.After();
      const std::string at = "crash at write " + std::to_string(k) +
                             (only_last_lands ? ", only it landed" : ", all since the sync lost");
      EXPECT_TRUE(Sound(after, /*leaks_allowed=*/true)) << at;
      for (const TreeItem& item : items) {
        if (item.directory) continue;
        bool found = false;
        const Bytes got = FileOn(after, item.path, &found);
        if (found) {
          EXPECT_EQ(got, item.bytes) << at << ": " << item.path;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TreesTest, ::testing::Values(FsKind::kMyDos, FsKind::kSpartaDos),
                         [](const auto& kind) {
                           return std::string(kind.param == FsKind::kMyDos ? "MyDos" : "Sparta");
                         });

}  // namespace
}  // namespace varnok::dosfs
