// The CRC-16 kernels side by side: a hot 32 KiB buffer (the read block of TALLIER) and 256 MiB
// in memory folded in 32 KiB calls, as a large file is. The GB/s column is 10^9 bytes a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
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

void RunKernel(benchmark::State& state, crc16::CrcKernel kernel, std::size_t total) {
  if (!crc16::CrcKernelAvailable(kernel)) {
    state.SkipWithError("not available on this processor");
    return;
  }
  constexpr std::size_t kCall = 32768;
  const std::vector<uint8_t>& bytes = Bytes(total);
  uint16_t crc = 0;
  for (auto _ : state) {
    for (std::size_t off = 0; off < total; off += kCall) {
      crc = crc16::CrcUpdateWith(kernel, bytes.data() + off, kCall, crc);
    }
    benchmark::DoNotOptimize(crc);
  }
  const double bytes_done = static_cast<double>(state.iterations()) * static_cast<double>(total);
  state.SetBytesProcessed(static_cast<int64_t>(bytes_done));
  state.counters["GB/s"] = benchmark::Counter(bytes_done / 1e9, benchmark::Counter::kIsRate);
}

constexpr std::size_t kHot = 32768;
constexpr std::size_t kMemory = 256u << 20;

void Register() {
  struct Row {
    const char* name;
    crc16::CrcKernel kernel;
  };
  for (Row row :
       {Row{"byte_table", crc16::CrcKernel::kByteTable},
        Row{"slicing16", crc16::CrcKernel::kSlicing16}, Row{"clmul", crc16::CrcKernel::kClmul}}) {
    benchmark::RegisterBenchmark((std::string(row.name) + "/hot_32KiB").c_str(),
                                 [row](benchmark::State& s) { RunKernel(s, row.kernel, kHot); });
    benchmark::RegisterBenchmark((std::string(row.name) + "/memory_256MiB").c_str(),
                                 [row](benchmark::State& s) { RunKernel(s, row.kernel, kMemory); })
        ->Unit(benchmark::kMillisecond);
  }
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
