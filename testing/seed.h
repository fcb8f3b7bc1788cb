// The seed of a randomised test: VARNOK_SEED repeats a run, otherwise every run tries new bytes.
// A failing test prints its seed and the command line that runs it again with it.
#pragma once

#include <cstdint>
#include <string>

namespace varnok::testing_support {

inline constexpr char kSeedVariable[] = "VARNOK_SEED";

uint64_t TestSeed();

// "seed N; repeat with: VARNOK_SEED=N ctest ... -R '^Suite\.Test$'" for the running test.
std::string HowToRepeat(uint64_t seed);

}  // namespace varnok::testing_support
