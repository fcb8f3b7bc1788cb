// put, get and dir of the DOS-file commands on every geometry, as the commands reach each disk:
// a double-density .atr through the BIOS disk module, the others through their medium. Each
// disk is an .atr image file (every sector write synced before it reports success) in
// VARNOK_BENCH_DIR (default: the system's temporary directory), with a blank volume of the
// kind. Beside the time, the counter `per_sector` is the wall time of one sector transfer
// (read or write) of the case; the double-density rows are the yardstick of the others.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "disk/atari_mode.h"
#include "disk/program.h"
#include "dosfs/disk_back.h"
#include "dosfs/dosfs.h"
#include "runtime/command.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/scripted_console.h"

namespace {

using varnok::dosfs::FsKind;

// Small enough for every geometry's volume (a single-density disk holds about 88 kB).
constexpr std::size_t kFileBytes = 40 * 1024;
// Files in the directory dir lists.
constexpr int kListedFiles = 16;

std::string ScratchDir() {
  const char* base = std::getenv("VARNOK_BENCH_DIR");
  std::string pattern =
      (base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
      "/varnok-geometry-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::vector<uint8_t> FileBytes() {
  std::vector<uint8_t> bytes(kFileBytes);
  std::mt19937 random(40);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A volume of `kind` on an .atr of geometry `g` in drive A:, holding `files` small files.
struct Disk {
  Disk(FsKind kind, atari::DiskGeometry g, int files) : dir(ScratchDir()) {
    varnok::dosfs::AtariDisk blank(g);
    varnok::dosfs::MemoryStore memory(blank);
    ok = varnok::dosfs::WriteBlankVolume(memory, kind).ok();
    for (int i = 0; ok && i < files; ++i) {
      const std::vector<uint8_t> small(300, static_cast<uint8_t>(i));
      ok = varnok::dosfs::WriteFile(memory, "F" + std::to_string(i) + ".DAT", small).outcome.ok();
    }
    const std::vector<uint8_t> image = varnok::dosfs::ImageFromDisk(blank, true);
    std::ofstream(dir + "/disk.atr", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    bios.AddDrive(0, 1, disk::OpenImageMedium(dir + "/disk.atr"));
    varnok::InstallErrorTrap(p);
    varnok::BeginPass(p);
    varnok::EnterMenuState(p, 0, 1);
    varnok::AtariModeOff(p, 0, 1);
    store = varnok::dosfs::DriveStore(p);
    hooks.transfer_done = [this](int, bool, int) { ++transfers; };
  }
  ~Disk() {
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir;
  bool ok = false;
  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  disk::EmulatedBios bios;
  varnok::Program p{rt, bios};
  std::unique_ptr<varnok::dosfs::SectorStore> store;
  varnok::dosfs::Hooks hooks;
  int64_t transfers = 0;
};

void Report(benchmark::State& state, const Disk& d) {
  if (!d.ok) state.SkipWithError("the volume could not be made or the operation failed");
  // The wall time of one transfer (shown with its unit prefix: "65.2u" is 65.2 microseconds).
  state.counters["per_sector"] = benchmark::Counter(
      double(d.transfers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["sectors"] = double(d.transfers) / double(state.iterations());
}

void BM_Put(benchmark::State& state, FsKind kind, atari::DiskGeometry g) {
  Disk d(kind, g, 0);
  const std::vector<uint8_t> bytes = FileBytes();
  varnok::dosfs::WriteOptions replace;
  replace.replace = true;
  for (auto _ : state) {
    d.ok =
        d.ok && varnok::dosfs::WriteFile(*d.store, "K40.BIN", bytes, replace, d.hooks).outcome.ok();
  }
  Report(state, d);
}

void BM_Get(benchmark::State& state, FsKind kind, atari::DiskGeometry g) {
  Disk d(kind, g, 0);
  const std::vector<uint8_t> bytes = FileBytes();
  d.ok = d.ok && varnok::dosfs::WriteFile(*d.store, "K40.BIN", bytes).outcome.ok();
  for (auto _ : state) {
    d.ok = d.ok && varnok::dosfs::ReadFile(*d.store, "K40.BIN", d.hooks).bytes == bytes;
  }
  Report(state, d);
}

void BM_Dir(benchmark::State& state, FsKind kind, atari::DiskGeometry g) {
  Disk d(kind, g, kListedFiles);
  for (auto _ : state) {
    const varnok::dosfs::Listing l = varnok::dosfs::List(*d.store, "/", d.hooks);
    d.ok = d.ok && l.outcome.ok() && l.entries.size() == size_t{kListedFiles};
  }
  Report(state, d);
}

constexpr atari::DiskGeometry kHardDisk = {16384, 256};

// Every verb on every geometry its kind has.
void RegisterAll() {
  struct Row {
    const char* name;
    FsKind kind;
    atari::DiskGeometry geometry;
  };
  const Row rows[] = {
      {"MyDOS/dd", FsKind::kMyDos, atari::kDoubleDensity},
      {"MyDOS/sd", FsKind::kMyDos, atari::kSingleDensity},
      {"MyDOS/ed", FsKind::kMyDos, atari::kEnhancedDensity},
      {"MyDOS/dsdd", FsKind::kMyDos, atari::kDoubleSidedDensity},
      {"MyDOS/hd16384", FsKind::kMyDos, kHardDisk},
      {"DOS2/sd", FsKind::kAtariDos2, atari::kSingleDensity},
      {"DOS25/ed", FsKind::kAtariDos25, atari::kEnhancedDensity},
      {"SpartaDOS/dd", FsKind::kSpartaDos, atari::kDoubleDensity},
      {"SpartaDOS/sd", FsKind::kSpartaDos, atari::kSingleDensity},
      {"SpartaDOS/ed", FsKind::kSpartaDos, atari::kEnhancedDensity},
      {"SpartaDOS/dsdd", FsKind::kSpartaDos, atari::kDoubleSidedDensity},
      {"SpartaDOS/hd16384", FsKind::kSpartaDos, kHardDisk},
  };
  using Verb = void (*)(benchmark::State&, FsKind, atari::DiskGeometry);
  const std::pair<const char*, Verb> verbs[] = {{"Put", BM_Put}, {"Get", BM_Get}, {"Dir", BM_Dir}};
  for (const Row& r : rows) {
    for (const auto& [verb, run] : verbs) {
      benchmark::RegisterBenchmark((std::string(verb) + "/" + r.name).c_str(), run, r.kind,
                                   r.geometry)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
