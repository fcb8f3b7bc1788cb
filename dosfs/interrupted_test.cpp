// Changes cut short: a sector write that fails (nothing lands, or it lands but is reported
// failed, as a failed verify leaves it), a kill after any number of writes, a stop, a
// write-protected disk. Each time the volume is sound, at worst with leaked sectors that the
// outcome names, no other file changed, and the one being changed is either as it was or
// whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "dosfs/failing_store.h"
#include "dosfs/test_volumes.h"

namespace varnok::dosfs {
namespace {

using testing_support::RandomBytes;

// A volume with SUB, SUB/EMPTY, SUB/F1 and `main_files` more files F0, F2, F3, ... in the
// main directory: with 9 the SpartaDOS main directory's 10 records fill 253 bytes, so that the
// next record runs into a new sector; with 10, record 10 (F10) straddles the first two sectors.
struct Base {
  AtariDisk disk;
  std::vector<std::pair<std::string, Bytes>> files;
};

// A kind on a geometry; `data_search` (when not 0) moves SpartaDOS's search start so that the
// files land across a boundary of its bitmap sectors (and the search wraps round to the start).
struct Medium {
  FsKind kind;
  atari::DiskGeometry geometry;
  int data_search = 0;
  const char* name;
};

Base MakeBase(const Medium& m, int main_files) {
  Base b{BlankDisk(m.kind, m.geometry), {}};
  if (m.data_search != 0) Put16(At(b.disk, 1), 18, m.data_search);
  MemoryStore store(b.disk);
  EXPECT_TRUE(MakeDirectory(store, "SUB").outcome.ok());
  const int count = main_files + 1;
  for (int i = 0; i < count; ++i) {
    const std::string path = (i == 1 ? "SUB/F" : "F") + std::to_string(i);
    b.files.push_back({path, RandomBytes(200 + 700 * i, 10 + i)});
    EXPECT_TRUE(WriteFile(store, path, b.files.back().second).outcome.ok()) << path;
  }
  EXPECT_TRUE(MakeDirectory(store, "SUB/EMPTY").outcome.ok());
  return b;
}

// What the path holds: nothing, a directory, or a file's bytes.
struct State {
  bool exists = false;
  bool directory = false;
  Bytes bytes;
  bool operator==(const State&) const = default;
};

State StateOf(AtariDisk& disk, const std::string& path) {
  MemoryStore store(disk);
  const FileRead f = ReadFile(store, path);
  if (f.outcome.ok()) return {true, false, f.bytes};
  if (f.outcome.error == Error::kIsADirectory) return {true, true, {}};
  return {};
}

struct Scenario {
  const char* name;
  int main_files;
  std::string target;
  std::function<Change(SectorStore&, const Hooks&)> run;
  std::function<State()> after;  // the target once the change is done
};

std::vector<Scenario> Scenarios() {
  const Bytes small = RandomBytes(100, 1), large = RandomBytes(130 * 256 + 5, 2);
  WriteOptions replace;
  replace.replace = true;
  auto put = [](std::string path, Bytes bytes, WriteOptions options = {}) {
    return [path, bytes, options](SectorStore& s, const Hooks& h) {
      return WriteFile(s, path, bytes, options, h);
    };
  };
  auto file = [](Bytes bytes) { return [bytes] { return State{true, false, bytes}; }; };
  return {
      {"put a small file", 2, "NEW.DAT", put("NEW.DAT", small), file(small)},
      {"put a file of two maps", 2, "SUB/NEW.DAT", put("SUB/NEW.DAT", large), file(large)},
      {"put into a full first directory sector", 9, "NEW.DAT", put("NEW.DAT", small), file(small)},
      {"replace", 2, "F2", put("F2", large, replace), file(large)},
      {"replace the record that straddles two sectors", 10, "F10", put("F10", small, replace),
       file(small)},
      {"delete a file", 2, "F0", [](SectorStore& s, const Hooks& h) { return Delete(s, "F0", h); },
       [] { return State{}; }},
      {"delete an empty directory", 2, "SUB/EMPTY",
       [](SectorStore& s, const Hooks& h) { return Delete(s, "SUB/EMPTY", h); },
       [] { return State{}; }},
      {"make a directory", 2, "SUB/NEWDIR",
       [](SectorStore& s, const Hooks& h) { return MakeDirectory(s, "SUB/NEWDIR", {}, h); },
       [] {
         return State{true, true, {}};
       }},
  };
}

class Interrupted : public ::testing::TestWithParam<Medium> {};

// The first data sector of the SpartaDOS main directory, which holds its length.
int MainDirectoryData(const AtariDisk& disk) {
  return static_cast<int>(Get16(At(disk, static_cast<int>(Get16(At(disk, 1), 9))), 4));
}

TEST_P(Interrupted, EveryWriteThatFailsLeavesASoundVolume) {
  for (const Scenario& sc : Scenarios()) {
    const Base base = MakeBase(GetParam(), sc.main_files);
    AtariDisk clean = base.disk;
    const State before = StateOf(clean, sc.target);
    MemoryStore clean_store(clean);
    const Change whole = sc.run(clean_store, {});
    ASSERT_TRUE(whole.outcome.ok()) << sc.name << ": " << whole.outcome.message;
    ASSERT_EQ(StateOf(clean, sc.target), sc.after()) << sc.name;
    ASSERT_TRUE(Sound(clean)) << sc.name;
    ASSERT_GT(whole.writes, 0) << sc.name;
    if (GetParam().kind == FsKind::kSpartaDos && sc.main_files >= 9) {
      // The cases are what they say: the directory grows into a new sector (the second, or on
      // 128-byte sectors the third), or the straddling record is replaced by a new one at the end.
      const uint32_t length_before = Get24(At(base.disk, MainDirectoryData(base.disk)), 3);
      const uint32_t length_after = Get24(At(clean, MainDirectoryData(clean)), 3);
      if (sc.main_files == 9) {
        EXPECT_TRUE(length_before <= 256 && length_after > 256) << length_before;
      } else {
        EXPECT_EQ(length_after, length_before + 23);
      }
    }

    ForEveryFailedWrite(
        base.disk, whole.writes, sc.name,
        [&](AtariDisk& disk, SectorStore& failing, FailingStore::Mode mode) {
          const Change ch = sc.run(failing, {});
          EXPECT_EQ(ch.outcome.error, Error::kWriteFailed) << ch.outcome.message;
          EXPECT_NE(ch.outcome.message.find("write failed"), std::string::npos)
              << ch.outcome.message;
          EXPECT_TRUE(Sound(disk, true));
          const State now = StateOf(disk, sc.target);
          EXPECT_TRUE(now == before || now == sc.after()) << "the target is neither old nor new";
          if (ch.outcome.done) {
            EXPECT_EQ(now, sc.after());
          }
          if (!ch.outcome.done && mode != FailingStore::Mode::kLandsAnyway) {
            EXPECT_EQ(now, before);
          }
          for (const auto& [path, bytes] : base.files) {
            if (path != sc.target) {
              EXPECT_EQ(FileOn(disk, path), bytes) << path;
            }
          }
          // Every sector left leaked is one the outcome names.
          MemoryStore store(disk);
          for (int n : Check(store).leaked) {
            EXPECT_NE(std::find(ch.outcome.leaked.begin(), ch.outcome.leaked.end(), n),
                      ch.outcome.leaked.end())
                << "sector " << n << " leaked unreported: " << ch.outcome.message;
          }
        });
  }
}

TEST_P(Interrupted, AStopGivesBackWhatWasTaken) {
  for (const Scenario& sc : Scenarios()) {
    const Base base = MakeBase(GetParam(), sc.main_files);
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::string(sc.name) + ", stop before write " + std::to_string(k));
      AtariDisk disk = base.disk;
      const State before = StateOf(disk, sc.target);
      MemoryStore memory(disk);
      int writes = 0;
      Hooks hooks;
      hooks.transfer_done = [&writes](int, bool write, int) { writes += write; };
      hooks.stop = [&writes, k] { return writes >= k; };
      const Change ch = sc.run(memory, hooks);
      if (ch.outcome.error != Error::kStopped) {
        // Past the last write that can be given back, the change completes.
        EXPECT_TRUE(ch.outcome.ok()) << ch.outcome.message;
        EXPECT_EQ(StateOf(disk, sc.target), sc.after());
        EXPECT_GT(k, 0);
        break;
      }
      EXPECT_TRUE(Sound(disk));
      EXPECT_EQ(StateOf(disk, sc.target), before);
      EXPECT_TRUE(ch.outcome.leaked.empty());
      // What stays, which a front gives on its own; a stop among the writes (after the reads)
      // ends its message with it.
      const std::string& stays = ch.outcome.what_stays;
      EXPECT_FALSE(stays.empty()) << ch.outcome.message;
      EXPECT_EQ(ch.outcome.message.rfind("stopped", 0), 0u) << ch.outcome.message;
      if (k > 0) {
        EXPECT_TRUE(ch.outcome.message.ends_with(stays)) << ch.outcome.message;
      }
      if (k == 0) {
        EXPECT_EQ(disk.sectors, base.disk.sectors);
      }
      ASSERT_LT(k, 1000);
    }
  }
}

