// The back-ends on the real SDL device with SDL's disk driver: what the
// device writes must be exactly what was fed, at real-time pace, with
// several outputs mixing at once.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <vexo/sound.h>

#include "platform/os/audio_host.h"
#include "sdk/decode/sound/dsound_output.h"
#include "sdk/decode/sound/xaudio2_output.h"
#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

double wall_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void sleep_ms(uint32_t ms) {
  timespec t{0, static_cast<long>(ms) * 1000000L};
  nanosleep(&t, nullptr);
}

std::vector<int16_t> read_samples(const std::string& path, long offset) {
  std::vector<int16_t> samples;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return samples;
  std::fseek(f, offset, SEEK_SET);
  int16_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, sizeof(int16_t), 4096, f)) != 0)
    samples.insert(samples.end(), buffer, buffer + n);
  std::fclose(f);
  return samples;
}

const std::vector<Backend> kBackends = all_backends();

long file_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// One device file for the whole program: once the voice engine exists it
// keeps the device open for the rest of the process. Each test holds the
// device itself and looks only at what was written after it started.
class SdlDiskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!path_.empty()) return;
    setenv("SDL_AUDIODRIVER", "disk", 0);
    unsetenv("VEXO_AUDIO_RATE");
    unsetenv("VEXO_AUDIO_CHANNELS");
    folder_ = make_private_folder();
    ASSERT_FALSE(folder_.empty());
    path_ = folder_ + "/output.raw";
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    std::atexit([] {
      std::remove(path_.c_str());
      rmdir(folder_.c_str());
    });
    watch_sdl_audio();  // the ledger counts the models' objects
  }
  void SetUp() override {
    ASSERT_EQ(audio_host_acquire(), 1u) << "no SDL audio device";
    held_ = true;
    sleep_ms(150);  // what earlier tests left in flight reaches the file first
    offset_ = file_size(path_) & ~3L;
  }
  void TearDown() override {
    if (held_) audio_host_release();
  }
  static std::string folder_;
  static std::string path_;
  long offset_ = 0;
  bool held_ = false;
};

std::string SdlDiskTest::folder_;
std::string SdlDiskTest::path_;

class SdlDiskBackendTest : public SdlDiskTest, public ::testing::WithParamInterface<Backend> {};

TEST_P(SdlDiskBackendTest, PlaysExactlyWhatWasFedAtRealTimePace) {
  const uint32_t samples = 44100 * 2 * 6 / 10;  // 0.6 s
  TrackOpenFunction fn = GetParam().opener(0);
  ASSERT_NE(fn, nullptr);
  SoundOutput out{};
  MovieHandle movie = make_movie(15, 25, 1);  // as long as the sound: pre-rolls are cut to it
  ASSERT_EQ(fn(&out, 44100, 16, 2, 0, &movie), 1u);
  RampFeeder feeder;
  feeder.total_samples = samples;
  const double start = wall_seconds();
  // Feed like the sound thread, then keep polling while the rest plays out.
  while (wall_seconds() - start < 1.1) {
    feeder.feed(&out);
    sleep_ms(5);
  }
  out.close_output(&out);
  sleep_ms(100);  // the device writes on; our data is on disk by now
  const double elapsed = wall_seconds() - start;

  std::vector<int16_t> written = read_samples(path_, offset_);
  std::vector<int16_t> heard;
  for (int16_t v : written)
    if (v != 0) heard.push_back(v);
  ASSERT_EQ(heard.size(), samples);
  for (uint32_t k = 0; k < samples; ++k) ASSERT_EQ(heard[k], ramp_sample(k)) << k;
  // The device writes in real time: the file grew by the time that passed
  // (a loaded machine may fall a little behind, never ahead).
  double seconds = written.size() / (2.0 * 44100);
  EXPECT_GT(seconds, elapsed * 0.7) << elapsed;
  EXPECT_LT(seconds, elapsed + 0.2) << elapsed;
}

INSTANTIATE_TEST_SUITE_P(Backends, SdlDiskBackendTest, ::testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.name);
                         });

// Several outputs of every back-end at once on the one device, opened, fed
// and closed in random order while the device mixes on its own thread.
TEST_F(SdlDiskTest, ManyOutputsOpenAndCloseWhileMixing) {
  std::mt19937 rng(12345);
  struct Track {
    SoundOutput out;
    RampFeeder feeder;
    bool open;
  };
  std::vector<Track> tracks(9);
  const uint32_t rates[] = {44100, 22050, 32000};
  TrackOpenFunction open_track[3];
  for (int b = 0; b < 3; ++b) {
    open_track[b] = kBackends[b].opener(0);  // installed once, as the engine does
    ASSERT_NE(open_track[b], nullptr) << b;
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    Track& t = tracks[i];
    t.out = SoundOutput{};
    ASSERT_EQ(open_track[i % 3](&t.out, rates[i / 3], 16, 1 + i % 2, 0, nullptr), 1u) << i;
    t.feeder.total_samples = 0xFFFFFFFF / 4;
    t.open = true;
  }
  const double start = wall_seconds();
  size_t open_count = tracks.size();
  while (open_count != 0) {
    for (Track& t : tracks)
      if (t.open) t.feeder.feed(&t.out);
    sleep_ms(3);
    if (wall_seconds() - start > 0.3 && rng() % 8 == 0) {
      Track& t = tracks[rng() % tracks.size()];
      if (t.open) {
        if (rng() % 2) t.out.pause_output(&t.out, 1);
        t.out.close_output(&t.out);
        t.open = false;
        --open_count;
      }
    }
  }
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_WAVE_OUT), 0u);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOUND_BUFFER), 0u);
  EXPECT_EQ(audio_objects_alive(AUDIO_OBJECT_SOURCE_VOICE), 0u);
}

}  // namespace
}  // namespace vexo::test
