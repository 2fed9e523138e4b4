// Instruction-set detection, with a mask that switches features off so the
// fallback paths (table-driven converters, non-SSE2 sample output) can run
// on any machine.
#pragma once

#include <cstdint>

namespace vexo {

constexpr uint32_t CPU_MMX = 1;
constexpr uint32_t CPU_3DNOW = 2;
constexpr uint32_t CPU_SSE = 4;
constexpr uint32_t CPU_SSE2 = 8;
// Wider paths available on this platform.
constexpr uint32_t CPU_SSSE3 = 0x10;
constexpr uint32_t CPU_SSE41 = 0x20;
constexpr uint32_t CPU_AVX2 = 0x40;   // only with operating-system support for the registers
constexpr uint32_t CPU_BMI2 = 0x80;   // BMI1 and BMI2 both

// The environment variable read once at first use: a number (decimal, or
// hex with 0x) whose bits are removed from cpu_features(), e.g.
// VEXO_CPU_DISABLE=1 turns MMX off, VEXO_CPU_DISABLE=8 turns SSE2 off.
constexpr const char* CPU_DISABLE_ENV = "VEXO_CPU_DISABLE";

// Detected features minus the disabled ones.
uint32_t cpu_features();
// What the processor reports, before any masking.
uint32_t cpu_detected_features();
// Replaces the set of disabled features (overrides VEXO_CPU_DISABLE). Callers
// that cache a choice made from cpu_features must choose again.
void set_cpu_disabled_features(uint32_t bits);
uint32_t cpu_disabled_features();

}  // namespace vexo
