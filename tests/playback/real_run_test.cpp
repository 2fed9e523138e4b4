// A movie with a tone track played through each back-end on SDL's disk
// driver, with the player's own cycle. The device file must hold the
// engine's decoded tone, once, in order, in real time, starting as the first
// picture is shown; the pictures must come at the sound's pace. The same
// holds around a pause, and after a caller stall that restarts sound behind
// its lead-in of silence.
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
#include "sdk/decode/playback/movie.h"
#include "tests/playback/playback_support.h"
#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

const std::vector<Backend> kBackends = all_backends();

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

// First stereo frame at or after from that has a sample beyond the level.
size_t first_loud_from(const std::vector<int16_t>& s, size_t from, int level) {
  for (size_t i = from * 2; i < s.size(); ++i)
    if (std::abs(s[i]) > level) return i / 2;
  return s.size() / 2;
}

// The output frame at which reference frame ref_from lies: the best match
// of the reference from there, near where both first become loud at or
// after out_from and ref_from.
size_t align(const std::vector<int16_t>& out, size_t out_from, const std::vector<int16_t>& ref,
             size_t ref_from) {
  const size_t guess = first_loud_from(out, out_from, 200);
  const size_t ref_loud = first_loud_from(ref, ref_from, 200) - ref_from;
  const size_t span = std::min<size_t>(8192, ref.size() / 2 - ref_from);
  size_t best = 0;
  double best_error = -1;
  for (long d = -64; d <= 64; ++d) {
    const long at = long(guess) - long(ref_loud) + d;
    if (at < 0 || size_t(at) + span > out.size() / 2) continue;
    double e = 0;
    for (size_t i = 0; i < span * 2; ++i) {
      const double diff = double(out[size_t(at) * 2 + i]) - ref[ref_from * 2 + i];
      e += diff * diff;
    }
    if (best_error < 0 || e < best_error) {
      best_error = e;
      best = size_t(at);
    }
  }
  return best;
}

// How well out from frame at holds reference frames [from, from + frames):
// the gain between them, and the samples that differ by more than rounding.
struct Match {
  double gain;
  size_t mismatches, first;  // first: reference frame of the first mismatch
};

Match match(const std::vector<int16_t>& out, size_t at, const std::vector<int16_t>& ref,
            size_t from, size_t frames) {
  Match r{0, 0, 0};
  if ((at + frames) * 2 > out.size()) return {0, frames * 2, 0};
  double dot = 0, norm = 0;
  for (size_t i = 0; i < frames * 2; ++i) {
    dot += double(out[at * 2 + i]) * ref[from * 2 + i];
    norm += double(ref[from * 2 + i]) * ref[from * 2 + i];
  }
  r.gain = norm > 0 ? dot / norm : 0;
  for (size_t i = 0; i < frames * 2; ++i) {
    const double want = r.gain * ref[from * 2 + i];
    if (std::abs(out[at * 2 + i] - want) > 4 + std::abs(want) / 256 && !r.mismatches++)
      r.first = from + i / 2;
  }
  return r;
}

// Samples beyond silence in out's frames [from, to).
size_t loud_between(const std::vector<int16_t>& out, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from * 2; i < to * 2 && i < out.size(); ++i) n += std::abs(out[i]) > 2;
  return n;
}

