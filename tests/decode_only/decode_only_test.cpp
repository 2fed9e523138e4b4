// A program that decodes with libvexo alone: no SDL2 in the process, frames
// decode and convert, sound back-ends refuse without a device (the movie
// still plays), and a device of the program's own plays the tracks.
#include <gtest/gtest.h>
#include <vexo/vexo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library_support.h"

namespace {

using namespace vexo;

constexpr uint32_t kTrack = 5;

TEST(DecodeOnly, LoadsLibvexoWithoutSdl) {
  EXPECT_TRUE(loaded("libvexo.so"));
  EXPECT_FALSE(loaded("libvexo-sdl"));
  for (const std::string& path : loaded_objects())
    EXPECT_EQ(path.find("SDL"), std::string::npos) << path << " is loaded";
}

TEST(DecodeOnly, VersionIsTheProjectVersion) {
  EXPECT_STREQ(vexo_version(), VEXO_PROJECT_VERSION);
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(VEXO_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(vexo_version_number(), major << 16 | minor << 8 | patch);
}

// Steps through every frame, converting each into RGB24: the frames are
// flat grey, each brighter than the one before.
void play_through(MovieHandle* m) {
  std::vector<uint8_t> rgb(176 * 3 * 144);
  int previous = -1;
  for (uint32_t i = 1; i <= m->frame_count; ++i) {
    ASSERT_EQ(m->current_frame, i);
    ASSERT_EQ(start_async_decode(m, 0), 1u);
    wait_async_decode(m);
    copy_to_buffer(m, rgb.data(), 176 * 3, 144, 176, 144, SURFACE_RGB24 | COPY_FULL | COPY_NO_SKIP);
    EXPECT_GT(int(rgb[1]), previous) << "frame " << i;
    EXPECT_EQ(rgb[1], rgb[176 * 3 * 143 + 3 * 175 + 1]) << "frame " << i;
    previous = rgb[1];
    if (i < m->frame_count) next_frame(m);
  }
}

MovieHandle* open_with_track(const std::string& path) {
  set_sound_tracks(1, &kTrack);
  return open_movie(path.c_str(), OPEN_SOUND_TRACKS | OPEN_NO_SKIP);
}

struct BackendCase {
  uint32_t choice;
};

class WithoutDevice : public ::testing::TestWithParam<BackendCase> {};

// The ring and the voices refuse to install; wave-out installs, and its
// tracks refuse to open. Either way the movie plays its frames, silent.
TEST_P(WithoutDevice, MoviePlaysWithoutSound) {
  ASSERT_EQ(audio_host_device(), nullptr);
  ASSERT_EQ(start_async_thread(0), 1u);
  const std::string path = write_test_movie();
  ASSERT_FALSE(path.empty());
  const char* name = nullptr;
  const SoundOutputOpener opener = sound_output_for_choice(GetParam().choice, &name);
  const uint32_t installed = set_sound_output(opener);
  EXPECT_EQ(installed, std::string(name) == "waveout" ? 1u : 0u) << name;
  MovieHandle* m = open_with_track(path);
  ASSERT_NE(m, nullptr) << get_last_error();
  EXPECT_EQ(m->audio_track_count, 1u);
  EXPECT_EQ(get_played_track(m, 0, nullptr), nullptr) << name;
  play_through(m);
  close_movie(m);
}

INSTANTIATE_TEST_SUITE_P(Backends, WithoutDevice,
                         ::testing::Values(BackendCase{0}, BackendCase{1}, BackendCase{2}),
                         [](const auto& info) {
                           const char* name = nullptr;
                           sound_output_for_choice(info.param.choice, &name);
                           return std::string(name);
                         });

// A device of the program's own through the public record.
struct OwnDevice {
  uint32_t opens, closes;
};
OwnDevice g_own;

uint32_t own_open(uint32_t* rate, uint32_t* channels) {
  ++g_own.opens;
  *rate = 22050;
  *channels = 2;
  return 1;
}
void own_close() { ++g_own.closes; }

const AudioDevice kOwnDevice = {own_open, own_close, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(DecodeOnly, OwnDevicePlaysTheTrackUntilTheMovieCloses) {
  audio_host_set_device(&kOwnDevice);
  ASSERT_EQ(audio_host_device(), &kOwnDevice);
  ASSERT_EQ(start_async_thread(0), 1u);
  ASSERT_EQ(set_sound_output(sound_output_for_choice(1, nullptr)), 1u);
  const std::string path = write_test_movie();
  ASSERT_FALSE(path.empty());
  MovieHandle* m = open_with_track(path);
  ASSERT_NE(m, nullptr) << get_last_error();
  uint32_t index = 99;
  EXPECT_NE(get_played_track(m, 0, &index), nullptr);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(g_own.opens, 1u);
  EXPECT_EQ(g_own.closes, 0u);
  // The device pulls frames as a real one would; the track is silence.
  std::vector<int16_t> pulled(2 * 4096, 1);
  audio_lock();
  audio_host_mix(pulled.data(), 4096, 0);
  audio_unlock();
  for (int16_t v : pulled) ASSERT_EQ(v, 0);
  play_through(m);
  close_movie(m);
  EXPECT_EQ(g_own.closes, 1u);
  audio_host_set_device(nullptr);
  EXPECT_EQ(audio_host_device(), nullptr);
}

}  // namespace
