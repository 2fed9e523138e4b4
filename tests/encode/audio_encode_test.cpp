// Audio blocks decode back to the input within the quality the setting asks
// for, in both variants and every frame_len class, and the parts keep the
// sound 750 ms ahead of the pictures.
#include <gtest/gtest.h>

#include "sdk/encode/audio_encoder.h"
#include "tests/encode/audio_decode_check.h"
#include "tests/encode/audio_signal.h"

namespace {

struct AudioCase {
  uint32_t rate, channels;
  bool dct;
};

class AudioRoundTrip : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioRoundTrip, PartsYieldTheTrackAheadOfThePictures) {
  const AudioCase c = GetParam();
  vexo::AudioTrackEncoder t;
  ASSERT_TRUE(vexo::audio_track_init(t, c.rate, c.channels, c.dct, 75));
  t.pcm = vexo_test::music_signal(c.rate, c.channels, 1.3);
  const uint32_t frames = 20, dividend = 15, divider = 1;  // 15 fps
  std::vector<std::vector<uint8_t>> parts;
  uint32_t buffer_bytes = 0;
  vexo::audio_track_parts(t, frames, dividend, divider, parts, buffer_bytes);
  ASSERT_EQ(parts.size(), frames);
  vexo_test::TrackDecoder dec(c.rate, c.channels, c.dct);
  const size_t total_frames = t.pcm.size() / c.channels;
  const uint32_t advance = vexo::audio_block_advance(t);
  for (uint32_t k = 1; k <= frames; ++k) {
    const auto& p = parts[k - 1];
    if (!p.empty()) {
      uint32_t count = dec.decode_part(p.data(), uint32_t(p.size()));
      ASSERT_NE(count, 0xFFFFFFFFu) << "frame " << k;
      EXPECT_EQ(count % (advance * 2), 0u) << "a part holds whole blocks";
    }
    // Up to frame k: the audio of k frame durations + 750 ms, and less
    // than one block more.
    size_t need = std::min<size_t>(total_frames, size_t(std::ceil((k / 15.0 + 0.75) * c.rate)));
    size_t have = dec.pcm.size() / c.channels;
    EXPECT_GE(have, need) << "frame " << k;
    EXPECT_LT(have, need + advance / c.channels + 1) << "frame " << k;
  }
  // The last 750 ms of frames carry nothing once the track is complete.
  EXPECT_TRUE(parts.back().empty());
  EXPECT_GT(buffer_bytes, 0u);
  double snr = vexo_test::segmental_snr(t.pcm, dec.pcm, c.rate / 50 * c.channels);
  EXPECT_GT(snr, 18.0) << c.rate << " Hz " << c.channels << " ch " << (c.dct ? "dct" : "dft");
}

INSTANTIATE_TEST_SUITE_P(Variants, AudioRoundTrip,
                         ::testing::Values(AudioCase{44100, 2, false}, AudioCase{44100, 2, true},
                                           AudioCase{48000, 1, false}, AudioCase{32000, 2, true},
                                           AudioCase{22050, 1, false}, AudioCase{16000, 2, false},
                                           AudioCase{11025, 1, true}, AudioCase{8000, 2, true}));

}  // namespace