// The first frame at or after from where at least frames silent frames begin.
size_t silence_from(const std::vector<int16_t>& out, size_t from, size_t frames) {
  size_t quiet = 0, i = from;
  for (; i < out.size() / 2 && quiet < frames; ++i)
    quiet = loud_between(out, i, i + 1) ? 0 : quiet + 1;
  return i - quiet;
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
    image_ = make_tone_movie(tone_);
    reference_ = engine_pcm(image_, tone_.track_id, &frame_ends_);
  }
  void SetUp() override {
    ASSERT_FALSE(image_.empty());
    ASSERT_FALSE(reference_.empty());
    ASSERT_EQ(audio_host_acquire(), 1u) << "no SDL audio device";
    held_ = true;
    ASSERT_EQ(audio_host_rate(), tone_.rate);
    ASSERT_EQ(audio_host_channels(), 2u);
    sleep_ms(150);  // whatever earlier tests left in flight reaches the file first
    offset_ = file_size(path_) & ~3L;
  }
  void TearDown() override {
    if (held_) audio_host_release();
  }
  // Lets the last frame's sound and what the outputs still hold play out,
  // then closes the movie. Returns its sound resynchronisations before that.
  static uint32_t play_out_and_close(MovieHandle* m) {
    const uint32_t resyncs = movie_of(m)->sound_resync_count;
    sleep_ms(1000 / tone_.fps + 300);
    close_movie(m);
    sleep_ms(100);
    return resyncs;
  }

  static ToneMovie tone_;
  static std::string path_;
  static std::vector<uint8_t> image_;
  static std::vector<int16_t> reference_;
  static std::vector<size_t> frame_ends_;  // samples decoded through each frame
  long offset_ = 0;
  bool held_ = false;
};

ToneMovie RealRun::tone_;
std::string RealRun::path_;
std::vector<uint8_t> RealRun::image_;
std::vector<int16_t> RealRun::reference_;
std::vector<size_t> RealRun::frame_ends_;

TEST_P(RealRun, PlaysTheToneOnceInOrderAtThePicturesPace) {
  ASSERT_EQ(set_sound_output(GetParam().opener), 1u);
  MovieHandle* m = open_movie(image_.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr) << get_last_error();
  ASSERT_EQ(movie_of(m)->played_track_count, 1u);
  const uint32_t frames = m->frame_count;
  ASSERT_EQ(frames, tone_.frames);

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
  const uint32_t resyncs = play_out_and_close(m);

  const uint32_t rate = tone_.rate;
  const std::vector<int16_t> out = read_samples(path_, offset_);
  const size_t ref_frames = reference_.size() / 2;
  const size_t at = align(out, 0, reference_, 0);
  ASSERT_GE(out.size() / 2, at + ref_frames) << "the tone was not played to its end";

  // Every decoded sample in order: a gap, a repeat or a lost block shifts
  // everything after it.
  const Match all = match(out, at, reference_, 0, ref_frames);
  EXPECT_NEAR(all.gain, 1.0, 0.01);
  EXPECT_EQ(all.mismatches, 0u) << "first at " << all.first * 1000.0 / rate << " ms of the tone";
  // Silence around it: nothing played before the tone, nothing again after.
  EXPECT_EQ(loud_between(out, 0, at), 0u);
  EXPECT_EQ(loud_between(out, at + ref_frames, out.size() / 2), 0u);

  // The tone's own frequencies, over the movie's length.
  const size_t tone_frames = size_t(uint64_t(frames) * rate / tone_.fps);
  EXPECT_NEAR(crossing_hz(out, at, tone_frames, 0, rate), tone_.hz[0], 3.0);
  EXPECT_NEAR(crossing_hz(out, at, tone_frames, 1, rate), tone_.hz[1], 3.0);

  // Pace: the pictures took the movie's time.
  const double period = 1.0 / tone_.fps;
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
  std::printf(
      "[ %s ] tone at %.1f ms after frame 1 shown; pictures %.3f s for %.3f s; "
      "gain %.4f; picture/sound offset worst %+.1f ms, trend %+.1f ms; file %.3f s of sound\n",
      GetParam().name, lead_in * 1000, picture_span, (frames - 1) * period, all.gain, worst * 1000,
      (late - early) * 1000, double(out.size()) / 2 / rate);
}

