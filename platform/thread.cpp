/*
 * Runs worker threads on pthreads, with a 64-bit mask handing out their slots. create_thread takes
 * a slot, starts the thread behind a gate, fills in its handle and kernel id, and then opens the
 * gate so the entry can run. At the end, release_thread and the returning thread both change the
 * record's state atomically, and the order of those changes decides which of them calls
 * close_thread. Closing gives the slot back, after which the record belongs to its owner again.
 */
#include "platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/processors.h"
#include "platform/profiler.h"

namespace vexo {

namespace {

std::atomic<uint64_t> g_next_id{0};
std::atomic<uint64_t> g_slots{0};  // bit n set: slot n taken
std::atomic<uint32_t> g_running{0};
std::atomic<int32_t> g_name_mode{0};    // 0 undecided, 1 name threads, -1 do not
std::atomic<int32_t> g_boost_works{1};  // cleared once raising priority is refused
thread_local ThreadRecord* t_current = nullptr;

// Held by a new thread until its creator has published the handle, as a
// thread created suspended and then resumed.
struct StartGate {
  ThreadRecord* record;
  // 0 means the new thread has not reported its id yet.
  std::atomic<uint64_t> tid{0};
  std::atomic<uint32_t> open{0};
  std::atomic<uint32_t> owners{2};  // creator and thread; the last one frees it
};

void drop_gate(StartGate* gate) {
  // fetch_sub returns the count before the subtraction, so the side that reads 1 is the last. Two
  // owners are needed because the thread can pass the gate while the creator is still notifying on
  // it.
  if (gate->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete gate;
}

// The record stays a plain assignable struct, so its shared fields get their atomic access through
// these two helpers.
std::atomic_ref<int32_t> state_of(ThreadRecord* r) { return std::atomic_ref<int32_t>(r->state); }
std::atomic_ref<uint32_t> valid_of(ThreadRecord* r) {
  return std::atomic_ref<uint32_t>(r->handle_valid);
}

uint64_t current_tid() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

int32_t name_mode() {
  int32_t mode = g_name_mode.load(std::memory_order_acquire);
  if (mode == 0) {
    const char* v = std::getenv("ORV_NO_SET_THREAD_NAMES");
    // Only the first character counts: "1" and "10" both turn naming off. Threads that get here
    // together reach the same answer, so no lock is needed.
    mode = (v && v[0] == '1') ? -1 : 1;
    g_name_mode.store(mode, std::memory_order_release);
  }
  return mode;
}

bool take_slot(uint32_t* slot) {
  uint64_t bits = g_slots.load(std::memory_order_relaxed);
  for (;;) {
    if (bits == ~0ull) return false;
    // Picks the lowest free slot: with bits 1011 the lowest zero is bit 2, so slot 2 is tried. The
    // full mask was ruled out above because __builtin_ctzll is undefined for 0. A failed exchange
    // reloads bits and the search starts over.
    uint32_t s = static_cast<uint32_t>(__builtin_ctzll(~bits));
    if (g_slots.compare_exchange_weak(bits, bits | (1ull << s), std::memory_order_acq_rel)) {
      *slot = s;
      return true;
    }
  }
}

void free_slot(uint32_t slot) { g_slots.fetch_and(~(1ull << slot), std::memory_order_acq_rel); }

void* thread_start(void* arg) {
  StartGate* gate = static_cast<StartGate*>(arg);
  ThreadRecord* r = gate->record;
  gate->tid.store(current_tid(), std::memory_order_release);
  gate->tid.notify_one();
  gate->open.wait(0, std::memory_order_acquire);
  drop_gate(gate);
  t_current = r;
  if (r->name && r->name[0] && name_mode() != -1) set_thread_name(r->name, 0);
  if (r->name && r->name[0]) profile_thread_name(r->thread_id, r->name);
  r->wait_result = r->entry(r->argument);
  // Returns the state before the change. From 1 it goes to 0 and release_thread will close the
  // record, so the thread must not touch r any more. From 3 the stopper has already left, so the
  // thread closes the record itself.
  int32_t old = state_of(r).fetch_and(~1, std::memory_order_acq_rel);
  if (old == THREAD_STOP_TOLD) close_thread(r);
  t_current = nullptr;
  return nullptr;
}

int nice_of(uint64_t tid) {
  // -1 is a valid nice value, so failure shows only in errno, which must be cleared first. INT_MIN
  // lies outside the nice range and marks the failure.
  errno = 0;
  int v = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno ? INT_MIN : v;
}

bool set_nice(uint64_t tid, int value) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value) == 0;
}

}  // namespace

uint64_t atomic_next_id() { return g_next_id.fetch_add(1, std::memory_order_acq_rel); }

uint32_t worker_thread_count() {
  return static_cast<uint32_t>(__builtin_popcountll(g_slots.load(std::memory_order_acquire)));
}

ThreadRecord* current_thread_record() { return t_current; }

