// Writes the sync movie: 320x240 at 30 fps with a stereo 44.1 kHz track,
// each frame and its sound carrying the frame number (av_sync_code.h).
//   av_sync_movie OUT.vxo SECONDS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/player/av_sync_code.h"
#include "sdk/encode/movie_encoder.h"

namespace {

using namespace av_sync;

// Paints the luma plane for frame n. The leftmost bar holds bit 15, so n = 5 lights bars 13 and 15
// (x 260..279 and 300..319) in rows 0..15 and the other fourteen in rows 16..31. y must already
// hold WIDTH * HEIGHT bytes.
void draw_picture(uint32_t n, std::vector<uint8_t>& y) {
  for (uint32_t row = 0; row < HEIGHT; ++row) {
    uint8_t* line = &y[row * WIDTH];
    for (uint32_t x = 0; x < WIDTH; ++x) {
      uint8_t v = LUMA_BACK;
      if (row < 2 * BAR_ROWS) {
        const uint32_t bit = (n >> (BITS - 1 - x / BAR_WIDTH)) & 1;
        const bool on = row < BAR_ROWS ? bit != 0 : bit == 0;
        v = on ? LUMA_ON : LUMA_OFF;
      } else {
        // A moving diagonal below the bars keeps the coder honest.
        v = uint8_t(LUMA_BACK + (((x + row + n * 4) / 16) % 2) * 40);
      }
      line[x] = v;
    }
  }
}

// Overwrites the first 441 stereo pairs and leaves the rest alone. Frame 300 gets low tone 12
// (3000 Hz) and high tone 2 (4600 Hz); frame 44 sounds the same, as the pair repeats every 256
// frames.
void add_burst(uint32_t n, std::vector<int16_t>& stereo) {
  const double pi = 3.14159265358979323846;
  const double lo = low_tone_hz(n % TONES), hi = high_tone_hz((n / TONES) % TONES);
  for (uint32_t i = 0; i < BURST_SAMPLES; ++i) {
    const double t = double(i) / SAMPLE_RATE;
    // The half-sample shift puts the peak exactly on sample 220, the (BURST_SAMPLES - 1) / 2 that
    // the analysis subtracts from the energy centroid.
    const double shape = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / BURST_SAMPLES);
    const double v = BURST_PEAK * shape * (std::sin(2 * pi * lo * t) + std::sin(2 * pi * hi * t));
    // Two tones at 0.35 each reach at most 0.7 of full scale, about 22937, so the cast cannot
    // overflow.
    const int16_t s = int16_t(std::lround(v * 32767.0));
    stereo[2 * i] = stereo[2 * i + 1] = s;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: av_sync_movie OUT.vxo SECONDS\n");
    return 2;
  }
  const uint32_t seconds = uint32_t(std::strtoul(argv[2], nullptr, 10));
  // Text that is not a number parses as 0 and is refused. 600 s makes 18000 frames, which fit the
  // 16 bars.
  if (seconds == 0 || seconds > 600) {
    std::fprintf(stderr, "av_sync_movie: SECONDS must be 1..600\n");
    return 2;
  }
  vexo::EncoderConfig config;
  config.width = WIDTH;
  config.height = HEIGHT;
  config.rate_dividend = RATE;
  config.rate_divider = 1;
  config.keyframe_interval = 60;
  config.tracks.push_back({0, SAMPLE_RATE, 2, 16, vexo::AUDIO_CODEC_DFT, 90});
  vexo::MovieEncoder* e = vexo::open_encoder(config);
  if (!e) {
    std::fprintf(stderr, "av_sync_movie: %s\n", vexo::encoder_error());
    return 1;
  }
  std::vector<uint8_t> y(WIDTH * HEIGHT), chroma((WIDTH / 2) * (HEIGHT / 2), 128);
  std::vector<int16_t> sound(2 * SAMPLES_PER_FRAME);
  // Both chroma planes share one constant grey buffer. The picture points into y, which is redrawn
  // in place and must not be resized.
  const vexo::EncoderPicture picture{y.data(), WIDTH, chroma.data(), chroma.data(), WIDTH / 2,
                                     nullptr,  0};
  const uint32_t frames = seconds * RATE;
  for (uint32_t n = 0; n < frames; ++n) {
    draw_picture(n, y);
    std::fill(sound.begin(), sound.end(), int16_t(0));
    add_burst(n, sound);
    // Each pass adds one picture and 1470 sample pairs, both 1/30 s, so sound and picture stay in
    // step.
    if (!vexo::encoder_add_picture(e, picture) ||
        !vexo::encoder_add_audio(e, 0, sound.data(), SAMPLES_PER_FRAME)) {
      std::fprintf(stderr, "av_sync_movie: %s\n", vexo::encoder_error());
      vexo::close_encoder(e);
      return 1;
    }
  }
  std::vector<uint8_t> image;
  const bool ok = vexo::encoder_finish(e, image) && vexo::write_file_atomically(argv[1], image);
  if (!ok) std::fprintf(stderr, "av_sync_movie: %s\n", vexo::encoder_error());
  vexo::close_encoder(e);
  return ok ? 0 : 1;
}
