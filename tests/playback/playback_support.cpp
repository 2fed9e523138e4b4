/*
 * Makes tone movies with the encoder and collects their decoded sound through a capture back-end
 * that takes the place of a real sound output. engine_pcm installs the back-end, steps through the
 * movie, and the commit callback appends each block to the vector g_capture points to. That
 * pointer and the buffer are globals, so only one capture can run at a time. The remaining helpers
 * give the tests a clock, a sleep and the player's frame cycle.
 */
#include "tests/playback/playback_support.h"

#include <time.h>

#include <cmath>
#include <cstring>

#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"

namespace vexo::test {
namespace {

// The reference run hands every decoded byte to this capture.
std::vector<int16_t>* g_capture = nullptr;
alignas(16) uint8_t g_capture_buffer[1 << 16];

// Clears the whole output first, so any callback not set below is null. The callbacks are plain
// functions without captures, which is why they reach the vector through g_capture.
uint32_t capture_open(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                      MovieHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->feed_mode = 1;  // fed on the caller's thread: nothing runs behind the test
  // Room is always reported, so the capture never holds back the decoder.
  out->wants_data = [](SoundOutput*) -> uint32_t { return 1; };
  out->get_buffer = [](SoundOutput*, void** b, uint32_t* n) -> uint32_t {
    *b = g_capture_buffer;
    *n = sizeof g_capture_buffer;
    return 1;
  };
  // n is in bytes, so 4096 bytes append 2048 samples. The data is copied before returning, so the
  // same buffer can be handed out again at once. With no capture running the block is dropped but
  // still accepted.
  out->commit = [](SoundOutput*, uint32_t n) -> uint32_t {
    const int16_t* s = reinterpret_cast<const int16_t*>(g_capture_buffer);
    if (g_capture) g_capture->insert(g_capture->end(), s, s + n / 2);
    return 1;
  };
  out->pause_output = [](SoundOutput*, uint32_t p) -> uint32_t { return p; };
  out->set_playing = [](SoundOutput*, uint32_t on) -> uint32_t { return on; };
  out->close_output = [](SoundOutput*) {};
  return 1;
}

TrackOpenFunction capture_opener(uintptr_t) { return capture_open; }

}  // namespace

// The monotonic clock does not jump when the system time is set; only differences between two
// calls mean anything.
double wall_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleep_ms(uint32_t ms) {
  // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

std::vector<uint8_t> make_tone_movie(const ToneMovie& s) {
  EncoderConfig config;
  config.width = s.width;
  config.height = s.height;
  config.rate_dividend = s.fps;
  config.rate_divider = 1;
  config.quality = 60;
  config.tracks.push_back({s.track_id, s.rate, s.channels, 16, AUDIO_CODEC_DFT, 100});
  MovieEncoder* e = open_encoder(config);
  if (!e) return {};

  // With the defaults 40 * 44100 / 25 gives 70560 sample frames, or 1.6 s, the same as 40 pictures
  // at 25 fps.
  const uint64_t sample_frames = uint64_t(s.frames) * s.rate / s.fps;
  std::vector<int16_t> pcm(sample_frames * s.channels);
  for (uint64_t i = 0; i < sample_frames; ++i)
    for (uint32_t c = 0; c < s.channels; ++c)
      pcm[i * s.channels + c] =
          int16_t(std::lround(s.amplitude * std::sin(2 * M_PI * s.hz[c] * double(i) / s.rate)));
  encoder_add_audio(e, 0, pcm.data(), uint32_t(sample_frames));

  // Half-size colour planes round up, so a width of 33 needs 17. The value 128 is neutral, leaving
  // a grey picture.
  const uint32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
  std::vector<uint8_t> y(s.width * s.height), cb(cw * ch, 128), cr(cw * ch, 128);
  for (uint32_t f = 0; f < s.frames; ++f) {
    // The brightness wraps at 256: the last corner of a 32 x 32 picture in frame 39 is 248 + 234 =
    // 482, stored as 226.
    for (uint32_t r = 0; r < s.height; ++r)
      for (uint32_t c = 0; c < s.width; ++c) y[r * s.width + c] = uint8_t((r + c) * 4 + f * 6);
    EncoderPicture picture{y.data(), s.width, cb.data(), cr.data(), cw, nullptr, 0};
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

std::vector<int16_t> engine_pcm(const std::vector<uint8_t>& image, uint32_t track_id,
                                std::vector<size_t>* frame_ends, uint32_t extra_flags) {
  std::vector<int16_t> pcm;
  if (!set_sound_output(capture_opener)) return pcm;
  set_sound_tracks(1, &track_id);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY | OPEN_SOUND_TRACKS | extra_flags);
  if (!m) return pcm;
  // Set only while frames are stepped and cleared before closing, so no callback keeps a pointer
  // to the local vector after the return.
  g_capture = &pcm;
  pause_movie(m, 1);  // no clock: every frame decoded once, in order
  for (uint32_t i = 1; i <= m->frame_count; ++i) {
    start_async_decode(m, 0);
    wait_async_decode(m);  // the frame's audio is handed over as it ends
    if (frame_ends) frame_ends->push_back(pcm.size());
    if (i < m->frame_count) next_frame(m);
  }
  g_capture = nullptr;
  close_movie(m);
  return pcm;
}

// A decode must already have been posted. Waiting for it before reading last_decoded_frame makes
// the number that of the finished frame.
uint32_t show_due_frame(MovieHandle* movie) {
  while (wait_for_frame(movie)) sleep_ms(1);
  wait_async_decode(movie);
  return movie_of(movie)->last_decoded_frame;
}

void advance_and_decode(MovieHandle* movie) {
  next_frame(movie);
  start_async_decode(movie, 0);
}

}  // namespace vexo::test
