// A memory disk whose writes fail, for the tests of changes cut short.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dosfs/dosfs.h"

namespace varnok::dosfs {

// A memory disk whose writes fail from the `fail_at`th on (0 = the first).
class FailingStore : public SectorStore {
 public:
  enum class Mode {
    kKill,         // that write and every later one never reach the disk
    kOnce,         // that write does not reach the disk; later ones do
    kLandsAnyway,  // that write reaches the disk but is reported failed
  };
  FailingStore(AtariDisk& disk, int fail_at, Mode mode, int status = 0x10)
      : memory_(disk), fail_at_(fail_at), mode_(mode), status_(status) {}
  atari::DiskGeometry geometry() const override { return memory_.geometry(); }
  int Read(int sector, Sector& out) override { return memory_.Read(sector, out); }
  int Write(int sector, const Sector& data) override {
    const int k = writes_++;
    if (k < fail_at_ || (k > fail_at_ && mode_ != Mode::kKill)) return memory_.Write(sector, data);
    if (mode_ == Mode::kLandsAnyway) memory_.Write(sector, data);
    return status_;
  }

 private:
  MemoryStore memory_;
  int fail_at_;
  Mode mode_;
  int status_;
  int writes_ = 0;
};

inline const char* ModeName(FailingStore::Mode m) {
  switch (m) {
    case FailingStore::Mode::kKill:
      return "killed";
    case FailingStore::Mode::kOnce:
      return "failed once";
    case FailingStore::Mode::kLandsAnyway:
      return "landed but failed";
  }
  return "";
}

// Calls `each` for every write of a change of `writes` writes and every way a write fails: with
// a copy of `base` and a store over it whose write k fails so, under a trace naming `name`, k
// and the way.
inline void ForEveryFailedWrite(
    const AtariDisk& base, int writes, const std::string& name,
    const std::function<void(AtariDisk& disk, SectorStore& store, FailingStore::Mode mode)>& each) {
  for (const auto mode :
       {FailingStore::Mode::kKill, FailingStore::Mode::kOnce, FailingStore::Mode::kLandsAnyway}) {
    for (int k = 0; k < writes; ++k) {
      SCOPED_TRACE(name + ", write " + std::to_string(k) + " of " + std::to_string(writes) + " " +
                   ModeName(mode));
      AtariDisk disk = base;
      FailingStore failing(disk, k, mode);
      each(disk, failing, mode);
    }
  }
}

}  // namespace varnok::dosfs
