/*
 * Decodes frames on numbered worker threads, each with its own ring of jobs and ring of results.
 * Starting a decode marks the movie's slot words and posts either one full job to thread 0, or a
 * luma job there and the rest to a second thread. Waiting collects results until the movie's
 * pending bits are clear, then closes the frame. Movies share the result rings, so a waiter may
 * collect another movie's answer and has to pass the news on. A thread must be started before it
 * can take jobs.
 */
#include "sdk/decode/playback/async_decode.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <vexo/playback.h>

#include "platform/processors.h"
#include "platform/profiler.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "sdk/decode/playback/changed_rects.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {
namespace {

constexpr uint32_t ASYNC_STACK_BYTES = 81920;

struct AsyncThreads {
  MessageQueue jobs[ASYNC_THREAD_COUNT];
  MessageQueue results[ASYNC_THREAD_COUNT];
  ThreadRecord threads[ASYNC_THREAD_COUNT];
  char names[ASYNC_THREAD_COUNT][9];
  std::atomic<uint32_t> started;  // bit n: thread n runs
  std::atomic<const char*> error;
};

AsyncThreads g_async;

void set_async_error(const char* text) { g_async.error.store(text, std::memory_order_release); }

bool queue_set_up(MessageQueue* q) {
  if (sem_init(&q->semaphore, 0, 0) != 0) {
    set_async_error("CreateSemaphore failed.");
    return false;
  }
  if (!create_lock(&q->lock, LOCK_KIND_SECTION)) {
    sem_destroy(&q->semaphore);
    set_async_error("CreateMutex failed.");
    return false;
  }
  q->read_index = q->write_index = 0;
  q->signal_count.store(0);
  // Stored last with release order: a thread that sees ready set also sees the lock, semaphore and
  // indices set up.
  q->ready.store(1, std::memory_order_release);
  return true;
}

void queue_tear_down(MessageQueue* q) {
  if (!q->ready.exchange(0)) return;
  destroy_lock(&q->lock);
  sem_destroy(&q->semaphore);
}

// Waits for one signal; false after a time-out.
bool semaphore_wait(sem_t* s, int64_t timeout_us) {
  if (timeout_us < 0) {
    while (sem_wait(s) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  if (timeout_us == 0) return sem_trywait(s) == 0;
  // Rounds up so that a short wait does not turn into a poll: 1 us gives 1 ms, and 2000 us gives 2
  // ms.
  const int64_t ms = (timeout_us + 999) / 1000;
  // An absolute deadline, so waiting again after an interrupting signal does not lengthen the
  // time-out.
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000;
  // sem_clockwait rejects nanoseconds of a full second or more: 999,500,000 + 2,000,000 carries
  // into one more second and 1,500,000 ns.
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  while (sem_clockwait(s, CLOCK_MONOTONIC, &until) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Slot words are written by the poster and by whichever waiter consumes the
// result, so they are read and cleared atomically.
std::atomic_ref<uint32_t> slot_word(Movie* m, uint32_t slot) {
  return std::atomic_ref<uint32_t>(slot ? m->async_job_b : m->async_job_a);
}

uint32_t thread_loop(void* argument) {
  const uint32_t n = uint32_t(reinterpret_cast<uintptr_t>(argument));
  const uint32_t bit = 1u << n;
  for (;;) {
    VEXO_PROFILE_ZONE("Waiting for async work");
    if (!(g_async.started.load(std::memory_order_acquire) & bit)) {
      // The mark follows creation at once.
      set_async_error("Invalid thread number.");
      yield_processor();
      continue;
    }
    JobWord job = 0;
    if (queue_read(&g_async.jobs[n], -1, &job, sizeof job) != sizeof job) continue;
    if (job == 0) return 0;
    const uint32_t result = decode_frame_parts(job_movie(job), job_mode(job));
    if (!(g_async.started.load(std::memory_order_acquire) & bit)) {
      set_async_error("Invalid thread number.");
      continue;
    }
    AsyncResult answer{job & ~JOB_MODE_BITS, result, 0};
    queue_post(&g_async.results[n], &answer, sizeof answer);
  }
}

// Wakes whoever waits for movie m's slot on its thread's result queue.
void wake_waiter_of(Movie* m, uint32_t slot) {
  std::atomic_ref<uint32_t> word = slot_word(m, slot);
  const uint32_t t = word.load() & ASYNC_JOB_THREAD;
  if (t >= ASYNC_THREAD_COUNT || !async_thread_running(t)) {
    set_async_error("Invalid thread number.");
  } else if (!g_async.results[t].ready.load(std::memory_order_acquire)) {
    set_async_error("Broken async queue.");
  } else {
    MessageQueue* q = &g_async.results[t];
    // This extra unit has no message behind it, so a queue_read that finds the ring empty returns
    // 0. The limit keeps such units from piling up while nobody reads the queue.
    if (q->signal_count.load() < int32_t(ASYNC_EXTRA_SIGNALS)) {
      q->signal_count.fetch_add(1);
      sem_post(&q->semaphore);
    }
  }
  // Last touch of the movie here, because its waiter may finish the frame once the bit is clear. A
  // waiter that woke before this still sees the bit set and learns of the change after its next
  // short read.
  word.fetch_and(~ASYNC_JOB_PENDING);
}

}  // namespace

const char* async_error() { return g_async.error.load(std::memory_order_acquire); }

void take_async_error() {
  if (const char* text = g_async.error.exchange(nullptr)) set_last_error(text);
}

bool async_thread_running(uint32_t n) {
  return n < ASYNC_THREAD_COUNT && (g_async.started.load(std::memory_order_acquire) >> n & 1);
}

uint32_t queue_post(MessageQueue* q, const void* data, uint32_t bytes) {
  if (!q->ready.load(std::memory_order_acquire)) {
    set_async_error("Broken async queue.");
    return 0;
  }
  acquire_lock(&q->lock);
  // Equal indices mean an empty ring, so 4 bytes stay unused to keep a full one distinct. When
  // empty, the ring gives 0 + 384 - 4 = 380 free bytes, enough for 23 results of 16 bytes but not
  // 24.
  int32_t free = int32_t(q->read_index) - int32_t(q->write_index);
  if (free <= 0) free += ASYNC_RING_BYTES;
  free -= 4;
  if (free < int32_t(bytes)) {
    release_lock(&q->lock);
    set_async_error("Async queue full.");
    return 0;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  const uint32_t first =
      bytes < ASYNC_RING_BYTES - q->write_index ? bytes : ASYNC_RING_BYTES - q->write_index;
  std::memcpy(q->ring + q->write_index, src, first);
  std::memcpy(q->ring, src + first, bytes - first);
  q->write_index = (q->write_index + bytes) % ASYNC_RING_BYTES;
  release_lock(&q->lock);
  // Counted before the post, so a reader that wakes at once cannot bring the count below zero.
  q->signal_count.fetch_add(1);
  sem_post(&q->semaphore);
  return 1;
}

uint32_t queue_read(MessageQueue* q, int64_t timeout_us, void* destination, uint32_t bytes) {
  if (!q->ready.load(std::memory_order_acquire)) {
    set_async_error("Broken async queue.");
    return 0;
  }
  // Sleeps before taking the lock; holding it here would keep the poster from adding the very
  // message being waited for.
  if (!semaphore_wait(&q->semaphore, timeout_us)) return 0;
  q->signal_count.fetch_sub(1);
  acquire_lock(&q->lock);
  // Adding the ring size first keeps the unsigned subtraction from wrapping: write_index 16 and
  // read_index 368 give 32 bytes held.
  const uint32_t held = (q->write_index + ASYNC_RING_BYTES - q->read_index) % ASYNC_RING_BYTES;
  const uint32_t n = bytes < held ? bytes : held;
  uint8_t* dst = static_cast<uint8_t*>(destination);
  const uint32_t first =
      n < ASYNC_RING_BYTES - q->read_index ? n : ASYNC_RING_BYTES - q->read_index;
  std::memcpy(dst, q->ring + q->read_index, first);
  std::memcpy(dst + first, q->ring, n - first);
  q->read_index = (q->read_index + n) % ASYNC_RING_BYTES;
  release_lock(&q->lock);
  return n;
}

uint32_t post_job(uint32_t n, JobWord job) {
  if (!async_thread_running(n)) {
    set_async_error("Invalid thread number.");
    return 0;
  }
  return queue_post(&g_async.jobs[n], &job, sizeof job);
}

namespace {

uint32_t start_thread_number(uint32_t n) {
  if (n >= ASYNC_THREAD_COUNT) {
    set_async_error("Out of range thread number.");
    return 0;
  }
  if (async_thread_running(n)) {
    set_async_error("Already loaded on this thread number.");
    return 0;
  }
  // Both queues must be ready before the thread exists, since it reads one and posts to the other;
  // each failure below undoes what was set up so far.
  if (!queue_set_up(&g_async.jobs[n])) return 0;
  if (!queue_set_up(&g_async.results[n])) {
    queue_tear_down(&g_async.jobs[n]);
    return 0;
  }
  std::memcpy(g_async.names[n], "VexoAsy0", 9);
  g_async.names[n][7] = char('0' + n);
  ThreadRecord* record = &g_async.threads[n];
  if (!create_thread(record, thread_loop, ASYNC_STACK_BYTES, reinterpret_cast<void*>(uintptr_t(n)),
                     g_async.names[n])) {
    set_async_error("CreateThread failed.");
    queue_tear_down(&g_async.jobs[n]);
    queue_tear_down(&g_async.results[n]);
    return 0;
  }
  const ProcessorInfo& info = processor_info();
  // Wraps when there are fewer processors than threads: with 4 processors, thread 5 gets entry 1
  // of the order.
  set_thread_processor(record, info.processor_order[n % info.processor_count]);
  g_async.started.fetch_or(1u << n, std::memory_order_release);
  return 1;
}

}  // namespace

uint32_t start_async_thread(uint32_t n) {
  set_async_error(nullptr);
  const uint32_t ok = start_thread_number(n);
  if (!ok) take_async_error();  // the caller learns why at once
  return ok;
}

// Tests the whole word, not just the pending bit: thread 3's word goes from 0x303 to 0x203 when
// its result arrives, then stays non-zero until wait_async_decode clears it. A finished decode
// therefore still blocks a new one until it has been waited for.
bool decode_job_outstanding(Movie* m) { return slot_word(m, 0).load() || slot_word(m, 1).load(); }

uint32_t start_async_decode(MovieHandle* handle, uint32_t second_thread) {
  if (!handle) return 0;
  Movie* m = movie_of(handle);
  if (decode_job_outstanding(m)) {
    set_last_error("There is already an async decompression in progress on this HVEXO.");
    return 0;
  }
  // ensure_mask_planes leaves both pointers on one plane. The second plane made here gives
  // wait_async_decode two to swap; if memory runs out, the decode goes on without it and the swap
  // is skipped.
  if (m->mask_plane_a && (!m->mask_plane_b || m->mask_plane_b == m->mask_plane_a)) {
    if (uint8_t* plane = new_mask_plane(m)) m->mask_plane_b = plane;
  }
  if (!begin_frame(m, timer_read())) return 0;

  // The slot is marked before the post: a fast thread's result may be
  // consumed (and the mark cleared) by another movie's waiter at once.
  slot_word(m, 0).store(ASYNC_JOB_POSTED);
  const uint32_t first_mode = second_thread ? DECODE_MODE_LUMA : DECODE_MODE_ALL;
  if (!post_job(0, job_word(m, 0, first_mode))) slot_word(m, 0).store(0);
  take_async_error();
  if (second_thread) {
    slot_word(m, 1).store(ASYNC_JOB_POSTED | (second_thread & ASYNC_JOB_THREAD));
    if (!post_job(second_thread, job_word(m, 1, DECODE_MODE_OTHER))) slot_word(m, 1).store(0);
    take_async_error();
  }
  // One accepted job is enough for a 1, and the caller then still has to wait for it.
  return (slot_word(m, 0).load() || slot_word(m, 1).load()) ? 1 : 0;
}

// How long a waiter blocks on a result queue before it looks at its own bits again.
constexpr int64_t WAITER_RECHECK_US = 2000;

uint32_t wait_async_decode(MovieHandle* handle) {
  if (!handle) return 1;
  Movie* m = movie_of(handle);
  // With nothing outstanding the frame is not ended and the masks are not swapped, so a second
  // wait changes nothing.
  if (!slot_word(m, 0).load() && !slot_word(m, 1).load()) return 1;
  for (;;) {
    bool pending = false;
    for (uint32_t slot = 0; slot < 2; ++slot) {
      std::atomic_ref<uint32_t> word = slot_word(m, slot);
      if (!(word.load() & ASYNC_JOB_PENDING)) continue;
      const uint32_t t = word.load() & ASYNC_JOB_THREAD;
      if (!async_thread_running(t)) {
        set_async_error("Invalid thread number.");
        take_async_error();
        continue;  // left as is for this pass
      }
      pending = true;
      MessageQueue* q = &g_async.results[t];
      AsyncResult r;
      // The first read waits only a little: another movie's waiter that took
      // our result wakes us with a semaphore unit it may then consume itself,
      // so an endless wait could miss that our bits were cleared.
      for (int64_t timeout = WAITER_RECHECK_US; queue_read(q, timeout, &r, sizeof r) == sizeof r;
           timeout = 0) {
        // The result names its own movie and slot, so a read made for one slot may also settle the
        // other.
        Movie* owner = job_movie(r.job);
        const uint32_t named = job_slot(r.job);
        if (owner == m)
          slot_word(m, named).fetch_and(~ASYNC_JOB_PENDING);
        else
          wake_waiter_of(owner, named);
      }
      take_async_error();
    }
    const bool done = !(slot_word(m, 0).load() & ASYNC_JOB_PENDING) &&
                      !(slot_word(m, 1).load() & ASYNC_JOB_PENDING);
    if (done) break;
    if (!pending) {
      // Only slots of threads that do not run are left: nothing will answer.
      break;
    }
  }
  slot_word(m, 0).store(0);
  slot_word(m, 1).store(0);
  if (m->mask_plane_a && m->mask_plane_b && m->mask_plane_a != m->mask_plane_b) {
    uint8_t* t = m->mask_plane_a;
    m->mask_plane_a = m->mask_plane_b;
    m->mask_plane_b = t;
  }
  end_frame(m, timer_read());
  return 1;
}

}  // namespace vexo
