/*
 * Checks that detected features stay fixed while a mask, set by call or by environment variable,
 * hides some of them from cpu_features.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexo {
namespace {

TEST(Cpu, X86_64AlwaysHasTheBaseFeatures) {
  uint32_t f = cpu_detected_features();
  EXPECT_EQ(f & (CPU_MMX | CPU_SSE | CPU_SSE2), CPU_MMX | CPU_SSE | CPU_SSE2);
  // Every wider feature implies the narrower ones it builds on.
  if (f & CPU_SSE41) {
    EXPECT_TRUE(f & CPU_SSSE3);
  }
  if (f & CPU_SSSE3) {
    EXPECT_TRUE(f & CPU_SSE2);
  }
}

TEST(Cpu, DisabledFeaturesAreMaskedUntilRestored) {
  uint32_t all = cpu_detected_features();
  for (uint32_t mask : {CPU_MMX, CPU_SSE2, CPU_MMX | CPU_SSE2 | CPU_AVX2}) {
    // Each call replaces the mask rather than adding to it: with CPU_SSE2 disabled second, CPU_MMX
    // is back.
    set_cpu_disabled_features(mask);
    EXPECT_EQ(cpu_features(), all & ~mask) << mask;
    EXPECT_EQ(cpu_disabled_features(), mask);
  }
  set_cpu_disabled_features(0);
  EXPECT_EQ(cpu_features(), all);
}

TEST(Cpu, EnvironmentDisablesFeatures) {
  // This style runs the statement in a freshly started process, so masks set by earlier tests
  // cannot reach it and the variable is set before cpu_features is first called there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"1", "0x8", "9"}) {
    uint32_t mask = static_cast<uint32_t>(std::strtoul(value, nullptr, 0));
    EXPECT_EXIT(
        {
          setenv(CPU_DISABLE_ENV, value, 1);
          uint32_t f = cpu_features();
          std::exit(f == (cpu_detected_features() & ~mask) && (f & mask) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << value;
  }
}

}  // namespace
}  // namespace vexo
