/*
 * Binds an input provider record to its movie: install_io_hooks stores callbacks in it that take
 * the movie's instance_io_lock, read the clock, change shared counters and stretch reads to a
 * simulated device speed. Reading code reaches them through the io_ helpers. For a movie flagged
 * OPEN_NO_IO_THREAD the lock callbacks touch no lock and report success, so the same reading code
 * runs with or without the thread.
 */
#include "sdk/decode/input/input_provider.h"

#include "platform/thread.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

bool without_io_thread(InputProvider* io) {
  return (io_load(movie_of(io)->open_flags) & OPEN_NO_IO_THREAD) != 0;
}

void hook_lock(InputProvider* io) {
  if (without_io_thread(io)) return;
  lock(&movie_of(io)->instance_io_lock, INSTANCE_IO_LOCK_NAME);
}

uint32_t hook_try_lock(InputProvider* io) {
  if (without_io_thread(io)) return 1;
  return try_lock(&movie_of(io)->instance_io_lock, 0, INSTANCE_IO_LOCK_NAME);
}

void hook_unlock(InputProvider* io) {
  if (without_io_thread(io)) return;
  unlock(&movie_of(io)->instance_io_lock, INSTANCE_IO_LOCK_NAME);
}

// Lets a read-ahead in progress finish.
void hook_wait_unlocked(InputProvider* io) {
  if (without_io_thread(io)) return;
  Lock* l = &movie_of(io)->instance_io_lock;
  // Waits with a limit of 1, then gives the lock straight back; the lock may still be held on
  // return, so callers must try again.
  if (try_lock(l, 1, INSTANCE_IO_LOCK_NAME)) unlock(l, INSTANCE_IO_LOCK_NAME);
}

uint32_t hook_timer() { return timer_read(); }

uint32_t hook_throttle(InputProvider* io, uint32_t bytes, uint32_t start_time) {
  Movie* m = movie_of(io);
  if (m->simulated_rate == 0) return timer_read();
  return throttle_wait(&m->throttle_debt, bytes, start_time, m->simulated_rate, timer_read,
                       sleep_boosted);
}

int32_t hook_atomic_add(uint32_t* target, int32_t delta) {
  // A negative delta wraps modulo 2^32 and so subtracts; the result is the value before the add.
  return static_cast<int32_t>(std::atomic_ref<uint32_t>(*target).fetch_add(
      static_cast<uint32_t>(delta), std::memory_order_acq_rel));
}

}  // namespace

uint32_t throttle_wait(int32_t* debt, uint32_t bytes, uint32_t start_time, uint32_t rate,
                       uint32_t (*clock)(), void (*sleep_1ms)()) {
  uint32_t now = clock();
  if (rate == 0) return now;
  // 1,000,000 bytes at 10,000,000 per second are due 100 ms after start_time; a read done after 30
  // ms adds 70 to the debt.
  uint32_t target = start_time + static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 1000 / rate);
  // The read's lateness against the simulated device is added once; sleeping
  // then pays the balance off (an oversleep stays as credit).
  *debt += static_cast<int32_t>(target - now);
  while (*debt > 0) {
    uint32_t slept;
    do {
      sleep_1ms();
      slept = clock() - now;
    } while (static_cast<int32_t>(slept) < *debt);
    *debt -= static_cast<int32_t>(slept);
    now = clock();
  }
  return now;
}

void install_io_hooks(Movie* m) {
  InputProvider* io = &m->io;
  io->owner = m;
  io->lock = hook_lock;
  io->try_lock = hook_try_lock;
  io->unlock = hook_unlock;
  io->wait_unlocked = hook_wait_unlocked;
  io->throttle = hook_throttle;
  io->timer = hook_timer;
  io->atomic_add = hook_atomic_add;
}

}  // namespace vexo
