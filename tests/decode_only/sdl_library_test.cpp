// A program that links libvexo-sdl: loading it put the SDL audio device in
// place, so the back-ends play; use_sdl_audio_device puts it back after the
// program removed it.
#include <gtest/gtest.h>
#include <vexo/vexo.h>

#include <string>

#include "library_support.h"

namespace {

using namespace vexo;

constexpr uint32_t kTrack = 5;

TEST(SdlLibrary, LoadingInstallsTheSdlDevice) {
  EXPECT_TRUE(loaded("libvexo-sdl"));
  EXPECT_TRUE(loaded("libSDL2"));
  ASSERT_NE(audio_host_device(), nullptr);
}

TEST(SdlLibrary, BackendsPlayThroughTheSdlDevice) {
  ASSERT_EQ(start_async_thread(0), 1u);
  for (uint32_t choice : {0u, 2u, 1u}) {
    const char* name = nullptr;
    EXPECT_EQ(set_sound_output(sound_output_for_choice(choice, &name)), 1u) << name;
  }
  const std::string path = write_test_movie();
  ASSERT_FALSE(path.empty());
  set_sound_tracks(1, &kTrack);
  MovieHandle* m = open_movie(path.c_str(), OPEN_SOUND_TRACKS | OPEN_NO_SKIP);
  ASSERT_NE(m, nullptr) << get_last_error();
  EXPECT_NE(get_played_track(m, 0, nullptr), nullptr);
  close_movie(m);
}

TEST(SdlLibrary, UseSdlAudioDevicePutsItBack) {
  const AudioDevice* sdl = audio_host_device();
  ASSERT_NE(sdl, nullptr);
  audio_host_set_device(nullptr);
  EXPECT_EQ(set_sound_output(sound_output_for_choice(0, nullptr)), 0u);
  use_sdl_audio_device();
  EXPECT_EQ(audio_host_device(), sdl);
  EXPECT_EQ(set_sound_output(sound_output_for_choice(0, nullptr)), 1u);
}

}  // namespace
