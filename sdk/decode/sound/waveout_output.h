// Wave-out back-end: one wave-out device per track, eight equal buffers of
// 50 ms cycled through writes, a 200 ms pre-roll, polled done flags, and a
// measured playback rate for the movie clock.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

#include "platform/os/wave_out.h"
#include "sdk/decode/sound/buffer_cycle.h"
#include "sdk/decode/sound/clock_measure.h"

namespace vexo {

constexpr uint32_t WAVEOUT_BUFFER_COUNT = 8;

// Private state inside SoundOutput::private_area.
struct WaveOutState {
  uint32_t volume;  // 0..32767
  uint32_t pan;     // 0..65536
  uint32_t paused;
  uint32_t movie_bytes;
  uint32_t start_time;
  ClockMeasure measure;
  WaveOutDevice* device;
  WaveHeader* headers[WAVEOUT_BUFFER_COUNT];
  BufferCycle buffers;  // its memory holds the buffers, then the headers
};

static_assert(sizeof(WaveOutState) <= sizeof(SoundOutput::private_area));

inline WaveOutState* waveout_state(SoundOutput* out) {
  return reinterpret_cast<WaveOutState*>(out->private_area);
}

uint32_t waveout_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                            uint32_t open_flags, MovieHandle* movie);

}  // namespace vexo
