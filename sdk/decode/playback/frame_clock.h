// The movie clock's arithmetic, kept free of state so that it can be fed
// with any time. All values are timer_read milliseconds.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

namespace vexo {

// Milliseconds after the clock's start at which the next frame is due:
// frames since the start × the frame period, scaled by the sound output's
// speed (CLOCK_SPEED_ONE is 1.0). frames × 1000 wraps at 32 bits; the period is taken with a 64-bit
// intermediate; the speed step keeps the low 32 bits of (q × speed) >> 16.
inline uint32_t expected_frame_ms(uint32_t frames_played, uint32_t pacing_frame,
                                  uint32_t rate_divider, uint32_t rate_dividend,
                                  uint32_t clock_speed) {
  uint32_t frames_ms = (frames_played - pacing_frame) * 1000u;
  uint32_t q =
      static_cast<uint32_t>(static_cast<uint64_t>(frames_ms) * rate_divider / rate_dividend);
  return static_cast<uint32_t>((static_cast<uint64_t>(q) * clock_speed) >> 16);
}

// How late the caller is for the next frame (negative: early).
inline int32_t frame_lateness(uint32_t now, uint32_t expected_ms, uint32_t pacing_start) {
  return static_cast<int32_t>(now - expected_ms - pacing_start);
}

// 2000 × divider / dividend: two frame periods, or 2000 ms without a rate.
// Lateness is a signed 32-bit value, so longer thresholds all mean "never".
inline uint32_t skip_threshold(uint32_t rate_dividend, uint32_t rate_divider) {
  if (rate_dividend == 0) return 2000;
  uint64_t ms = 2000ull * rate_divider / rate_dividend;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(ms);
}

// Lateness beyond which a skipped frame means the sound has drifted.
constexpr int32_t SOUND_LATE_MS = 725;
// At most this many frame copies are skipped in a row with sound.
constexpr uint32_t MAX_CONSECUTIVE_SKIPS = 4;

}  // namespace vexo
