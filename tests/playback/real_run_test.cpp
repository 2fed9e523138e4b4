// A movie with a tone track played through each back-end on SDL's disk
// driver, with the player's own cycle. The device file must hold the
// engine's decoded tone, once, in order, in real time, starting as the first
// picture is shown; the pictures must come at the sound's pace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "platform/os/audio_host.h"
#include "sdk/decode/movie.h"
#include "tests/playback/playback_support.h"

namespace vexo::test {
namespace {

struct Backend {
  const char* name;
  SoundOutputOpener opener;
};

const Backend kBackends[] = {
    {"waveout", open_waveout_output},
    {"dsound", open_dsound_output},
    {"voice", open_xaudio2_output},
};

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

std::vector<int16_t> read_samples(const std::string& path, long offset) {
  std::vector<int16_t> samples;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return samples;
  std::fseek(f, offset, SEEK_SET);
  int16_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(int16_t), 4096, f)) != 0)
    samples.insert(samples.end(), buffer, buffer + n);
  std::fclose(f);
  return samples;
}

// First stereo frame with a sample beyond the level.
size_t first_loud(const std::vector<int16_t>& s, int level) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > level) return i / 2;
  return s.size() / 2;
}

// The output frame at which reference frame 0 lies: the best match of the
// reference's start near where both first become loud.
size_t align(const std::vector<int16_t>& out, const std::vector<int16_t>& ref) {
  const size_t guess = first_loud(out, 200);
  const size_t ref_loud = first_loud(ref, 200);
  const size_t span = std::min<size_t>(8192, ref.size() / 2);
  size_t best = 0;
  double best_error = -1;
  for (long d = -64; d <= 64; ++d) {
    const long at = long(guess) - long(ref_loud) + d;
    if (at < 0 || size_t(at) + span > out.size() / 2) continue;
    double e = 0;
    for (size_t i = 0; i < span * 2; ++i) {
      const double diff = double(out[size_t(at) * 2 + i]) - ref[i];
      e += diff * diff;
    }
    if (best_error < 0 || e < best_error) {
      best_error = e;
      best = size_t(at);
    }
  }
  return best;
}

// Zero crossings of one channel over frames [from, from + frames), as Hz.
double crossing_hz(const std::vector<int16_t>& s, size_t from, size_t frames, uint32_t channel,
                   uint32_t rate) {
  uint32_t crossings = 0;
  for (size_t i = from + 1; i < from + frames; ++i) {
    const int a = s[(i - 1) * 2 + channel], b = s[i * 2 + channel];
    if ((a < 0 && b >= 0) || (a >= 0 && b < 0)) ++crossings;
  }
  return crossings / 2.0 / (double(frames) / rate);
}

// The disk driver sleeps a whole buffer's time after mixing each buffer, so
// under a sanitizer's slow mixing the device itself runs a few percent slow,
// and a short movie ends before the outputs' speed measurement could follow.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kSlack = 3.0;
#else
constexpr double kSlack = 1.0;
#endif

// One device file per program. The device stays open while each test runs
// (and, once the voice engine exists, for the rest of the process), so each
// test looks only at what was written after it started.
class RealRun : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {
    if (!path_.empty()) return;
    setenv("SDL_AUDIODRIVER", "disk", 0);
    unsetenv("SDL_DISKAUDIODELAY");
    unsetenv("VEXO_AUDIO_RATE");
    unsetenv("VEXO_AUDIO_CHANNELS");
    path_ = "/tmp/vexo_playback_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    std::atexit([] { std::remove(path_.c_str()); });
    start_async_thread(0);
    image_ = make_tone_movie(spec_);
    reference_ = engine_pcm(image_, spec_.track_id);
  }
  void SetUp() override {
    ASSERT_FALSE(image_.empty());
    ASSERT_FALSE(reference_.empty());
    ASSERT_EQ(audio_host_acquire(), 1u) << "no SDL audio device";
    held_ = true;
    ASSERT_EQ(audio_host_rate(), spec_.rate);
    ASSERT_EQ(audio_host_channels(), 2u);
    sleep_ms(150);  // whatever earlier tests left in flight reaches the file first
    offset_ = file_size(path_) & ~3L;
  }
  void TearDown() override {
    if (held_) audio_host_release();
  }

  static ToneSpec spec_;
  static std::string path_;
  static std::vector<uint8_t> image_;
  static std::vector<int16_t> reference_;
  long offset_ = 0;
  bool held_ = false;
};

ToneSpec RealRun::spec_;
std::string RealRun::path_;
std::vector<uint8_t> RealRun::image_;
std::vector<int16_t> RealRun::reference_;

