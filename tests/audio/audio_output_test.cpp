// Sample output and cross-fade, in every processor variant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu.h"
#include "sdk/decode/audio/audio_output.h"

namespace vexo {
namespace {

// The feature set is an argument, so one machine can run both roundings. Leaving SSE2 out of the
// mask selects the exact one.
constexpr uint32_t SSE2_PATH = CPU_LEVEL_SSE2 | CPU_MMX;
constexpr uint32_t EXACT_PATH = CPU_MMX;

int16_t saturate(double r) { return int16_t(std::max(-32768.0, std::min(32767.0, r))); }

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 32767.5 would round to 32768
// and must be held at 32767. 3e9 doesn't fit in 32 bits, so a bare integer conversion could turn a
// loud positive sample negative.
TEST(AudioOutput, RoundsTiesToEvenAndSaturates) {
  struct Case {
    float x;
    int16_t want;
  };
  const Case cases[] = {{2.5f, 2},         {3.5f, 4},           {-2.5f, -2},
                        {-3.5f, -4},       {0.5f, 0},           {-0.5f, 0},
                        {1.4999999f, 1},   {32767.4f, 32767},   {32767.5f, 32767},
                        {40000.0f, 32767}, {-40000.0f, -32768}, {-32768.5f, -32768},
                        {3e9f, 32767},     {-3e9f, -32768},     {1e30f, 32767}};
  // There are 15 cases, which shares no factor with 8, so over 120 samples each case passes
  // through each position of a group of eight.
  std::vector<float> work(8 * std::size(cases));
  for (size_t i = 0; i < work.size(); ++i) work[i] = cases[i % std::size(cases)].x;
  for (uint32_t features : {SSE2_PATH, EXACT_PATH}) {
    std::vector<int16_t> out(work.size());
    audio_output_samples(out.data(), work.data(), uint32_t(work.size()), 1, 1.0f, features);
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], cases[i % std::size(cases)].want)
          << "x " << work[i] << " features " << features;
  }
}

// Near every half-integer the two paths follow their own definitions: the
// SSE2 path rounds the product to float first, the other one does not.
TEST(AudioOutput, EachPathFollowsItsRounding) {
  const float scale = float(2.0 / std::sqrt(2048.0));
  std::vector<float> work;
  for (int k = -40; k <= 40; ++k) {
    float x = float((k + 0.5) / scale);
    // Steps 40 floats below the value that scales to k + 0.5, then the next loop records 80 floats
    // upwards, so the scan crosses the tie.
    for (int step = 0; step < 40; ++step) x = std::nextafter(x, -1e9f);
    for (int step = 0; step < 80; ++step) work.push_back(x = std::nextafter(x, 1e9f));
  }
  work.resize(work.size() / 8 * 8);
  const uint32_t n = uint32_t(work.size());
  std::vector<int16_t> sse2(n), exact(n);
  audio_output_samples(sse2.data(), work.data(), n, 1, scale, SSE2_PATH);
  audio_output_samples(exact.data(), work.data(), n, 1, scale, EXACT_PATH);
  int differ = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The float product is rounded once before the tie rule applies. In the line after it the
    // product of two floats is exact in double, so only the final rounding counts.
    ASSERT_EQ(sse2[i], saturate(std::nearbyint(double(work[i] * scale)))) << i;
    ASSERT_EQ(exact[i], saturate(std::nearbyint(double(work[i]) * double(scale)))) << i;
    differ += sse2[i] != exact[i];
  }
  EXPECT_GT(differ, 0);  // the scan does reach values where the paths part
}

// Two transforms are interleaved left, right; the output may overwrite the
// floats it is made from.
TEST(AudioOutput, InterleavesInPlace) {
  const uint32_t n = 64;
  for (uint32_t features : {SSE2_PATH, EXACT_PATH}) {
    for (uint32_t transforms : {1u, 2u}) {
      std::vector<float> work(n * transforms);
      for (uint32_t i = 0; i < work.size(); ++i) work[i] = float(i) * (i % 3 ? 1 : -1);
      std::vector<int16_t> want(work.size());
      for (uint32_t t = 0; t < transforms; ++t)
        for (uint32_t i = 0; i < n; ++i)
          want[i * transforms + t] = int16_t(std::nearbyint(work[t * n + i] * 0.75f));
      // Output and input share memory here. With two transforms, pair i takes bytes 4i .. 4i + 3,
      // exactly where float i of the first transform was, so a float must be read before its pair
      // is written.
      std::vector<float> shared = work;
      audio_output_samples(reinterpret_cast<int16_t*>(shared.data()), shared.data(), n, transforms,
                           0.75f, features);
      // Samples are half the size of floats, so only the first half of the buffer is compared.
      EXPECT_EQ(0, std::memcmp(shared.data(), want.data(), want.size() * 2))
          << "features " << features << " transforms " << transforms;
    }
  }
}

TEST(AudioCrossFade, EveryVariantGivesTheFormula) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (uint32_t shift = 5; shift <= 8; ++shift) {
    const uint32_t count = 1u << shift;
    std::vector<int16_t> prev(count), next(count);
    for (uint32_t i = 0; i < count; ++i) {
      prev[i] = int16_t(any(rng));
      next[i] = int16_t(any(rng));
    }
    // Extremes: the largest differences, both ways.
    prev[count - 1] = -32768;
    // This difference is 65535, which doesn't fit in 16 signed bits, so a variant working in
    // 16-bit lanes has to handle it specially.
    next[count - 1] = 32767;
    prev[count - 2] = 32767;
    next[count - 2] = -32768;
    std::vector<int16_t> want(count);
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t d = int32_t(next[i]) - prev[i];
      // The floor matters for falling values: a difference of -1 at i = 1 already gives -1, where
      // truncation would give 0.
      want[i] = int16_t(prev[i] + int32_t(std::floor(double(d) * i / count)));
      ASSERT_GE(want[i], std::min(prev[i], next[i]));
      ASSERT_LE(want[i], std::max(prev[i], next[i]));
    }
    for (uint32_t features : {SSE2_PATH, CPU_MMX, 0u}) {
      // The fade works in place: out starts as the new block and is blended with prev.
      std::vector<int16_t> out = next;
      audio_cross_fade(out.data(), prev.data(), shift, features);
      EXPECT_EQ(out, want) << "shift " << shift << " features " << features;
    }
  }
}

}  // namespace
}  // namespace vexo
