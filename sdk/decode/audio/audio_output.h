// Sample output of the audio decoder: scaling the transformed floats to
// 16-bit PCM, and the cross-fade of a block's start with the previous tail.
// Variants are chosen from the processor features (platform/cpu.h bits).
#pragma once

#include <cstdint>

#include "platform/cpu_dispatch.h"

namespace vexo {

// The two steps per instruction set: SSE2 (samples rounded from the float
// product, 8-sample fade), MMX (exact samples, 4-sample fade) and plain C.
// The decoder uses the chosen one.
struct AudioOutputPaths {
  void (*samples)(int16_t* out, const float* work, uint32_t n, uint32_t transforms, float scale);
  void (*cross_fade)(int16_t* out, const int16_t* prev, uint32_t fade_shift);
};
const CpuDispatch<AudioOutputPaths>& audio_output_paths();

// The functions below take the paths a given feature word picks.

// out[i] for i < n * transforms from work (transforms runs of n floats; two
// transforms are interleaved left, right). With CPU_LEVEL_SSE2 in features
// the product is rounded to float before rounding to an integer; without it the
// exact product is rounded. Both round ties to even and saturate. out may
// start at work's address. n is a multiple of 8.
void audio_output_samples(int16_t* out, const float* work, uint32_t n, uint32_t transforms,
                          float scale, uint32_t features);

// out[i] = prev[i] + ((out[i] - prev[i]) * i >> fade_shift) for the first
// 2^fade_shift samples (at least 8). Same result for every feature set.
void audio_cross_fade(int16_t* out, const int16_t* prev, uint32_t fade_shift, uint32_t features);

}  // namespace vexo