TEST_P(RealRun, PlaysTheToneOnceInOrderAtThePicturesPace) {
  ASSERT_EQ(set_sound_output(GetParam().opener), 1u);
  MovieHandle* m = open_movie(image_.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr) << get_last_error();
  ASSERT_EQ(movie_of(m)->played_track_count, 1u);
  const uint32_t frames = m->frame_count;
  ASSERT_EQ(frames, spec_.frames);

  // The player's cycle; each frame's showing time and the device file's
  // length at that moment.
  std::vector<double> shown_at(frames + 1);
  std::vector<long> file_at(frames + 1);
  ASSERT_EQ(start_async_decode(m, 0), 1u);
  for (uint32_t k = 1; k <= frames; ++k) {
    const uint32_t shown = show_due_frame(m);
    shown_at[k] = wall_seconds();
    file_at[k] = file_size(path_);
    ASSERT_EQ(shown, k);
    if (k < frames) advance_and_decode(m);
  }
  const uint32_t resyncs = movie_of(m)->sound_resync_count;
  // The last frame's sound, and what the outputs still hold, play out.
  sleep_ms(1000 / spec_.fps + 500);
  close_movie(m);
  sleep_ms(100);

  const uint32_t rate = spec_.rate;
  const std::vector<int16_t> out = read_samples(path_, offset_);
  const size_t ref_frames = reference_.size() / 2;
  const size_t at = align(out, reference_);
  ASSERT_GE(out.size() / 2, at + ref_frames) << "the tone was not played to its end";

  // Every decoded sample in order: a gap, a repeat or a lost block shifts
  // everything after it.
  double dot = 0, norm = 0;
  for (size_t i = 0; i < reference_.size(); ++i) {
    dot += double(out[at * 2 + i]) * reference_[i];
    norm += double(reference_[i]) * reference_[i];
  }
  const double gain = dot / norm;
  EXPECT_NEAR(gain, 1.0, 0.01);
  size_t mismatches = 0, first_mismatch = 0;
  for (size_t i = 0; i < reference_.size(); ++i) {
    const double want = gain * reference_[i];
    if (std::abs(out[at * 2 + i] - want) > 4 + std::abs(want) / 256) {
      if (!mismatches++) first_mismatch = i / 2;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first at " << first_mismatch * 1000.0 / rate << " ms of the tone";
  // Silence around it: nothing played before the tone, nothing again after.
  size_t loud_outside = 0;
  for (size_t i = 0; i < at * 2; ++i) loud_outside += std::abs(out[i]) > 2;
  for (size_t i = (at + ref_frames) * 2; i < out.size(); ++i) loud_outside += std::abs(out[i]) > 2;
  EXPECT_EQ(loud_outside, 0u);

  // The tone's own frequencies, over the movie's length.
  const size_t tone_frames = size_t(uint64_t(frames) * rate / spec_.fps);
  EXPECT_NEAR(crossing_hz(out, at, tone_frames, 0, rate), spec_.hz[0], 3.0);
  EXPECT_NEAR(crossing_hz(out, at, tone_frames, 1, rate), spec_.hz[1], 3.0);

  // Pace: the pictures took the movie's time.
  const double period = 1.0 / spec_.fps;
  const double picture_span = shown_at[frames] - shown_at[1];
  EXPECT_NEAR(picture_span, (frames - 1) * period, 0.06 + 0.05 * (frames - 1) * period);
  EXPECT_EQ(resyncs, 0u);

  // The clock follows the sound: when frame k is shown, the device is
  // (k - 1) periods into the tone. Frame 1's offset is the lead-in before the
  // tone starts (the file runs up to one device buffer ahead of the clock).
  auto tone_seconds_at = [&](uint32_t k) {
    return (double(file_at[k] - offset_) / 4 - double(at)) / rate;
  };
  const double lead_in = -tone_seconds_at(1);
  double worst = 0, early = 0, late = 0;
  const uint32_t window = 10;  // frames averaged at each end
  for (uint32_t k = 1; k <= frames; ++k) {
    const double drift = tone_seconds_at(k) - (k - 1) * period;
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
    if (k <= window) early += drift / window;
    if (k > frames - window) late += drift / window;
  }
  EXPECT_LT(std::fabs(worst), 0.12 * kSlack);
  // No trend: a clock running at another speed than the sound drifts away.
  EXPECT_LT(std::fabs(late - early), 0.03 * kSlack);
  EXPECT_GT(lead_in, -0.06);
  EXPECT_LT(lead_in, 0.2);
  std::printf("[ %s ] tone at %.1f ms after frame 1 shown; pictures %.3f s for %.3f s; "
              "gain %.4f; picture/sound offset worst %+.1f ms, trend %+.1f ms; file %.3f s of sound\n",
              GetParam().name, lead_in * 1000, picture_span, (frames - 1) * period, gain,
              worst * 1000, (late - early) * 1000, double(out.size()) / 2 / rate);
}

INSTANTIATE_TEST_SUITE_P(Backends, RealRun, ::testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vexo::test