uint32_t create_thread(ThreadRecord* r, ThreadEntry entry, uint32_t stack_size, void* argument,
                       const char* name) {
  r->unique_id = atomic_next_id();
  // Settles the mode on the creating thread, so the new one finds it stored and need not read the
  // environment.
  name_mode();
  uint32_t slot;
  if (!take_slot(&slot)) return 0;
  r->entry = entry;
  r->argument = argument;
  r->name = name;
  r->slot = slot;
  r->joined = 0;
  r->wait_result = 0;
  r->thread_id = 0;
  r->ideal_processor = -1;
  // While this is 0, wait_thread and close_thread return at once, so a record whose start failed
  // can be passed to them.
  valid_of(r).store(0, std::memory_order_relaxed);
  state_of(r).store(THREAD_RUNNING, std::memory_order_release);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size) {
    size_t size = stack_size < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stack_size;
    long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: 100000 bytes with 4096-byte pages become 25 pages, 102400 bytes. A
    // size of 0 skips this block and keeps the default stack.
    if (page > 0) size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  StartGate* gate = new (std::nothrow) StartGate;
  // Preset so that a failed gate allocation takes the same cleanup path as a failed
  // pthread_create.
  int rc = EAGAIN;
  if (gate) {
    gate->record = r;
    rc = pthread_create(&r->handle, &attr, thread_start, gate);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to drop its share, so the gate is deleted directly.
    delete gate;
    state_of(r).store(0, std::memory_order_release);
    free_slot(slot);
    return 0;
  }
  gate->tid.wait(0, std::memory_order_acquire);
  r->thread_id = gate->tid.load(std::memory_order_acquire);
  g_running.fetch_add(1, std::memory_order_acq_rel);
  // Must come before the gate opens: a thread that closes its own record has to find 1 here, or
  // close_thread would return early and the slot would stay taken.
  valid_of(r).store(1, std::memory_order_release);
  gate->open.store(1, std::memory_order_release);
  gate->open.notify_one();
  drop_gate(gate);
  return 1;
}

uint32_t wait_thread(ThreadRecord* r, uint32_t ms) {
  if (!valid_of(r).load(std::memory_order_acquire)) return 1;
  if (r->joined) return 1;
  int rc;
  if (ms == THREAD_WAIT_FOREVER) {
    rc = pthread_join(r->handle, nullptr);
  } else {
    timespec deadline;
    // The deadline is absolute and monotonic, so setting the wall clock does not change the wait.
    // For 1500 ms from 10.7 s, the sums are 11 s and 1200000000 ns, carried over to 12.2 s.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_clockjoin_np(r->handle, nullptr, CLOCK_MONOTONIC, &deadline);
  }
  if (rc != 0) return 0;
  // A joined handle may not be joined or detached again; close_thread reads this and then just
  // frees the slot.
  r->joined = 1;
  return 1;
}

void release_thread(ThreadRecord* r) {
  int32_t expected = THREAD_RUNNING;
  // Moves 1 to 3 while the entry is still running and leaves closing to the thread. If the thread
  // has already cleared bit 0, the exchange fails and the record is closed here, so one side
  // closes it and not both.
  if (!state_of(r).compare_exchange_strong(expected, THREAD_STOP_TOLD, std::memory_order_acq_rel))
    close_thread(r);  // already finished
}

void close_thread(ThreadRecord* r) {
  // The exchange lets a single caller through, even when several close the same record at once.
  if (!valid_of(r).exchange(0, std::memory_order_acq_rel)) return;
  // Read what is needed first: once the slot is free the owner may reuse or
  // drop the record.
  pthread_t handle = r->handle;
  uint32_t slot = r->slot;
  bool joined = r->joined != 0;
  bool finished = !(state_of(r).load(std::memory_order_acquire) & 1);
  if (t_current == r) t_current = nullptr;
  g_running.fetch_sub(1, std::memory_order_acq_rel);
  if (!joined) {
    // A finished thread is reaped; a running one (or this one) runs on detached.
    if (finished && !pthread_equal(handle, pthread_self()))
      pthread_join(handle, nullptr);
    else
      pthread_detach(handle);
  }
  free_slot(slot);
}

void set_thread_processor(ThreadRecord* r, int32_t processor) {
  const ProcessorInfo& info = processor_info();
  uint32_t slot = r ? r->slot : (t_current ? t_current->slot : 0);
  // Slots beyond the processor count wrap around: slot 5 with 4 processors takes entry 1 of the
  // order.
  if (processor < 0) processor = info.processor_order[slot % info.processor_count];
  // There is no ideal-processor hint here; a hard affinity would keep the
  // scheduler from moving a thread off a busy processor, so the choice is only
  // recorded.
  if (r)
    r->ideal_processor = processor;
  else if (t_current)
    t_current->ideal_processor = processor;
}

void raise_thread_priority(ThreadRecord* r) {
  uint64_t tid = r ? r->thread_id : current_tid();
  if (!tid) return;
  int nice = nice_of(tid);
  // A lower nice value means a higher priority, and -20 is the limit.
  if (nice == INT_MIN || nice <= -20) return;
  set_nice(tid, nice - 1);  // refused without the privilege: best effort
}

void set_thread_name(const char* name, uint64_t thread_id) {
  if (name_mode() == -1 || !name) return;
  char shortname[16];  // the kernel keeps 15 characters
  std::snprintf(shortname, sizeof shortname, "%s", name);
  if (thread_id == 0 || thread_id == current_tid()) {
    pthread_setname_np(pthread_self(), shortname);
    return;
  }
  // Another thread is known here by its kernel id alone, so its name is written through /proc. If
  // that thread has ended, the open fails and nothing happens.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%llu/comm",
                static_cast<unsigned long long>(thread_id));
  if (FILE* f = std::fopen(path, "w")) {
    std::fputs(shortname, f);
    std::fclose(f);
  }
}

void sleep_boosted() {
  uint64_t tid = 0;
  int old = INT_MIN;
  if (g_boost_works.load(std::memory_order_relaxed)) {
    tid = current_tid();
    old = nice_of(tid);
    if (old != INT_MIN && old != -20 && !set_nice(tid, -20)) {
      // One refusal turns boosting off for the whole process, sparing later sleeps the useless
      // calls. INT_MIN in old then means there is nothing to restore.
      g_boost_works.store(0, std::memory_order_relaxed);
      old = INT_MIN;
    }
  }
  timespec ts = {0, 1000000};
  nanosleep(&ts, nullptr);
  if (old != INT_MIN && old != -20) set_nice(tid, old);
}

void yield_processor() { sched_yield(); }

}  // namespace vexo
