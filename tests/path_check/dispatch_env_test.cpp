// VEXO_CPU_DISABLE, set in this program's environment by its test entry,
// steers the tables from the first use on: nothing calls
// set_cpu_disabled_features here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cpu.h"
#include "sdk/decode/audio/audio_output.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/transform.h"

namespace vexo {
namespace {

template <class Entries>
void expect_from_environment(const CpuDispatch<Entries>& family, uint32_t disabled) {
  const CpuVariant<Entries>& chosen = family.chosen();
  EXPECT_EQ(chosen.needs & disabled, 0u) << family.name() << " runs " << chosen.name;
  EXPECT_EQ(&chosen, &family.best_for(cpu_detected_features() & ~disabled)) << family.name();
}

TEST(CpuDispatchEnvironment, TablesFollowTheMaskFromTheStart) {
  const char* v = std::getenv(CPU_DISABLE_ENV);
  ASSERT_NE(v, nullptr) << "run through ctest, which sets " << CPU_DISABLE_ENV;
  const uint32_t disabled = uint32_t(std::strtoul(v, nullptr, 0));
  EXPECT_EQ(cpu_disabled_features(), disabled);
  expect_from_environment(transform_paths(), disabled);
  expect_from_environment(coefficient_paths(), disabled);
  expect_from_environment(audio_output_paths(), disabled);
  expect_from_environment(simd_rows_paths(), disabled);
}

}  // namespace
}  // namespace vexo
