// The CRC-16 kernels side by side, on one thread (pin it to one core with taskset), in calls of
// 32 KiB (TALLIER's read block) and of 1 MiB: over a hot buffer of one call, and over 256 MiB in
// memory, as a large file is. The GB/s column is 10^9 bytes a second. The context lines name the
// kernel CrcUpdateBlock chose on this processor and the kernels it can run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crc16/crc16.h"

namespace {

const std::vector<uint8_t>& Bytes(std::size_t size) {
  static std::vector<uint8_t> bytes;
  if (bytes.size() < size) {
    std::mt19937_64 rng(1);
    bytes.resize(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

void RunKernel(benchmark::State& state, crc16::CrcKernel kernel, std::size_t call,
               std::size_t total) {
  if (!crc16::CrcKernelAvailable(kernel)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  const std::vector<uint8_t>& bytes = Bytes(total);
  uint16_t crc = 0;
  for (auto _ : state) {
    for (std::size_t off = 0; off < total; off += call) {
      crc = crc16::CrcUpdateWith(kernel, bytes.data() + off, call, crc);
    }
    benchmark::DoNotOptimize(crc);
  }
  const double bytes_done = static_cast<double>(state.iterations()) * static_cast<double>(total);
  state.SetBytesProcessed(static_cast<int64_t>(bytes_done));
  state.counters["GB/s"] = benchmark::Counter(bytes_done / 1e9, benchmark::Counter::kIsRate);
}

constexpr std::size_t kMemory = 256u << 20;

void Register() {
  for (crc16::CrcKernel kernel : crc16::kCrcKernels) {
    const std::string name = crc16::CrcKernelName(kernel);
    for (std::size_t call : {std::size_t{32} << 10, std::size_t{1} << 20}) {
      const std::string size = call < (1u << 20) ? "32KiB" : "1MiB";
      benchmark::RegisterBenchmark((name + "/hot_" + size).c_str(),
                                   [=](benchmark::State& s) { RunKernel(s, kernel, call, call); });
      benchmark::RegisterBenchmark(
          (name + "/memory_256MiB_in_" + size).c_str(),
          [=](benchmark::State& s) { RunKernel(s, kernel, call, kMemory); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  std::string available;
  for (crc16::CrcKernel kernel : crc16::kCrcKernels) {
    if (!crc16::CrcKernelAvailable(kernel)) continue;
    available += (available.empty() ? "" : " ") + std::string(crc16::CrcKernelName(kernel));
  }
  benchmark::AddCustomContext("crc16 kernels available", available);
  benchmark::AddCustomContext("crc16 kernel CrcUpdateBlock uses",
                              crc16::CrcKernelName(crc16::ActiveCrcKernel()));
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
