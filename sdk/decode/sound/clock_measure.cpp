/*
 * Estimates the rate at which audio is really consumed from bytes counted over elapsed
 * milliseconds, and publishes the nominal rate divided by it as the clock speed. The state lives
 * in ClockMeasure between calls, where a count of 0 means no measurement is running. A separate
 * helper sizes a movie's audio from its length.
 */
#include "sdk/decode/sound/clock_measure.h"

#include <vexo/movie.h>

namespace vexo {

void measure_clock(SoundOutput* out, ClockMeasure* m, const ClockWindow& window, uint32_t started,
                   uint32_t play_start_time, uint32_t bytes, uint32_t now) {
  if (m->count != 0) {
    // The low bit keeps a running count from ever reading as 0.
    m->count = (m->count + bytes) | 1;
    if (m->count > 0x2000000) {
      // Halving time and bytes together keeps their ratio while bounding the count.
      m->start += (now - m->start) / 2;
      m->count /= 2;
    }
  }
  if (started && m->count == 0 &&
      static_cast<int32_t>(now - play_start_time) > static_cast<int32_t>(window.start_delay_ms)) {
    m->start = now;
    m->count = 1;
    m->measured_rate = out->rate;
  }
  if (m->count == 0) return;
  int32_t elapsed = static_cast<int32_t>(now - m->start);
  if (elapsed > static_cast<int32_t>(window.min_window_ms)) {
    uint32_t observed = static_cast<uint32_t>(static_cast<uint64_t>(m->count) * 1000 /
                                              static_cast<uint32_t>(elapsed));
    if (out->channels == 2) observed /= 2;
    if (out->bits > 8) observed /= 2;
    uint32_t measured = m->measured_rate;
    if (observed > measured + 1) {
      // Moves by 1/64 of the gap, rounded up: from 44100 towards 44740 the step is 10.
      measured += (observed - measured + 63) / 64;
    } else if (observed < measured - 1) {
      measured -= (measured - observed + 63) / 64;
    }
    m->measured_rate = measured;
  }
  if (m->measured_rate != 0)
    publish_clock_speed(out, static_cast<uint32_t>(static_cast<uint64_t>(out->rate) *
                                                   CLOCK_SPEED_ONE / m->measured_rate));
}

// 300 frames at 30/1 and 176400 bytes a second give 1764000.
uint32_t movie_output_bytes(const MovieHandle* movie, uint32_t bytes_per_second,
                            uint32_t fallback) {
  if (movie == nullptr || movie->rate_dividend == 0 || movie->rate_divider == 0) return fallback;
  // Wide enough that no frame count, divider and rate can overflow.
  unsigned __int128 bytes = static_cast<unsigned __int128>(movie->frame_count) *
                            movie->rate_divider * bytes_per_second / movie->rate_dividend;
  return static_cast<uint32_t>(bytes);
}

}  // namespace vexo