TEST_P(Interrupted, AWriteProtectedDiskIsLeftAsItWas) {
  for (const Scenario& sc : Scenarios()) {
    const Base base = MakeBase(GetParam(), sc.main_files);
    AtariDisk disk = base.disk;
    FailingStore protected_disk(disk, 0, FailingStore::Mode::kKill, 0x03);
    const Change ch = sc.run(protected_disk, {});
    EXPECT_EQ(ch.outcome.error, Error::kWriteProtected) << sc.name << ": " << ch.outcome.message;
    EXPECT_NE(ch.outcome.message.find("write-protected"), std::string::npos);
    EXPECT_FALSE(ch.outcome.disk_changed);
    EXPECT_EQ(disk.sectors, base.disk.sectors) << sc.name;
  }
}

// A volume with leaked sectors: F2's sectors stay marked used with its entry gone, as a delete
// killed between its two writes leaves them.
struct Leaky {
  Base base;
  std::vector<int> leaked;
};

Leaky MakeLeaky(const Medium& m) {
  Leaky l{MakeBase(m, 2), {}};
  // A delete whose freeing never lands.
  AtariDisk probe = l.base.disk;
  MemoryStore probe_store(probe);
  const int writes = Delete(probe_store, "F2").writes;
  FailingStore killed(l.base.disk, 1, FailingStore::Mode::kKill);
  const Change ch = Delete(killed, "F2");
  EXPECT_GE(writes, 2);
  EXPECT_TRUE(ch.outcome.done) << ch.outcome.message;
  l.leaked = ch.outcome.leaked;
  EXPECT_FALSE(l.leaked.empty());
  std::erase_if(l.base.files, [](const auto& file) { return file.first == "F2"; });
  return l;
}

