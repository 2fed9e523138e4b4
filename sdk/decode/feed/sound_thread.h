// The process-wide sound thread ("Vexo Snd"): wakes every few milliseconds
// and feeds the outputs of every movie in the movie list.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

namespace vexo {

struct Movie;

constexpr uint32_t SOUND_WAIT_MS = 13;
constexpr uint32_t SOUND_WAIT_BUSY_MS = 2;
constexpr uint32_t SOUND_WAIT_FOREVER = 0xFFFFFFFF;

// Process-wide sound state; guarded by the global sound lock except the
// wait time and the stop flag, which the thread reads.
struct SoundGlobals {
  TrackOpenFunction track_open_function;
  SoundOutputOpener installed_opener;
  uint32_t open_track_count;
  uint32_t thread_running;
  uint32_t thread_users;
};

extern SoundGlobals g_sound;

// Both under the global sound lock. start: 1 when the thread runs for one
// more user. release: one user fewer; the last one stops the thread when
// stop is set, else the thread sleeps until woken.
uint32_t start_sound_thread();
void release_sound_thread(bool stop);

// Wakes the thread once.
void wake_sound_thread();
// Sets the thread's next wait (ms).
void set_sound_wait(uint32_t ms);

// One pass over the movie list; returns the stop flag.
uint32_t mix_pass();

}  // namespace vexo
