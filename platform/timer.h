// The engine's millisecond clock: never runs backwards, and trusts the coarse
// tick count when the high-resolution counter jumps.
#pragma once

#include <cstdint>

namespace vexo {

// Milliseconds since the first call (high-resolution mode) or since the
// multimedia timer's origin (ORV_USE_TGT=1). Wraps after 49.7 days; compare
// readings as signed 32-bit differences.
uint32_t timer_read();

// Tests replace the clock: while a hook is set, timer_read returns its value.
// Null restores the real clock.
using TimerHook = uint32_t (*)();
void set_timer_hook(TimerHook hook);

// The state behind timer_read, exposed so that its rules can be fed with
// chosen counter and tick values.
struct TimerState {
  uint32_t first_call;   // 1 until the first read
  uint32_t use_counter;  // 1: high-resolution counter, 0: multimedia timer
  uint64_t counter_start;
  uint64_t counter_frequency;  // counts per second
  uint32_t tick_base;          // tick count at the previous read
  uint32_t offset;             // ms added to the counter time (subtracted in timer mode)
  uint32_t last_result;
};

// ORV_USE_TGT's value asks for the multimedia timer when it starts with '1'.
bool multimedia_timer_requested(const char* env_value);
// First read: chooses the mode and returns 0. counter_ok false means the
// high-resolution counter cannot be used; coarse is the tick count (and the
// multimedia timer's value).
uint32_t timer_start(TimerState* state, bool use_multimedia, bool counter_ok, uint64_t counter,
                     uint32_t coarse);
// 1 when timer_read runs on the high-resolution counter (after its first call).
uint32_t timer_uses_counter();

// High-resolution step: counter is the raw counter, tick the coarse tick count.
uint32_t timer_step_counter(TimerState* state, uint64_t counter, uint32_t tick);
// Multimedia-timer step: mm is the multimedia timer's value in ms.
uint32_t timer_step_multimedia(TimerState* state, uint32_t mm);

// Raw sources: CLOCK_MONOTONIC in ns (the high-resolution counter, 1e9 per
// second) and CLOCK_MONOTONIC_COARSE in ms (tick count and multimedia timer).
uint64_t read_counter();
uint32_t read_coarse_ms();

}  // namespace vexo
