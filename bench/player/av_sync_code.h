// The time code shared by the sync movie and the harness that measures it:
// every frame shows its number as bars across the top of the picture, and
// the sound at that frame's start carries a short two-tone burst that names
// the same number.
#pragma once

#include <cstdint>

namespace av_sync {

constexpr uint32_t WIDTH = 320, HEIGHT = 240;
constexpr uint32_t RATE = 30;            // frames per second
constexpr uint32_t SAMPLE_RATE = 44100;  // a whole number of samples per frame
constexpr uint32_t SAMPLES_PER_FRAME = SAMPLE_RATE / RATE;

// Sixteen bars of the frame number, most significant first: rows
// [0, BAR_ROWS) show the bits, rows [BAR_ROWS, 2 * BAR_ROWS) their
// complement, so a torn or scaled read is caught.
constexpr uint32_t BITS = 16;
constexpr uint32_t BAR_WIDTH = WIDTH / BITS;
constexpr uint32_t BAR_ROWS = 16;
constexpr uint8_t LUMA_ON = 235, LUMA_OFF = 16, LUMA_BACK = 110;

// The burst: a Hann-shaped pair of tones, BURST_SAMPLES long from the
// frame's first sample. The low tone names the number modulo 16, the high
// tone the number divided by 16, modulo 16 (256 frames tell apart).
constexpr uint32_t BURST_SAMPLES = 441;  // 10 ms
constexpr uint32_t TONES = 16;
constexpr double LOW_BASE_HZ = 600, HIGH_BASE_HZ = 4200, TONE_STEP_HZ = 200;
constexpr double BURST_PEAK = 0.35;  // of full scale, per tone

inline double low_tone_hz(uint32_t k) { return LOW_BASE_HZ + TONE_STEP_HZ * k; }
inline double high_tone_hz(uint32_t k) { return HIGH_BASE_HZ + TONE_STEP_HZ * k; }

}  // namespace av_sync
