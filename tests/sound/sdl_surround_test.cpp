// The voice back-end on a real six-channel SDL device (disk driver): the
// device's channel count reaches the output record, and a speaker matrix puts the
// track on the speakers it names.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/decode/sound/xaudio2_output.h"
#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

TEST(SdlSurround, MatrixRoutesStereoToRearSpeakers) {
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("VEXO_AUDIO_CHANNELS", "6", 1);
  const std::string folder = make_private_folder();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/output.raw";
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);

  TrackOpenFunction fn = open_xaudio2_output(0);
  ASSERT_NE(fn, nullptr);
  ASSERT_EQ(audio_host_channels(), 6u);
  MovieHandle movie = make_movie(5, 25, 1);  // 0.2 s
  SoundOutput out{};
  ASSERT_EQ(fn(&out, 44100, 16, 2, 0, &movie), 1u);
  EXPECT_EQ(out.device_channels, 6u);

  float levels[16] = {};
  levels[4 * 2 + 0] = 1.0f;  // left on speaker 4
  levels[5 * 2 + 1] = 1.0f;  // right on speaker 5
  out.apply_speaker_matrix(&out, levels, 6);

  RampFeeder feeder;
  feeder.total_samples = 44100 * 2 / 5;
  for (int t = 0; t < 80; ++t) {
    feeder.feed(&out);
    timespec pause{0, 5000000};
    nanosleep(&pause, nullptr);
  }
  out.close_output(&out);

  std::vector<int16_t> file;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int16_t buffer[6 * 1024];
    size_t n;
    while ((n = std::fread(buffer, 2, 6 * 1024, f)) != 0)
      file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
  }
  std::remove(path.c_str());
  rmdir(folder.c_str());
  std::vector<int16_t> heard;  // interleaved like the track: speaker 4, speaker 5
  for (size_t i = 0; i + 6 <= file.size(); i += 6) {
    for (int c = 0; c < 4; ++c) ASSERT_EQ(file[i + c], 0) << "speaker " << c << " frame " << i / 6;
    if (file[i + 4] != 0 || file[i + 5] != 0) {
      heard.push_back(file[i + 4]);
      heard.push_back(file[i + 5]);
    }
  }
  ASSERT_EQ(heard.size(), feeder.total_samples);
  for (uint32_t k = 0; k < feeder.total_samples; ++k) ASSERT_EQ(heard[k], ramp_sample(k)) << k;
}

}  // namespace
}  // namespace vexo::test
