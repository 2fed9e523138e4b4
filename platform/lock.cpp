/*
 * Builds both lock kinds on one recursive pthread mutex and picks the way of waiting from the flag
 * bits at each call. timed_lock goes either to a kernel wait with a deadline or to a loop of
 * attempts, yields and sleeps. create_lock has to succeed first: while flags is zero, timed_lock
 * returns 0 and release_lock does nothing.
 */
#include "platform/lock.h"

#include <time.h>

#include "platform/processors.h"
#include "platform/thread.h"
#include "platform/timer.h"

namespace vexo {

namespace {

// Millisecond clock with 1 ms resolution, as the timer runs at 1 ms periods
// while worker threads exist.
uint32_t now_ms() { return static_cast<uint32_t>(read_counter() / 1000000u); }
// Unsigned subtraction holds across a wrap of the 32-bit value: start 0xFFFFFFF0 and now 0x10 give
// 32.
uint32_t elapsed_since(uint32_t start) { return now_ms() - start; }

bool try_enter(Lock* l) { return pthread_mutex_trylock(&l->object) == 0; }

// A critical section spins before it sleeps in the kernel.
void enter_section(Lock* l) {
  for (uint32_t i = 0; i < l->spin_count; ++i) {
    if (try_enter(l)) return;
    __builtin_ia32_pause();
  }
  pthread_mutex_lock(&l->object);
}

// The time is checked before each sleep and not after it, so the last sleep can overrun ms, and
// one more attempt still follows it.
uint32_t timed_section(Lock* l, uint32_t ms) {
  if (ms == LOCK_WAIT_FOREVER) {
    enter_section(l);
    return 1;
  }
  if (try_enter(l)) return 1;
  if (ms == 0) return 0;
  uint32_t start = now_ms();
  sched_yield();
  if (try_enter(l)) return 1;
  if (elapsed_since(start) >= ms) return 0;
  yield_processor();
  if (try_enter(l)) return 1;
  for (;;) {
    if (elapsed_since(start) >= ms) return 0;
    sleep_boosted();
    if (try_enter(l)) return 1;
  }
}

uint32_t timed_mutex(Lock* l, uint32_t ms) {
  if (ms == LOCK_WAIT_FOREVER) return pthread_mutex_lock(&l->object) == 0;
  if (ms == 0) return try_enter(l);
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer does not see pthread_mutex_clocklock; its builds
  // wait on the wall clock instead.
  constexpr clockid_t clock = CLOCK_REALTIME;
#else
  // Monotonic, so that setting the wall clock cannot stretch or cut the wait.
  constexpr clockid_t clock = CLOCK_MONOTONIC;
#endif
  timespec deadline;
  clock_gettime(clock, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // tv_nsec must stay below one second or the wait is rejected. With ms 2500 and the clock at 0.7
  // s past a second, 1.2 s carries over: 3 s and 200000000 ns are added up in total.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#if defined(__SANITIZE_THREAD__)
  return pthread_mutex_timedlock(&l->object, &deadline) == 0;
#else
  return pthread_mutex_clocklock(&l->object, clock, &deadline) == 0;
#endif
}

}  // namespace

uint32_t create_lock(Lock* l, uint32_t kind) {
  if (kind > LOCK_KIND_MUTEX) return 0;
  l->spin_count = processor_info().spin_count;
  // Recursive, as the holder may take its own lock again.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&l->object, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return 0;
  uint32_t flags = (kind == LOCK_KIND_MUTEX ? LOCK_FLAG_MUTEX : LOCK_FLAG_SECTION) | kind;
  // Pairs with the acquire load in lock_flags: a thread that sees the flags also sees spin_count
  // and the initialised mutex.
  std::atomic_ref<uint32_t>(l->flags).store(flags, std::memory_order_release);
  return 1;
}

void destroy_lock(Lock* l) {
  // The exchange lets one caller alone destroy the mutex; a repeated call finds 0.
  if (std::atomic_ref<uint32_t>(l->flags).exchange(0, std::memory_order_acq_rel) != 0)
    pthread_mutex_destroy(&l->object);
}

uint32_t timed_lock(Lock* l, uint32_t ms) {
  uint32_t flags = lock_flags(l);
  if (flags & LOCK_FLAG_MUTEX) return timed_mutex(l, ms);
  if (flags & LOCK_FLAG_SECTION) return timed_section(l, ms);
  return 0;  // never created
}

void acquire_lock(Lock* l) { timed_lock(l, LOCK_WAIT_FOREVER); }

void release_lock(Lock* l) {
  if (lock_created(l)) pthread_mutex_unlock(&l->object);
}

}  // namespace vexo