// The caller stalls for longer than the sound it has decoded: the outputs
// run dry and the next frame restarts sound. What was played stays played;
// after the restart comes the lead-in of silence and then, in order, the
// audio of the frames decoded from then on, with the pictures again at its
// pace.
TEST_P(RealRun, AStalledCallerRestartsSoundAfterTheLeadIn) {
  ASSERT_EQ(set_sound_output(GetParam().opener), 1u);
  MovieHandle* m = open_movie(image_.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr) << get_last_error();
  ASSERT_EQ(movie_of(m)->played_track_count, 1u);
  const uint32_t frames = m->frame_count;
  const uint32_t stalled = 10;     // the frame after which the caller stalls
  const uint32_t stall_ms = 1100;  // longer than the sound decoded ahead
  ASSERT_LT(stalled, movie_of(m)->sound_tracks[0].last_sync_frame);
  const uint32_t preload_bytes = movie_of(m)->sound_tracks[0].preload_bytes;

  std::vector<long> file_at(frames + 1);
  long restart_file = 0;
  uint32_t resyncs_at_stall = 0;
  ASSERT_EQ(start_async_decode(m, 0), 1u);
  for (uint32_t k = 1; k <= frames; ++k) {
    ASSERT_EQ(show_due_frame(m), k);
    file_at[k] = file_size(path_);
    if (k == frames) break;
    if (k == stalled) {
      sleep_ms(stall_ms);
      advance_and_decode(m);
      restart_file = file_size(path_);
      resyncs_at_stall = movie_of(m)->sound_resync_count;
    } else {
      advance_and_decode(m);
    }
  }
  const uint32_t resyncs = play_out_and_close(m);
  EXPECT_EQ(resyncs_at_stall, 1u);
  EXPECT_EQ(resyncs, 1u) << "sound restarted again after the stall";

  const uint32_t rate = tone_.rate;
  const std::vector<int16_t> out = read_samples(path_, offset_);
  const std::vector<int16_t>& ref = reference_;
  const size_t ref_frames = ref.size() / 2;

  // Before the stall: the tone from its start, up to at most what was
  // decoded by then; the outputs may drop what they still held when they
  // were stopped (less than one of their buffers and a hand-over).
  const size_t at1 = align(out, 0, ref, 0);
  const size_t end1 = silence_from(out, at1, rate / 10);
  const size_t decoded_before = frame_ends_[stalled - 1] / 2;
  const size_t played_before = std::min(end1 - at1, decoded_before);
  EXPECT_LE(end1 - at1, decoded_before);
  EXPECT_GT(played_before + rate / 10, decoded_before)
      << "more than 100 ms of decoded sound was never played";
  const Match first = match(out, at1, ref, 0, played_before);
  EXPECT_EQ(first.mismatches, 0u) << "first at " << first.first * 1000.0 / rate << " ms";

  // After the restart: silence, then the audio from the first frame decoded
  // after it to the end.
  const size_t at2 = align(out, end1, ref, decoded_before);
  const Match second = match(out, at2, ref, decoded_before, ref_frames - decoded_before);
  EXPECT_NEAR(second.gain, 1.0, 0.01);
  EXPECT_EQ(second.mismatches, 0u) << "first at " << second.first * 1000.0 / rate << " ms";
  EXPECT_EQ(loud_between(out, end1, at2), 0u);
  EXPECT_EQ(loud_between(out, at2 + ref_frames - decoded_before, out.size() / 2), 0u);

  // The silence after the restart is the lead-in.
  const double lead_in = (double(at2) - double(restart_file - offset_) / 4) / rate;
  const double preload = double(preload_bytes) / 4 / rate;
  EXPECT_GT(lead_in, preload - 0.04 * kSlack);
  EXPECT_LT(lead_in, preload + 0.1 * kSlack);

  // The clock restarted with the sound: once the lead-in has played, frame k
  // is shown when the device plays the audio of movie time (k - 1) periods.
  const double period = 1.0 / tone_.fps;
  const double restart_audio = double(decoded_before) / rate;  // movie time at at2
  double worst = 0;
  uint32_t compared = 0;
  for (uint32_t k = stalled + 1; k <= frames; ++k) {
    const double movie_time = (k - 1) * period;
    if (movie_time < restart_audio + 0.05) continue;
    const double played = (double(file_at[k] - offset_) / 4 - double(at2)) / rate + restart_audio;
    const double drift = played - movie_time;
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
    ++compared;
  }
  EXPECT_GE(compared, 5u);
  // The clock restarts one frame after the restart and the first part after
  // it holds up to a block more than its frame's share: about a frame ahead.
  EXPECT_LT(std::fabs(worst), 0.15 * kSlack);
  std::printf(
      "[ %s ] stall of %u ms after frame %u: %.1f ms of decoded sound unplayed; "
      "lead-in %.1f ms (ring preload %.1f ms); picture/sound offset after it worst "
      "%+.1f ms\n",
      GetParam().name, stall_ms, stalled, (decoded_before - played_before) * 1000.0 / rate,
      lead_in * 1000, preload * 1000, worst * 1000);
}

