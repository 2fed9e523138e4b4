/*
 * A semaphore with a timed wait paces one thread, and each wake runs mix_pass over the movie list.
 * The pass trades the list lock for one movie's sound lock while it feeds that movie, so the list
 * stays free meanwhile. The wait time is shared by the pass and outside callers, and a count of
 * users decides when the thread starts, sleeps or ends.
 */
#include "sdk/decode/feed/sound_thread.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/processors.h"
#include "platform/profiler.h"
#include "platform/thread.h"
#include "sdk/decode/feed/audio_feed.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {

SoundGlobals g_sound;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t SOUND_STACK_BYTES = 32768 * 4;  // instrumented frames are larger
#else
constexpr uint32_t SOUND_STACK_BYTES = 32768;
#endif
constexpr uint32_t SOUND_SEMAPHORE_MAX = 16384;

sem_t g_semaphore;
std::atomic<uint32_t> g_stop{0};
std::atomic<uint32_t> g_wait_ms{SOUND_WAIT_MS};
ThreadRecord g_thread;

void wait_semaphore(uint32_t ms) {
  if (ms == SOUND_WAIT_FOREVER) {
    while (sem_wait(&g_semaphore) != 0 && errno == EINTR) {
    }
    return;
  }
  // The deadline is absolute, so a retry after a signal does not lengthen the wait. With 13 ms
  // added at 995,000,000 ns the sum is 1,008,000,000: one second carries over and 8,000,000 ns
  // remain, as tv_nsec must stay below 1,000,000,000.
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += long(ms % 1000) * 1000000;
  until.tv_sec += ms / 1000 + until.tv_nsec / 1000000000;
  until.tv_nsec %= 1000000000;
  while (sem_clockwait(&g_semaphore, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
  }
}

uint32_t sound_thread(void*) {
  for (;;) {
    {
      VEXO_PROFILE_ZONE("Sound mix delay");
      wait_semaphore(g_wait_ms.load(std::memory_order_relaxed));
    }
    if (mix_pass()) return 0;
  }
}

bool fed_by_thread(const Movie* m) {
  return m->played_track_count != 0 && m->sound_tracks && m->sound_tracks[0].feed_mode == 0;
}

}  // namespace

void wake_sound_thread() {
  int value = 0;
  if (sem_getvalue(&g_semaphore, &value) == 0 && value < int(SOUND_SEMAPHORE_MAX))
    sem_post(&g_semaphore);
}

void set_sound_wait(uint32_t ms) { g_wait_ms.store(ms, std::memory_order_relaxed); }

uint32_t mix_pass() {
restart:
  if (g_stop.load(std::memory_order_acquire)) return 1;
  lock_list();
  for (Movie* m = g_engine.movie_list; m; m = m->next_movie) {
    if (io_load(m->closing) || !m->played_track_count) continue;
    // A busy movie is skipped rather than waited for, and the shorter wait brings the next pass
    // round sooner.
    if (!try_lock(&m->instance_sound_lock, 0, INSTANCE_SOUND_LOCK_NAME)) {
      if (g_wait_ms.load(std::memory_order_relaxed) > SOUND_WAIT_BUSY_MS)
        set_sound_wait(SOUND_WAIT_BUSY_MS);
      continue;
    }
    unlock_list();
    set_sound_wait(SOUND_WAIT_MS);
    if (!io_load(m->closing) && fed_by_thread(m)) {
      VEXO_PROFILE_ZONE("Sound mix");
      feed_sound(m);
    }
    // The list lock is retaken before the sound lock is given up, so m is still held when its
    // place in the list is checked. Without the list lock m->next_movie must not be read, and the
    // walk starts again at the head.
    const uint32_t relocked = try_lock_list(2);
    unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
    if (!relocked) goto restart;
    // A movie that left the list meanwhile no longer leads anywhere safe.
    if (io_load(m->closing) || !m->in_movie_list) {
      unlock_list();
      goto restart;
    }
  }
  unlock_list();
  return g_stop.load(std::memory_order_acquire);
}

uint32_t start_sound_thread() {
  // A thread left sleeping by release_sound_thread(false) still counts as running. Joining it does
  // not wake it; that takes wake_sound_thread.
  if (g_sound.thread_running) {
    g_sound.thread_users += 1;
    return 1;
  }
  g_stop.store(0);
  if (sem_init(&g_semaphore, 0, 0) != 0) return 0;
  if (!create_thread(&g_thread, sound_thread, SOUND_STACK_BYTES, nullptr, "Vexo Snd")) {
    sem_destroy(&g_semaphore);
    return 0;
  }
  g_sound.thread_users += 1;
  g_sound.thread_running = 1;
  const ProcessorInfo& info = processor_info();
  set_thread_processor(&g_thread, info.processor_order[2 % info.processor_count]);
  raise_thread_priority(&g_thread);
  raise_thread_priority(&g_thread);
  return 1;
}

void release_sound_thread(bool stop) {
  if (!g_sound.thread_users) return;
  if (--g_sound.thread_users) return;
  if (!stop) {
    set_sound_wait(SOUND_WAIT_FOREVER);
    return;
  }
  // The flag is set before the posts so that the woken thread sees it, and the semaphore is
  // destroyed only after the join because the thread may still be waiting on it.
  g_stop.store(1, std::memory_order_release);
  for (int i = 0; i < 4; ++i) sem_post(&g_semaphore);
  wait_thread(&g_thread, THREAD_WAIT_FOREVER);
  close_thread(&g_thread);
  sem_destroy(&g_semaphore);
  g_sound.thread_users = 0;
  g_sound.thread_running = 0;
}

}  // namespace vexo
