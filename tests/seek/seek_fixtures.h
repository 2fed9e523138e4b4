// Movies for the seek tests, made by our encoder, and the pictures a caller
// copies out of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/encode/movie_encoder.h"
#include "tests/encode/synthetic.h"

namespace vexo::seek_test {

struct MovieShape {
  uint32_t width = 48, height = 32;
  uint32_t frames = 30;
  uint32_t fps = 25;
  uint32_t keyframe_interval = 0;
  char revision = 'i';
  bool tone = false;  // one stereo 22050 Hz track with id 0
  uint32_t quality = 60;
};

// Large enough (about 0.8 MB) to be streamed through the smallest ring.
constexpr MovieShape kStreamedShape{416, 304, 40, 25, 6, 'i', false, 98};

inline std::vector<uint8_t> make_movie(const MovieShape& s) {
  EncoderConfig config;
  config.width = s.width;
  config.height = s.height;
  config.rate_dividend = s.fps;
  config.rate_divider = 1;
  config.revision = s.revision;
  config.quality = s.quality;
  config.keyframe_interval = s.keyframe_interval;
  const uint32_t rate = 22050;
  if (s.tone) config.tracks.push_back({0, rate, 2, 16, AUDIO_CODEC_DFT, 90});
  MovieEncoder* e = open_encoder(config);
  if (!e) return {};
  if (s.tone) {
    // A rising chirp: no stretch of it repeats, so a misplaced lead-in shows.
    const uint32_t n = s.frames * rate / s.fps;
    std::vector<int16_t> pcm(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
      const double t = double(i) / rate;
      pcm[2 * i] = int16_t(std::lround(8000 * std::sin(2 * M_PI * (300 + 200 * t) * t)));
      pcm[2 * i + 1] = int16_t(std::lround(6000 * std::sin(2 * M_PI * (500 + 90 * t) * t)));
    }
    encoder_add_audio(e, 0, pcm.data(), n);
  }
  // The lower half stands still, so that a frame after the first of its
  // keyframe interval changes only part of the picture.
  const vexo_test::Frame420 still = vexo_test::make_frame(s.width, s.height, 0, 0, 7);
  const uint32_t cw = (s.width + 1) / 2;
  for (uint32_t f = 0; f < s.frames; ++f) {
    vexo_test::Frame420 p = vexo_test::make_frame(s.width, s.height, int(f) * 3, int(f), 7);
    const size_t y_from = size_t(s.height / 2) * s.width, c_from = size_t(s.height / 4) * cw;
    std::copy(still.y.begin() + long(y_from), still.y.end(), p.y.begin() + long(y_from));
    std::copy(still.cb.begin() + long(c_from), still.cb.end(), p.cb.begin() + long(c_from));
    std::copy(still.cr.begin() + long(c_from), still.cr.end(), p.cr.begin() + long(c_from));
    EncoderPicture picture{p.y.data(), s.width, p.cb.data(), p.cr.data(), (s.width + 1) / 2,
                           nullptr,    0};
    if (!encoder_add_picture(e, picture)) {
      close_encoder(e);
      return {};
    }
  }
  std::vector<uint8_t> image;
  const bool done = encoder_finish(e, image);
  close_encoder(e);
  if (!done) image.clear();
  return image;
}

using Picture = std::vector<uint32_t>;

inline Picture copy_picture(MovieHandle* m, uint32_t flags = 0) {
  Picture p(size_t(m->width) * m->height, 0xCDCDCDCDu);  // what a skipped block would leave
  copy_to_buffer(m, p.data(), int32_t(m->width * 4), m->height, m->width, m->height,
                 SURFACE_RGBX32 | flags);
  return p;
}

// A player's picture: every frame is copied into it as the engine sees fit
// (only the changed blocks when few changed), over the frame shown before.
struct Screen {
  Picture pixels;
  const Picture& show(MovieHandle* m) {
    pixels.resize(size_t(m->width) * m->height, 0xCDCDCDCDu);
    copy_to_buffer(m, pixels.data(), int32_t(m->width * 4), m->height, m->width, m->height,
                   SURFACE_RGBX32);
    return pixels;
  }
};

}  // namespace vexo::seek_test
