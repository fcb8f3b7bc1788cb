// Menu letters D and C on the largest file (175000 bytes) and the default medium: an .atr image
// whose every sector write is synced with fdatasync before the BIOS reports success. The image
// and the PC files live in VARNOK_BENCH_DIR (default: the system's temporary directory), so the
// figure is that of the file system under it. Beside them, in the same run, 100 kB put into and
// got from a MyDOS and a SpartaDOS volume (dosfs, through the BIOS disk module) against the data
// disk's write and read of the same bytes: one synced write per sector either way.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bios/atari_geometry.h"
#include "bios/emulated_bios.h"
#include "bios/image_medium.h"
#include "crc16/crc_table.h"
#include "disk/atari_mode.h"
#include "dosfs/disk_back.h"
#include "runtime/command.h"
#include "runtime/file_channel.h"
#include "runtime/runtime.h"
#include "shell/error_trap.h"
#include "testing/scripted_console.h"
#include "transfer/transfer.h"

namespace {

constexpr std::size_t kFileBytes = 175000;

std::string ScratchDir() {
  const char* base = std::getenv("VARNOK_BENCH_DIR");
  std::string pattern =
      (base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
      "/varnok-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// A fresh double-density .atr: the 16-byte header and the data part all zero bytes.
void MakeBlankAtr(const std::string& path) {
  const auto header = disk::NewAtrHeader();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  out.write(std::string(atari::kXfdBytes, '\0').data(), atari::kXfdBytes);
}

struct Bench {
  explicit Bench(const std::string& scratch) : dir(scratch) {
    MakeBlankAtr(dir + "/disk.atr");
    bios.AddDrive(0, 1, disk::OpenImageMedium(dir + "/disk.atr"));
    varnok::InstallErrorTrap(p);
    std::vector<char> bytes(kFileBytes);
    std::mt19937 random(175000);
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(dir + "/in.bin", std::ios::binary)
        .write(bytes.data(), std::streamsize(kFileBytes));
  }
  ~Bench() {
    rt::CloseAll(rt);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // What a pass of the main loop leaves for the menu, then the typed name and the summary's key.
  void BeginPass(const std::string& typed, int full_sectors = 0) {
    varnok::BeginPass(p);
    varnok::EnterMenuState(p, 0, 1);
    console.AddLine(typed);
    console.AddKey("x", full_sectors);  // after the write's polls for ESC
  }

  std::string dir;
  rt::ScriptedConsole console;
  rt::RecordingInterpreter interpreter;
  rt::Runtime rt{console, interpreter};
  disk::EmulatedBios bios;
  varnok::Program p{rt, bios};
};

void BM_WriteFileToAtari(benchmark::State& state) {
  Bench b(ScratchDir());
  for (auto _ : state) {
    b.BeginPass(b.dir + "/in.bin", kFileBytes / 256);
    varnok::WriteFileToAtari(b.p);
  }
  if (b.p.ErrorCount != 0) state.SkipWithError("the write reported disk errors");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_WriteFileToAtari)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFileFromAtari(benchmark::State& state) {
  Bench b(ScratchDir());
  b.BeginPass(b.dir + "/in.bin", kFileBytes / 256);
  varnok::WriteFileToAtari(b.p);
  for (auto _ : state) {
    b.BeginPass(b.dir + "/out.bin");
    varnok::ReadFileFromAtari(b.p);
  }
  rt::CloseAll(b.rt);
  if (b.p.ErrorCount != 0 || std::filesystem::file_size(b.dir + "/out.bin") != kFileBytes) {
    state.SkipWithError("the read did not bring the file back");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_ReadFileFromAtari)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t kDosFileBytes = 100 * 1024;

std::vector<uint8_t> DosFileBytes() {
  std::vector<uint8_t> bytes(kDosFileBytes);
  std::mt19937 random(100);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The data disk's write and read of the 100 kB, as the commands run them (no menu).
void BM_WriteDataDisk100k(benchmark::State& state) {
  Bench b(ScratchDir());
  const std::vector<uint8_t> bytes = DosFileBytes();
  std::ofstream(b.dir + "/k100.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  crc16::CrcTable table;
  crc16::BuildCrcTable(b.rt, table);
  for (auto _ : state) {
    b.BeginPass("");
    varnok::AtariModeOff(b.p, 0, 1);
    b.p.FileSpec = b.dir + "/k100.bin";
    const int64_t size = varnok::OpenFileToSend(b.p);
    varnok::WriteFileSectors(b.p, table, static_cast<int32_t>(size), {});
  }
  if (b.p.ErrorCount != 0) state.SkipWithError("the write reported disk errors");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDosFileBytes));
}
BENCHMARK(BM_WriteDataDisk100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadDataDisk100k(benchmark::State& state) {
  Bench b(ScratchDir());
  crc16::CrcTable table;
  crc16::BuildCrcTable(b.rt, table);
  int64_t got = 0;
  for (auto _ : state) {
    b.BeginPass("");
    varnok::AtariModeOff(b.p, 0, 1);
    got = 0;
    const varnok::ByteSink count = [&got](const uint8_t*, std::size_t n) {
      got += static_cast<int64_t>(n);
      return true;
    };
    varnok::ReadFileSectors(b.p, table, static_cast<int32_t>(kDosFileBytes), count, {});
  }
  if (got != int64_t(kDosFileBytes)) state.SkipWithError("the read gave other than 100 kB");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDosFileBytes));
}
BENCHMARK(BM_ReadDataDisk100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// put: a blank volume (not timed), then the file; get: the file read back.
void BM_Put100k(benchmark::State& state, varnok::dosfs::FsKind kind) {
  Bench b(ScratchDir());
  const std::vector<uint8_t> bytes = DosFileBytes();
  varnok::dosfs::BiosStore store(b.p);
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    b.BeginPass("");
    ok = ok && varnok::dosfs::WriteBlankVolume(store, kind).ok();
    state.ResumeTiming();
    ok = ok && varnok::dosfs::WriteFile(store, "K100.BIN", bytes).outcome.ok();
  }
  if (!ok) state.SkipWithError("the put failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDosFileBytes));
}
BENCHMARK_CAPTURE(BM_Put100k, MyDOS, varnok::dosfs::FsKind::kMyDos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Put100k, SpartaDOS, varnok::dosfs::FsKind::kSpartaDos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Get100k(benchmark::State& state, varnok::dosfs::FsKind kind) {
  Bench b(ScratchDir());
  const std::vector<uint8_t> bytes = DosFileBytes();
  varnok::dosfs::BiosStore store(b.p);
  b.BeginPass("");
  bool ok = varnok::dosfs::WriteBlankVolume(store, kind).ok() &&
            varnok::dosfs::WriteFile(store, "K100.BIN", bytes).outcome.ok();
  for (auto _ : state) {
    b.BeginPass("");
    ok = ok && varnok::dosfs::ReadFile(store, "K100.BIN").bytes == bytes;
  }
  if (!ok) state.SkipWithError("the get did not bring the file back");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDosFileBytes));
}
BENCHMARK_CAPTURE(BM_Get100k, MyDOS, varnok::dosfs::FsKind::kMyDos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Get100k, SpartaDOS, varnok::dosfs::FsKind::kSpartaDos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
