// Decode threads ("VexoAsy0".."VexoAsy7"): each has a job queue on which
// start_async_decode posts job words and a result queue on which the thread
// answers. Threads are started once, by number, and serve every open movie.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace vexo {

struct Movie;

constexpr uint32_t ASYNC_THREAD_COUNT = 8;
constexpr uint32_t ASYNC_RING_BYTES = 384;
constexpr uint32_t ASYNC_EXTRA_SIGNALS = 16;  // wake-ups a waiter may add to another queue

// Slot words of a movie while a job is outstanding: 0x300 | thread number;
// bit 0x100 clears when its result arrives.
constexpr uint32_t ASYNC_JOB_POSTED = 0x300;
constexpr uint32_t ASYNC_JOB_PENDING = 0x100;
constexpr uint32_t ASYNC_JOB_THREAD = 0xFF;

// A job word: the movie's address (8-byte aligned) | slot (bit 0: 0 = a,
// 1 = b) | decode mode << 1 (bit 1: luma part, bit 2: audio, chroma and
// alpha). A job word of 0 ends the thread. A result carries the address and
// the slot only.
using JobWord = uintptr_t;
constexpr JobWord JOB_SLOT_BIT = 1;
constexpr uint32_t JOB_MODE_SHIFT = 1;
constexpr JobWord JOB_MODE_BITS = 3 << JOB_MODE_SHIFT;
constexpr JobWord JOB_LOW_BITS = JOB_SLOT_BIT | JOB_MODE_BITS;

inline JobWord job_word(const Movie* m, uint32_t slot, uint32_t mode) {
  return reinterpret_cast<JobWord>(m) | (slot & JOB_SLOT_BIT) | JobWord(mode) << JOB_MODE_SHIFT;
}
inline Movie* job_movie(JobWord job) { return reinterpret_cast<Movie*>(job & ~JOB_LOW_BITS); }
inline uint32_t job_slot(JobWord job) { return uint32_t(job & JOB_SLOT_BIT); }
inline uint32_t job_mode(JobWord job) { return uint32_t((job & JOB_MODE_BITS) >> JOB_MODE_SHIFT); }

struct AsyncResult {
  JobWord job;      // handle | slot
  uint32_t result;  // what decode_frame_parts returned
  uint32_t pad;
};

struct MessageQueue {
  sem_t semaphore;                    // counts posted messages
  Lock lock;                          // guards the indices and the ring
  std::atomic<int32_t> signal_count;  // signalled and not yet waited for
  uint32_t read_index, write_index;
  std::atomic<uint32_t> ready;  // 1 after set-up
  uint8_t ring[ASYNC_RING_BYTES];
};

// 1 on success, 0 with the reason in the async error.
uint32_t queue_post(MessageQueue* q, const void* data, uint32_t bytes);
// timeout_us < 0: wait without time-out. Returns the bytes read (0 after a
// time-out or a wake-up with nothing queued).
uint32_t queue_read(MessageQueue* q, int64_t timeout_us, void* destination, uint32_t bytes);
// 1 if the job was posted to thread n's job queue.
uint32_t post_job(uint32_t n, JobWord job);

// The last queue or thread error (null when none); cleared by take.
const char* async_error();
// Moves the async error, if any, into the last-error text.
void take_async_error();

bool async_thread_running(uint32_t n);

// True while a decode job of m is posted or its result not yet collected.
bool decode_job_outstanding(Movie* m);

}  // namespace vexo
