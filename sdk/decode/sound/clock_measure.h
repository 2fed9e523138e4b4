// Rate tracking shared by the wave-out and ring back-ends: how fast the
// device really takes samples, turned into the 16.16 clock_speed the movie
// clock is scaled by.
#pragma once

#include <atomic>
#include <cstdint>

#include <vexo/sound.h>

namespace vexo {

struct ClockMeasure {
  uint32_t start;          // ms
  uint32_t count;          // bytes since start, odd while measuring; 0: not measuring
  uint32_t measured_rate;  // samples per second
};

struct ClockWindow {
  uint32_t start_delay_ms;  // after playback started, before measuring
  uint32_t min_window_ms;   // before the first estimate
};

constexpr ClockWindow WAVEOUT_CLOCK_WINDOW = {1600, 500};
constexpr ClockWindow DSOUND_CLOCK_WINDOW = {4800, 1200};

// bytes were just handed to (or taken by) the device at now; started says
// whether playback runs and since when.
void measure_clock(SoundOutput* out, ClockMeasure* m, const ClockWindow& window, uint32_t started,
                   uint32_t play_start_time, uint32_t bytes, uint32_t now);

// clock_speed and underrun are read by the caller's thread while the sound
// thread feeds the output, so they are written atomically.
inline void publish_clock_speed(SoundOutput* out, uint32_t speed) {
  std::atomic_ref<uint32_t>(out->clock_speed).store(speed, std::memory_order_relaxed);
}
inline void flag_underrun(SoundOutput* out) {
  std::atomic_ref<uint32_t>(out->underrun).store(1, std::memory_order_release);
}

// Forgets the measurement; the clock runs at nominal speed again.
inline void reset_clock(SoundOutput* out, ClockMeasure* m) {
  m->start = 0;
  m->count = 0;
  publish_clock_speed(out, CLOCK_SPEED_ONE);
}

// Helpers of the buffer-cycling back-ends.
inline uint32_t round_up_32(uint32_t v) { return (v + 31) & ~31u; }
inline uint8_t silence_byte(uint32_t bits) { return bits == 16 ? 0 : 0x80; }

// Output bytes of the whole movie, or fallback when the movie has no frame
// rate.
uint32_t movie_output_bytes(const MovieHandle* movie, uint32_t bytes_per_second, uint32_t fallback);

}  // namespace vexo
