// The feature mask steers every table of entry points: with any bit
// disabled each family runs the best variant the rest allows, and a family
// whose choice needed that bit leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/cpu_dispatch.h"
#include "sdk/decode/audio/audio_output.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/transform.h"

namespace vexo {
namespace {

struct Restore {
  uint32_t saved = cpu_disabled_features();
  ~Restore() { set_cpu_disabled_features(saved); }
};

const uint32_t kBits[] = {CPU_MMX,   CPU_3DNOW, CPU_SSE,  CPU_SSE2,
                          CPU_SSSE3, CPU_SSE41, CPU_AVX2, CPU_BMI2};

template <class Entries>
void expect_steered(const CpuDispatch<Entries>& family, uint32_t bit) {
  const uint32_t have = cpu_detected_features();
  const CpuVariant<Entries>& chosen = family.chosen();
  EXPECT_EQ(&chosen, &family.best_for(have & ~bit)) << family.name() << ", bit " << bit;
  EXPECT_EQ(chosen.needs & bit, 0u) << family.name() << " still runs " << chosen.name;
  EXPECT_EQ(&family(), chosen.entries) << family.name();
  const CpuVariant<Entries>& unmasked = family.best_for(have);
  if (unmasked.needs & bit) {
    EXPECT_NE(std::string(chosen.name), unmasked.name) << family.name();
  }
}

TEST(CpuDispatch, EachDisabledBitMovesEveryFamilyOffItsPaths) {
  Restore restore;
  for (uint32_t bit : kBits) {
    set_cpu_disabled_features(bit);
    expect_steered(transform_paths(), bit);
    expect_steered(coefficient_paths(), bit);
    expect_steered(audio_output_paths(), bit);
    expect_steered(simd_rows_paths(), bit);
  }
  set_cpu_disabled_features(0);
  expect_steered(transform_paths(), 0);
  expect_steered(simd_rows_paths(), 0);
}

// What each bit turns off on this machine, by name (the paths the
// documentation of CPU_* lists), for the bits this processor has.
TEST(CpuDispatch, BitsTurnOffTheNamedPaths) {
  Restore restore;
  struct Case {
    uint32_t bit;
    const char* transform;
    const char* coefficients;
    const char* audio;
    const char* rows;
  };
  // Expected choices with only that bit disabled on a processor with
  // everything; nullptr: whatever the processor would run anyway.
  const Case cases[] = {
      {CPU_AVX2, "sse4.1", nullptr, nullptr, "sse2"},
      {CPU_SSE41, "c", nullptr, nullptr, "sse2"},
      {CPU_SSSE3, "c", nullptr, nullptr, "sse2"},
      {CPU_SSE2, "c", nullptr, "mmx", "c"},
      {CPU_SSE, "c", nullptr, "mmx", "c"},
      {CPU_SSE2 | CPU_MMX, "c", nullptr, "c", "c"},
      {CPU_BMI2, nullptr, "plain", nullptr, nullptr},
  };
  const uint32_t have = cpu_detected_features();
  if ((have & (CPU_LEVEL_AVX2 | CPU_MMX | CPU_BMI2)) != (CPU_LEVEL_AVX2 | CPU_MMX | CPU_BMI2))
    GTEST_SKIP() << "needs a processor with AVX2 and BMI2";
  for (const Case& c : cases) {
    set_cpu_disabled_features(c.bit);
    SCOPED_TRACE(testing::Message() << "disabled " << c.bit);
    EXPECT_STREQ(transform_paths().chosen().name, c.transform ? c.transform : "avx2");
    EXPECT_STREQ(coefficient_paths().chosen().name, c.coefficients ? c.coefficients : "bmi2");
    EXPECT_STREQ(audio_output_paths().chosen().name, c.audio ? c.audio : "sse2");
    EXPECT_STREQ(simd_rows_paths().chosen().name, c.rows ? c.rows : "avx2");
  }
}

}  // namespace
}  // namespace vexo
