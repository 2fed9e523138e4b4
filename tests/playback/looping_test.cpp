// A movie played in a loop keeps its pace when it wraps, even with one frame.
#include <gtest/gtest.h>

#include <vector>

#include <vexo/vexo.h>

#include "platform/timer.h"
#include "tests/playback/playback_support.h"

namespace {

uint32_t g_clock = 1000;
uint32_t test_clock() { return g_clock; }

// Plays the movie in a loop for one second of test time and counts the
// frames that became due: a movie that is never paced is due at once, again
// and again, without the clock moving.
uint32_t frames_due_in_a_second(uint32_t frames) {
  vexo::test::ToneMovie tone;
  tone.frames = frames;
  tone.fps = 10;
  const std::vector<uint8_t> image = vexo::test::make_tone_movie(tone);
  vexo::set_timer_hook(test_clock);
  vexo::set_sound_tracks(0, nullptr);
  vexo::set_memory_size(image.size());
  vexo::MovieHandle* h =
      vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_SOUND_TRACKS);
  EXPECT_NE(h, nullptr) << vexo::get_last_error();
  if (!h) return 0;
  h->open_flags |= vexo::PLAY_LOOPING;
  uint32_t due = 0;
  const uint32_t end = g_clock + 1000;
  while (g_clock < end && due < 1000) {
    if (vexo::wait_for_frame(h)) {
      ++g_clock;
      continue;
    }
    vexo::wait_async_decode(h);
    ++due;
    vexo::next_frame(h);
    vexo::start_async_decode(h, 0);
  }
  vexo::wait_async_decode(h);
  vexo::close_movie(h);
  vexo::set_timer_hook(nullptr);
  return due;
}

TEST(Looping, AWrappedMovieIsPacedByItsFrameRate) {
  vexo::start_async_thread(0);
  for (uint32_t frames : {1u, 3u}) {
    SCOPED_TRACE(frames);
    const uint32_t due = frames_due_in_a_second(frames);
    EXPECT_GE(due, 9u);
    EXPECT_LE(due, 12u);
  }
}

}  // namespace