// Pausing mid-movie for longer than the ring back-end's stall limit: the
// sound stops and resumes exactly where it was, nothing dropped or played
// twice, and the clock continues where it stopped.
TEST_P(RealRun, PausedSoundResumesWhereItStopped) {
  ASSERT_EQ(set_sound_output(GetParam().opener), 1u);
  MovieHandle* m = open_movie(image_.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr) << get_last_error();
  const uint32_t frames = m->frame_count;
  const uint32_t paused_after = 15;
  const uint32_t pause_ms = 500;
  std::vector<long> file_at(frames + 1);
  double paused_for = 0;
  ASSERT_EQ(start_async_decode(m, 0), 1u);
  for (uint32_t k = 1; k <= frames; ++k) {
    ASSERT_EQ(show_due_frame(m), k);
    file_at[k] = file_size(path_);
    if (k == frames) break;
    if (k == paused_after) {
      const double t = wall_seconds();
      EXPECT_EQ(pause_movie(m, 1), 1u);
      sleep_ms(pause_ms);
      EXPECT_EQ(pause_movie(m, 0), 0u);
      paused_for = wall_seconds() - t;
    }
    advance_and_decode(m);
  }
  const uint32_t resyncs = play_out_and_close(m);
  EXPECT_EQ(resyncs, 0u);

  const uint32_t rate = tone_.rate;
  const std::vector<int16_t> out = read_samples(path_, offset_);
  const size_t ref_frames = reference_.size() / 2;
  const size_t at1 = align(out, 0, reference_, 0);
  const size_t end1 = silence_from(out, at1, rate / 10);
  const size_t len1 = end1 - at1;
  ASSERT_LT(len1, ref_frames) << "no pause in the sound";
  EXPECT_EQ(match(out, at1, reference_, 0, len1).mismatches, 0u);

  // The sound after the pause continues at the very next sample: the first
  // loud output sample after it is the next reference sample, or one a few
  // frames on when those between were as quiet as silence.
  const size_t at2 = first_loud_from(out, end1, 2);
  size_t from = len1, bad = ~size_t(0);
  for (size_t r = len1; r <= len1 + 4 && r < ref_frames; ++r) {
    const size_t b = match(out, at2, reference_, r, ref_frames - r).mismatches;
    if (b < bad) {
      bad = b;
      from = r;
    }
  }
  EXPECT_EQ(bad, 0u) << "the sound after the pause is not the continuation";
  EXPECT_EQ(loud_between(reference_, len1, from), 0u) << "sound was dropped at the pause";
  EXPECT_EQ(loud_between(out, at2 + ref_frames - from, out.size() / 2), 0u);
  const double gap = double(at2 - end1) / rate;
  EXPECT_NEAR(gap, paused_for, 0.06 * kSlack);

  // The clock continued where it stopped: before and after the pause frame k
  // is shown when the device plays movie time (k - 1) periods.
  const double period = 1.0 / tone_.fps;
  double worst = 0;
  for (uint32_t k = 1; k <= frames; ++k) {
    const double q = double(file_at[k] - offset_) / 4;
    if (k > paused_after && q < double(at2)) continue;  // the device still plays the silence
    const double played =
        k <= paused_after ? (q - double(at1)) / rate : (q - double(at2) + double(from)) / rate;
    const double drift = played - (k - 1) * period;
    if (std::fabs(drift) > std::fabs(worst)) worst = drift;
  }
  EXPECT_LT(std::fabs(worst), 0.12 * kSlack);
  std::printf(
      "[ %s ] paused %.1f ms after frame %u: silence of %.1f ms, resumed at the next "
      "sample; picture/sound offset worst %+.1f ms\n",
      GetParam().name, paused_for * 1000, paused_after, gap * 1000, worst * 1000);
}

INSTANTIATE_TEST_SUITE_P(Backends, RealRun, ::testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vexo::test
