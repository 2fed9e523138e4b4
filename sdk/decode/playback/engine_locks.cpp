/*
 * Creates the engine's global locks on first use, reports lock activity to the profiler and keeps
 * the linked list of movies. init_engine_globals must succeed before a global lock is used;
 * add_movie calls it itself, while remove_movie returns at once if it has not succeeded yet. lock
 * and try_lock begin with an immediate attempt, so their waiting events are reported only under
 * contention. lock_with_list builds on both, backing off and retrying in the opposite order.
 */
#include "sdk/decode/playback/engine_locks.h"

#include "platform/processors.h"
#include "platform/profiler.h"
#include "platform/thread.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {

EngineGlobals g_engine;

namespace {

void take_init_spin() {
  uint32_t retries = 0;
  for (;;) {
    // Whoever raises the counter from 0 owns the lock; other threads take their own increment
    // back. The count can briefly exceed 1, so release subtracts 1: storing 0 would let a waiter's
    // later subtraction wrap it.
    if (g_engine.spin.fetch_add(1, std::memory_order_acquire) == 0) return;
    g_engine.spin.fetch_sub(1, std::memory_order_relaxed);
    __builtin_ia32_pause();
    ++retries;
    // Failures 1 to 511 only pause, number 512 yields, and number 1024 sleeps and restarts the
    // count.
    if (retries >= 1024) {
      sleep_boosted();
      retries = 0;
    } else if (retries % 512 == 0) {
      yield_processor();
    }
  }
}

void release_init_spin() { g_engine.spin.fetch_sub(1, std::memory_order_release); }

bool create_globals() {
  query_processors();  // fixes the critical-section spin count
  // A lock left by an earlier, failed call is kept, so a retry creates just the missing ones.
  if (!lock_created(&g_engine.list_lock) && !create_lock(&g_engine.list_lock, LOCK_KIND_MUTEX))
    return false;
  if (!lock_created(&g_engine.sound_lock) && !create_lock(&g_engine.sound_lock, LOCK_KIND_TRYABLE))
    return false;
  if (!lock_created(&g_engine.io_lock) && !create_lock(&g_engine.io_lock, LOCK_KIND_TRYABLE))
    return false;
  profile_lock(&g_engine.list_lock, PROFILE_LOCK_NAME, LIST_LOCK_NAME);
  profile_lock(&g_engine.sound_lock, PROFILE_LOCK_NAME, GLOBAL_SOUND_LOCK_NAME);
  profile_lock(&g_engine.io_lock, PROFILE_LOCK_NAME, GLOBAL_IO_LOCK_NAME);
  if (!lock_created(&g_engine.blit_lock) && !create_lock(&g_engine.blit_lock, LOCK_KIND_TRYABLE))
    return false;
  profile_lock(&g_engine.blit_lock, PROFILE_LOCK_NAME, GLOBAL_BLIT_LOCK_NAME);
  return true;
}

}  // namespace

uint32_t init_engine_globals() {
  if (g_engine.initialised.load(std::memory_order_acquire)) return 1;
  take_init_spin();
  // A failed creation leaves initialised at 0 so that the next call tries again.
  if (!g_engine.initialised.load(std::memory_order_relaxed) && create_globals())
    g_engine.initialised.store(1, std::memory_order_release);
  uint32_t ok = g_engine.initialised.load(std::memory_order_relaxed);
  release_init_spin();
  return ok;
}

void lock(Lock* l, const char* name) {
  if (!timed_lock(l, 0)) {
    profile_lock(l, PROFILE_LOCK_WAITING, name);
    acquire_lock(l);
    profile_lock(l, PROFILE_LOCK_WAIT_DONE, name);
  }
  profile_lock(l, PROFILE_LOCK_LOCKED, name);
}

uint32_t try_lock(Lock* l, uint32_t wait_ms, const char* name) {
  if (timed_lock(l, 0)) {
    profile_lock(l, PROFILE_LOCK_LOCKED, name);
    return 1;
  }
  if (wait_ms == 0) return 0;
  profile_lock(l, PROFILE_LOCK_TRYING, name);
  if (timed_lock(l, wait_ms)) {
    profile_lock(l, PROFILE_LOCK_LOCKED, name);
    return 1;
  }
  profile_lock(l, PROFILE_LOCK_TRY_FAILED, name);
  return 0;
}

void unlock(Lock* l, const char* name) {
  profile_lock(l, PROFILE_LOCK_UNLOCKING, name);
  release_lock(l);
}

void lock_with_list(Lock* l, const char* name) {
  for (;;) {
    lock_list();
    if (try_lock(l, 0, name)) return;
    unlock_list();
    lock(l, name);
    // With l held, the list lock may only be attempted: waiting for it could deadlock with a
    // thread that holds it and waits for l.
    if (try_lock_list(0)) return;
    unlock(l, name);
  }
}

void add_movie(Movie* m) {
  init_engine_globals();
  lock_list();
  if (!m->in_movie_list) {
    m->next_movie = g_engine.movie_list;
    g_engine.movie_list = m;
    m->in_movie_list = 1;
  }
  unlock_list();
}

void remove_movie(Movie* m) {
  if (!g_engine.initialised.load(std::memory_order_acquire)) return;
  lock_list();
  if (m->in_movie_list) {
    // Walking the links rather than the movies lets one assignment unlink the head or a later
    // entry.
    for (Movie** link = &g_engine.movie_list; *link; link = &(*link)->next_movie) {
      if (*link == m) {
        *link = m->next_movie;
        break;
      }
    }
    m->next_movie = nullptr;
    m->in_movie_list = 0;
  }
  unlock_list();
}

}  // namespace vexo
