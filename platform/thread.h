// Named worker threads with a chosen stack size. At most MAX_WORKER_THREADS
// exist at once; each holds a slot that places it on the processor order.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace vexo {

constexpr uint32_t MAX_WORKER_THREADS = 64;

using ThreadEntry = uint32_t (*)(void* argument);

// Thread states.
constexpr int32_t THREAD_RUNNING = 1;    // bit 0 is cleared when the entry returns
constexpr int32_t THREAD_STOP_TOLD = 3;  // a stopper asked the thread to close itself

// One per worker thread, owned by the module that starts it; must stay alive
// until the thread is closed. A plain record: zero it or assign {} freely
// while no thread uses it.
struct alignas(16) ThreadRecord {
  uint64_t unique_id;
  ThreadEntry entry;
  void* argument;
  const char* name;
  pthread_t handle;
  uint32_t handle_valid;    // 1 while the handle is open (atomic access)
  uint32_t joined;          // 1 once waited for (no detach on close)
  int32_t state;            // THREAD_* (atomic access)
  uint32_t wait_result;     // entry's return value
  uint32_t slot;            // 0..63
  uint64_t thread_id;       // kernel thread id
  int32_t ideal_processor;  // chosen by set_thread_processor, -1 none
};

// Starts entry(argument) on a new thread named name. 1 on success; 0 when all
// 64 slots are taken or the thread cannot be created.
uint32_t create_thread(ThreadRecord* record, ThreadEntry entry, uint32_t stack_size, void* argument,
                       const char* name);

constexpr uint32_t THREAD_WAIT_FOREVER = 0xFFFFFFFF;

// Waits up to ms (or THREAD_WAIT_FOREVER) for the thread to end. 1 if it
// ended.
uint32_t wait_thread(ThreadRecord* record, uint32_t ms);

// The stopper's last step, after the thread's loop was told to end and
// waited for: closes the record now if the thread has finished, else lets
// the thread close it when its entry returns.
void release_thread(ThreadRecord* record);

// Releases the record's handle and slot (once; later calls do nothing).
void close_thread(ThreadRecord* record);

// Chooses the thread's preferred processor (null: the calling thread); -1
// takes the processor order's entry for its slot. The choice is kept in
// ideal_processor: there is no soft placement hint here, and a hard affinity
// would stop the scheduler from moving the thread off a busy processor.
void set_thread_processor(ThreadRecord* record, int32_t processor);

// One step above its current priority (null: the calling thread). Best effort.
void raise_thread_priority(ThreadRecord* record);

// Names a thread for debuggers and tools; thread_id is a kernel thread id
// (0: the calling thread). Skipped when ORV_NO_SET_THREAD_NAMES=1.
void set_thread_name(const char* name, uint64_t thread_id);

// The calling worker's record, or null on threads not made by create_thread.
ThreadRecord* current_thread_record();

// Sleep 1 ms at the highest priority available, then restore the priority.
void sleep_boosted();
// Give up the processor (sched_yield).
void yield_processor();
// Atomically increments the process-wide 64-bit id counter; returns the old value.
uint64_t atomic_next_id();

// Number of worker threads currently holding a slot.
uint32_t worker_thread_count();

}  // namespace vexo