// The fix cut short at each of its writes, every way: the volume stays sound, no file changes,
// and what stays leaked is some of what was, all of it named by the outcome. Where F2 lies in
// two bitmap sectors, the fix writes both before the free count.
TEST_P(Interrupted, AFixCutShortLeavesASoundVolume) {
  const Leaky leaky = MakeLeaky(GetParam());
  AtariDisk clean = leaky.base.disk;
  MemoryStore clean_store(clean);
  const Repair whole = FreeLeaked(clean_store);
  ASSERT_TRUE(whole.outcome.ok()) << whole.outcome.message;
  ASSERT_EQ(whole.freed, leaky.leaked);
  // SpartaDOS: each bitmap sector that holds a leaked sector, then sector 1.
  std::vector<int> bitmap_sectors;
  for (int n : leaky.leaked) {
    const int holder = 4 + n / (8 * GetParam().geometry.sector_bytes);
    if (std::find(bitmap_sectors.begin(), bitmap_sectors.end(), holder) == bitmap_sectors.end()) {
      bitmap_sectors.push_back(holder);
    }
  }
  ASSERT_EQ(whole.writes, GetParam().kind == FsKind::kSpartaDos
                              ? static_cast<int>(bitmap_sectors.size()) + 1
                              : 1);
  if (GetParam().data_search != 0) {
    ASSERT_EQ(bitmap_sectors.size(), 2u);
  }
  for (const auto mode :
       {FailingStore::Mode::kKill, FailingStore::Mode::kOnce, FailingStore::Mode::kLandsAnyway}) {
    for (int k = 0; k < whole.writes; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + " " + ModeName(mode));
      AtariDisk disk = leaky.base.disk;
      FailingStore failing(disk, k, mode);
      const Repair fix = FreeLeaked(failing);
      EXPECT_EQ(fix.outcome.error, Error::kWriteFailed) << fix.outcome.message;
      EXPECT_NE(fix.outcome.message.find("write failed"), std::string::npos);
      EXPECT_TRUE(Sound(disk, true));
      for (const auto& [path, bytes] : leaky.base.files) {
        EXPECT_EQ(FileOn(disk, path), bytes) << path;
      }
      // Freed all, or none, but where a kill comes between two bitmap sectors: then those of
      // the first are free and the rest stay leaked, all named by the outcome.
      MemoryStore store(disk);
      const CheckReport after = Check(store);
      if (fix.outcome.done) {
        EXPECT_TRUE(after.leaked.empty());
        EXPECT_EQ(fix.freed, leaky.leaked);
        EXPECT_NE(fix.outcome.message.find("are freed, but the free count on sector 1 lags"),
                  std::string::npos)
            << fix.outcome.message;
      } else if (mode == FailingStore::Mode::kKill && k > 0) {
        EXPECT_FALSE(after.leaked.empty());
        EXPECT_LT(after.leaked.size(), leaky.leaked.size());
        for (int n : after.leaked) {
          EXPECT_NE(std::find(fix.outcome.leaked.begin(), fix.outcome.leaked.end(), n),
                    fix.outcome.leaked.end())
              << n;
        }
        EXPECT_TRUE(fix.freed.empty());
      } else {
        EXPECT_EQ(after.leaked, leaky.leaked);
        EXPECT_TRUE(fix.freed.empty());
      }
    }
  }

  // A stop before the first write: nothing changes.
  AtariDisk stopped = leaky.base.disk;
  MemoryStore stopped_store(stopped);
  int reads = 0;
  Hooks hooks;
  hooks.transfer_done = [&reads](int, bool write, int) { reads += !write; };
  // Every read the fix makes, then the stop.
  AtariDisk probe = leaky.base.disk;
  MemoryStore probe_store(probe);
  Hooks count;
  int all_reads = 0;
  count.transfer_done = [&all_reads](int, bool write, int) { all_reads += !write; };
  FreeLeaked(probe_store, count);
  hooks.stop = [&reads, all_reads] { return reads >= all_reads; };
  const Repair fix = FreeLeaked(stopped_store, hooks);
  EXPECT_EQ(fix.outcome.error, Error::kStopped) << fix.outcome.message;
  EXPECT_EQ(fix.outcome.what_stays,
            "the " + std::to_string(leaky.leaked.size()) +
                " leaked sectors were not freed, and nothing on the disk changed");
  EXPECT_EQ(fix.writes, 0);
  EXPECT_EQ(stopped.sectors, leaky.base.disk.sectors);

  // A write-protected disk: nothing changes, and the message says why.
  AtariDisk disk = leaky.base.disk;
  FailingStore protected_disk(disk, 0, FailingStore::Mode::kKill, 0x03);
  const Repair refused = FreeLeaked(protected_disk);
  EXPECT_EQ(refused.outcome.error, Error::kWriteProtected);
  EXPECT_EQ(refused.outcome.message,
            "the disk is write-protected (status 03h): the " + std::to_string(leaky.leaked.size()) +
                " leaked sectors were not freed, and nothing on the disk changed");
  EXPECT_EQ(disk.sectors, leaky.base.disk.sectors);
}

const Medium kMedia[] = {
    {FsKind::kMyDos, atari::kDoubleDensity, 0, "MyDos"},
    {FsKind::kSpartaDos, atari::kDoubleDensity, 0, "Sparta"},
    {FsKind::kSpartaDos, atari::kSingleDensity, 0, "SpartaSd"},
    // F0 at 1020-1021, SUB/F1 1022-1030 across 1024, F2 1031-1039 and round to 10-14.
    {FsKind::kSpartaDos, atari::kEnhancedDensity, 1020, "SpartaEdAcrossBitmapSectors"},
    {FsKind::kSpartaDos, atari::kDoubleSidedDensity, 0, "SpartaDsdd"},
    // F2 at 2047-2054, across 2048.
    {FsKind::kSpartaDos, {2100, 256}, 2040, "SpartaHdAcrossBitmapSectors"},
};

INSTANTIATE_TEST_SUITE_P(BothFileSystems, Interrupted, ::testing::ValuesIn(kMedia),
                         [](const ::testing::TestParamInfo<Medium>& m) {
                           return std::string(m.param.name);
                         });

}  // namespace
}  // namespace varnok::dosfs
