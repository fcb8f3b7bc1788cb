/*
 * Picks the seed of a randomised test and words the command that repeats it.
 */
#include "testing/seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

namespace varnok::testing_support {

uint64_t TestSeed() {
  // Decimal only; text that does not start with a number gives seed 0.
  if (const char* s = std::getenv(kSeedVariable)) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

std::string HowToRepeat(uint64_t seed) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream text;
  text << "seed " << seed << "; repeat with: " << kSeedVariable << "=" << seed
       << " ctest --test-dir <build dir> -R '^";
  // The dot is escaped because ctest -R takes a regular expression; outside a running test the
  // pattern stays '^$'.
  if (info != nullptr) text << info->test_suite_name() << "\\." << info->name();
  text << "$' --output-on-failure";
  return text.str();
}

}  // namespace varnok::testing_support
