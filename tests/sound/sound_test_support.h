// Shared by the sound tests: the fake device set-up, a movie to open tracks
// with, and the engine's feeding loop in miniature.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <vexo/sound.h>

#include "platform/os/audio_host.h"
#include "tests/support/device_inspection.h"
#include "tests/support/fake_audio.h"
#include <vexo/movie.h>

namespace vexo::test {

struct Backend {
  const char* name;
  SoundOutputOpener opener;
};

inline void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// The three back-ends, as the player's choices name them (wave-out, the
// ring, voices).
inline std::vector<Backend> all_backends() {
  std::vector<Backend> all;
  for (uint32_t choice : {1u, 0u, 2u}) {
    Backend b{};
    b.opener = sound_output_for_choice(choice, &b.name);
    all.push_back(b);
  }
  return all;
}

// A movie of frames frames at dividend/divider frames per second.
inline MovieHandle make_movie(uint32_t frames, uint32_t dividend, uint32_t divider) {
  MovieHandle m{};
  m.frame_count = frames;
  m.rate_dividend = dividend;
  m.rate_divider = divider;
  return m;
}

// A fresh folder of this test's own under the temporary directory (empty
// on failure); the caller removes it.
inline std::string make_private_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string folder = base != nullptr && *base != 0 ? base : "/tmp";
  folder += "/vexo_sound_XXXXXX";
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

// The value of 16-bit sample index k of a ramp: never 0 and never repeating
// within 60000 samples, so gaps and repeats show in the output.
inline int16_t ramp_sample(uint32_t k) { return static_cast<int16_t>(1 + k % 30000); }

// Feeds like the sound thread: while the output wants data and more than
// min_feed (or, at the end, anything) is left, fill the buffer with the next
// ramp samples and commit. Returns the bytes committed.
struct RampFeeder {
  uint32_t next_sample = 0;    // 16-bit samples handed over so far
  uint32_t total_samples = 0;  // samples the "movie" has
  uint32_t feed(SoundOutput* out) {
    uint32_t committed = 0;
    while (out->wants_data(out)) {
      uint32_t left = (total_samples - next_sample) * 2;
      if (left == 0) break;
      void* buffer = nullptr;
      uint32_t size = 0;
      if (!out->get_buffer(out, &buffer, &size)) break;
      uint32_t n = size < left ? size : left;
      int16_t* s = static_cast<int16_t*>(buffer);
      for (uint32_t i = 0; i < n / 2; ++i) s[i] = ramp_sample(next_sample + i);
      next_sample += n / 2;
      out->commit(out, n);
      committed += n;
    }
    return committed;
  }
};

// Checks that the non-zero samples of the fake device's output are exactly
// samples 0.. of the ramp, in order, with nothing missing or repeated.
inline void expect_ramp_output(uint32_t expected_samples) {
  uint32_t count = 0;
  const int16_t* out = fake_audio_output(&count);
  std::vector<int16_t> heard;
  for (uint32_t i = 0; i < count; ++i)
    if (out[i] != 0) heard.push_back(out[i]);
  ASSERT_EQ(heard.size(), expected_samples);
  for (uint32_t k = 0; k < expected_samples; ++k)
    ASSERT_EQ(heard[k], ramp_sample(k)) << "sample " << k;
}

// Every test starts on a fresh fake device: 44100 Hz stereo unless asked.
class FakeDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_audio_install(44100, 2, 1000); }
  void TearDown() override { fake_audio_clear_output(); }
};

}  // namespace vexo::test
