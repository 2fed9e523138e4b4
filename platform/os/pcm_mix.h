// Conversion of one model's PCM stream into the host's format while mixing:
// sample decoding (unsigned 8-bit or signed 16-bit little-endian), rate
// conversion by linear interpolation, and a gain matrix from the stream's
// channels to the host's.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/os/audio_host.h"

namespace vexo {

constexpr uint64_t RATE_ONE = 1ull << 32;

struct RateConverter {
  uint64_t step;     // input frames per output frame, 32.32
  uint64_t phase;    // position between prev and cur, 32.32
  uint32_t pending;  // the step for the next output frame was added already
  float prev[AUDIO_MAX_CHANNELS];
  float cur[AUDIO_MAX_CHANNELS];
};

inline void rate_converter_set(RateConverter* rc, uint32_t in_rate, uint32_t out_rate) {
  rc->step = out_rate == 0 ? RATE_ONE : (static_cast<uint64_t>(in_rate) << 32) / out_rate;
  if (rc->step == 0) rc->step = 1;
}

inline void rate_converter_reset(RateConverter* rc) {
  rc->phase = 0;
  rc->pending = 0;
  std::memset(rc->prev, 0, sizeof rc->prev);
  std::memset(rc->cur, 0, sizeof rc->cur);
}

inline void decode_frame(const uint8_t* p, uint32_t channels, uint32_t bits, float* out) {
  if (bits == 8) {
    for (uint32_t c = 0; c < channels; ++c)
      out[c] = (static_cast<int32_t>(p[c]) - 128) * (1.0f / 128);
  } else {
    for (uint32_t c = 0; c < channels; ++c) {
      int16_t v = static_cast<int16_t>(static_cast<uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
      out[c] = v * (1.0f / 32768);
    }
  }
}

// Gains for a stream that plays its channels on the host's first two
// (mono on both), scaled left and right; a mono host gets the average.
// gains is host_channels x in_channels.
inline void stereo_gains(float left, float right, uint32_t in_channels, uint32_t host_channels,
                         float* gains) {
  std::memset(gains, 0, sizeof(float) * host_channels * in_channels);
  if (host_channels == 1) {
    if (in_channels == 1) {
      gains[0] = 0.5f * (left + right);
    } else {
      gains[0] = 0.5f * left;
      gains[1] = 0.5f * right;
    }
    return;
  }
  if (in_channels == 1) {
    gains[0] = left;
    gains[1] = right;
  } else {
    gains[0 * in_channels + 0] = left;
    gains[1 * in_channels + 1] = right;
  }
}

// Adds up to frames output frames into out. fetch(float* frame) yields the
// next input frame or returns false when the stream has none now; the
// converter then keeps its place and the rest of out stays as it is.
// Returns the frames produced.
template <class Fetch>
uint32_t mix_stream(RateConverter* rc, float* out, uint32_t frames, uint32_t host_channels,
                    uint32_t in_channels, const float* gains, Fetch&& fetch) {
  float next[AUDIO_MAX_CHANNELS];
  for (uint32_t i = 0; i < frames; ++i) {
    if (!rc->pending) {
      rc->phase += rc->step;
      rc->pending = 1;
    }
    while (rc->phase >= RATE_ONE) {
      if (!fetch(next)) return i;
      std::memcpy(rc->prev, rc->cur, sizeof(float) * in_channels);
      std::memcpy(rc->cur, next, sizeof(float) * in_channels);
      rc->phase -= RATE_ONE;
    }
    rc->pending = 0;
    float frame[AUDIO_MAX_CHANNELS];
    if (rc->step == RATE_ONE) {
      std::memcpy(frame, rc->cur, sizeof(float) * in_channels);
    } else {
      float t = static_cast<float>(static_cast<double>(rc->phase) * (1.0 / RATE_ONE));
      for (uint32_t c = 0; c < in_channels; ++c)
        frame[c] = rc->prev[c] + (rc->cur[c] - rc->prev[c]) * t;
    }
    float* o = out + static_cast<size_t>(i) * host_channels;
    for (uint32_t d = 0; d < host_channels; ++d) {
      float s = 0;
      for (uint32_t c = 0; c < in_channels; ++c) s += gains[d * in_channels + c] * frame[c];
      o[d] += s;
    }
  }
  return frames;
}

}  // namespace vexo
