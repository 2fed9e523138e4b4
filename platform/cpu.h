// Instruction-set detection, with a mask that switches features off so that
// every fallback path can run on any machine. The library's processor-specific
// paths are tables of entry points (platform/cpu_dispatch.h), chosen from the
// masked word; a path runs only when every bit it needs is present and not
// disabled. The library itself is built for x86-64-v2, so the bits choose
// among our hand-written paths; they do not make it run on older processors.
#pragma once

#include <cstdint>

namespace vexo {

// Each bit, and the paths that disabling it turns off:
// MMX: the SIMD pixel-converter families (the table-driven ones run instead)
//   and the MMX audio cross-fade.
constexpr uint32_t CPU_MMX = 1;
// 3DNow!: reported only; no path uses it.
constexpr uint32_t CPU_3DNOW = 2;
// SSE, SSE2: every path of SSE2 or later: the SSE2 and AVX2 conversion rows
//   (the SIMD family runs its C rows), the SSE2 audio sample output and
//   cross-fade (exact samples; the MMX or plain fade), and the SSE4.1 and
//   AVX2 video transforms (the plain C transform).
constexpr uint32_t CPU_SSE = 4;
constexpr uint32_t CPU_SSE2 = 8;
// SSSE3, SSE4.1: the SSE4.1 and AVX2 video transforms and the AVX2
//   conversion rows.
constexpr uint32_t CPU_SSSE3 = 0x10;
constexpr uint32_t CPU_SSE41 = 0x20;
// AVX2 (only with operating-system support for the registers): the AVX2
//   video transform and the AVX2 conversion rows.
constexpr uint32_t CPU_AVX2 = 0x40;
// BMI1 and BMI2 both: the BMI2 coefficient reader (the plain one instead).
constexpr uint32_t CPU_BMI2 = 0x80;

// What a path of each vector level needs: every level includes the ones
// below it.
constexpr uint32_t CPU_LEVEL_SSE2 = CPU_SSE | CPU_SSE2;
constexpr uint32_t CPU_LEVEL_SSE41 = CPU_LEVEL_SSE2 | CPU_SSSE3 | CPU_SSE41;
constexpr uint32_t CPU_LEVEL_AVX2 = CPU_LEVEL_SSE41 | CPU_AVX2;

// The environment variable read once at first use: a number (decimal, or
// hex with 0x) whose bits are removed from cpu_features(), e.g.
// VEXO_CPU_DISABLE=1 turns MMX off, VEXO_CPU_DISABLE=0x40 turns AVX2 off.
constexpr const char* CPU_DISABLE_ENV = "VEXO_CPU_DISABLE";

// Detected features minus the disabled ones.
uint32_t cpu_features();
// What the processor reports, before any masking.
uint32_t cpu_detected_features();
// Replaces the set of disabled features (overrides VEXO_CPU_DISABLE) and
// chooses again in every table of entry points.
void set_cpu_disabled_features(uint32_t bits);
uint32_t cpu_disabled_features();

}  // namespace vexo
