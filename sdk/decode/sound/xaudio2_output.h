// Voice back-end: each track plays through its own source voice, fed from
// sixteen equal buffers with a pre-roll of half a second. It reports the
// device's channel count and routes a track's channels to speakers.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

#include "platform/os/voice_engine.h"
#include "sdk/decode/sound/buffer_cycle.h"

namespace vexo {

constexpr uint32_t XAUDIO2_BUFFER_COUNT = 16;
constexpr uint32_t XAUDIO2_MATRIX_LEVELS = 16;

// Private state inside SoundOutput::private_area.
struct Xaudio2State {
  int32_t volume;  // channel gain = volume / 32768
  int32_t pan;     // 0..65536
  uint32_t paused;
  uint32_t movie_bytes;
  uint32_t output_channels;
  SourceVoice* voice;
  BufferCycle buffers;
  uint32_t matrix_set;
  float matrix[XAUDIO2_MATRIX_LEVELS];  // speaker * channels + channel
};

static_assert(sizeof(Xaudio2State) <= sizeof(SoundOutput::private_area));

inline Xaudio2State* xaudio2_state(SoundOutput* out) {
  return reinterpret_cast<Xaudio2State*>(out->private_area);
}

// The engine object the back-end plays through (null until an opener call
// succeeds); it lives for the rest of the process.
VoiceEngine* xaudio2_engine();

uint32_t xaudio2_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                            uint32_t open_flags, MovieHandle* movie);

}  // namespace vexo
