/*
 * Starts real worker threads through create_thread and checks what each leaves in its
 * ThreadRecord: slot, result, state and handle. Threads that must stay alive block on a semaphore,
 * so the test decides when they end. worker_thread_count covers the whole process and is compared
 * with absolute numbers, so a thread left over from one test would upset the next. The naming test
 * works in child processes instead.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <semaphore>

#include "platform/processors.h"

namespace vexo {
namespace {

// Filled in by the worker and read by the test only after wait_thread, so it needs no lock. A
// Linux thread name is at most 15 characters and a terminator, which name just holds.
struct Probe {
  uint32_t value;
  char name[16];
  size_t stack;
  ThreadRecord* seen;
};

uint32_t probe_entry(void* arg) {
  Probe* p = static_cast<Probe*>(arg);
  pthread_getname_np(pthread_self(), p->name, sizeof p->name);
  pthread_attr_t attr;
  // Reads the attributes of the running thread itself, so the stack size is the real one and not
  // merely the one requested.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &p->stack);
  pthread_attr_destroy(&attr);
  p->seen = current_thread_record();
  return p->value * 2;
}

TEST(Threads, RunsTheEntryNamedWithItsStack) {
  Probe p{21, {}, 0, nullptr};
  ThreadRecord r{};
  ASSERT_EQ(create_thread(&r, probe_entry, 81920, &p, "VexoAsy3"), 1u);
  EXPECT_NE(r.thread_id, 0u);  // known when create_thread returns
  ASSERT_EQ(wait_thread(&r, THREAD_WAIT_FOREVER), 1u);
  close_thread(&r);
  // The result is 21 * 2 from probe_entry, and it must still be readable after close_thread.
  EXPECT_EQ(r.wait_result, 42u);
  EXPECT_STREQ(p.name, "VexoAsy3");
  EXPECT_GE(p.stack, 81920u);
  EXPECT_EQ(p.seen, &r);
  EXPECT_EQ(r.state & 1, 0);
  EXPECT_EQ(worker_thread_count(), 0u);
}

std::counting_semaphore<128> g_release{0};
// Starts at -1 because 0 is a valid thread index.
std::atomic<int> g_finished{-1};

uint32_t blocked_entry(void* arg) {
  g_release.acquire();
  g_finished.store(static_cast<int>(reinterpret_cast<intptr_t>(arg)));
  return 0;
}

void* index_arg(uint32_t i) { return reinterpret_cast<void*>(static_cast<intptr_t>(i)); }

TEST(Threads, SixtyFifthThreadIsRefusedUntilASlotIsFree) {
  // Static storage starts the records zeroed and keeps them alive for blocked threads if an ASSERT
  // leaves the test early.
  static ThreadRecord records[MAX_WORKER_THREADS + 1];
  for (uint32_t i = 0; i < MAX_WORKER_THREADS; ++i)
    ASSERT_EQ(create_thread(&records[i], blocked_entry, 32768, index_arg(i), "VexoTest"), 1u) << i;
  EXPECT_EQ(worker_thread_count(), MAX_WORKER_THREADS);
  EXPECT_EQ(create_thread(&records[MAX_WORKER_THREADS], blocked_entry, 32768, nullptr, "VexoTest"),
            0u);
  // Each thread holds a different slot.
  uint64_t slots = 0;
  for (uint32_t i = 0; i < MAX_WORKER_THREADS; ++i) slots |= 1ull << records[i].slot;
  // 64 different slots set all 64 bits; a slot given out twice would leave a bit clear.
  EXPECT_EQ(slots, ~0ull);

  // One permit lets exactly one thread through, but which one is up to the scheduler, so the
  // thread reports its index in g_finished.
  g_release.release(1);
  while (g_finished.load() < 0) sleep_boosted();
  uint32_t done = static_cast<uint32_t>(g_finished.load());
  ASSERT_EQ(wait_thread(&records[done], THREAD_WAIT_FOREVER), 1u);
  close_thread(&records[done]);
  EXPECT_EQ(worker_thread_count(), MAX_WORKER_THREADS - 1);
  EXPECT_EQ(create_thread(&records[MAX_WORKER_THREADS], blocked_entry, 32768,
                          index_arg(MAX_WORKER_THREADS), "VexoTest"),
            1u);
  EXPECT_EQ(records[MAX_WORKER_THREADS].slot, records[done].slot);

  // The 63 remaining first threads and the replacement each need a permit.
  g_release.release(MAX_WORKER_THREADS);
  // This also waits for and closes records[done] a second time; the count must still end at 0, not
  // below.
  for (auto& r : records) {
    wait_thread(&r, THREAD_WAIT_FOREVER);
    close_thread(&r);
  }
  EXPECT_EQ(worker_thread_count(), 0u);
}

std::binary_semaphore g_go{0};

uint32_t waits_for_go(void*) {
  g_go.acquire();
  return 7;
}

TEST(Threads, StillRunningThreadClosesItselfAfterRelease) {
  ThreadRecord r{};
  ASSERT_EQ(create_thread(&r, waits_for_go, 32768, nullptr, "VexoTest"), 1u);
  EXPECT_EQ(wait_thread(&r, 20), 0u);  // still running
  release_thread(&r);
  // The thread is still blocked on g_go here, so the state cannot have moved on yet.
  EXPECT_EQ(r.state, THREAD_STOP_TOLD);
  EXPECT_EQ(worker_thread_count(), 1u);
  g_go.release();
  // The record is a local that the thread still uses, so the test stays until the count drops. The
  // limit turns a thread that never closes into a failure, not a hang.
  for (int i = 0; i < 2000 && worker_thread_count() != 0; ++i) sleep_boosted();
  EXPECT_EQ(worker_thread_count(), 0u);
  EXPECT_EQ(r.handle_valid, 0u);
}

TEST(Threads, FinishedThreadIsClosedByRelease) {
  ThreadRecord r{};
  ASSERT_EQ(create_thread(&r, waits_for_go, 32768, nullptr, "VexoTest"), 1u);
  g_go.release();
  ASSERT_EQ(wait_thread(&r, THREAD_WAIT_FOREVER), 1u);
  // The thread has already ended, so release_thread must close it before returning; no polling
  // follows.
  release_thread(&r);
  EXPECT_EQ(r.handle_valid, 0u);
  EXPECT_EQ(worker_thread_count(), 0u);
}

TEST(Threads, ProcessorChoiceFollowsTheOrderBySlot) {
  ThreadRecord r{};
  ASSERT_EQ(create_thread(&r, waits_for_go, 32768, nullptr, "VexoTest"), 1u);
  const ProcessorInfo& info = processor_info();
  // With -1 the slot picks the entry: slot 5 with 4 processors takes processor_order[1].
  set_thread_processor(&r, -1);
  EXPECT_EQ(r.ideal_processor, info.processor_order[r.slot % info.processor_count]);
  set_thread_processor(&r, 3);
  EXPECT_EQ(r.ideal_processor, 3);
  raise_thread_priority(&r);  // best effort: must not disturb the thread
  g_go.release();
  ASSERT_EQ(wait_thread(&r, THREAD_WAIT_FOREVER), 1u);
  close_thread(&r);
  EXPECT_EQ(r.wait_result, 7u);
}

uint32_t name_entry(void* arg) {
  pthread_getname_np(pthread_self(), static_cast<char*>(arg), 16);
  return 0;
}

// The naming choice is made once per process, so each setting runs fresh.
TEST(Threads, NamesAreLeftOffWhenAsked) {
  // This style runs the test program again for each child, so no naming choice is inherited from
  // the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    bool named;
  };
  // The child exits with 0 if the name was set or left off as expected, 1 if not, and 2 if no
  // thread could be created.
  for (Case c : {Case{"1", false}, Case{"0", true}}) {
    EXPECT_EXIT(
        {
          setenv("ORV_NO_SET_THREAD_NAMES", c.value, 1);
          char name[16] = {};
          ThreadRecord r{};
          if (!create_thread(&r, name_entry, 32768, name, "Vexo Snd")) std::exit(2);
          wait_thread(&r, THREAD_WAIT_FOREVER);
          close_thread(&r);
          std::exit((std::strcmp(name, "Vexo Snd") == 0) == c.named ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.value;
  }
}

}  // namespace
}  // namespace vexo
