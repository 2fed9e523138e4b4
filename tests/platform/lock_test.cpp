/*
 * Runs every kind of lock through the same checks: creation and destruction, re-entry by the
 * holder, timed attempts from another thread, and mutual exclusion under load. A lock goes from
 * zeroed to created to destroyed, and its flags are nonzero only while it exists. Results shared
 * between threads are atomics, read after the join.
 */
#include "platform/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/processors.h"

namespace vexo {
namespace {

struct KindCase {
  uint32_t kind;
  uint32_t flags;
};
const KindCase kKinds[] = {
    {LOCK_KIND_SECTION, LOCK_FLAG_SECTION | 0},
    {LOCK_KIND_TRYABLE, LOCK_FLAG_SECTION | 1},
    {LOCK_KIND_MUTEX, LOCK_FLAG_MUTEX | 2},
};

TEST(Lock, KindsAndFlags) {
  for (const KindCase& c : kKinds) {
    Lock l{};
    EXPECT_FALSE(lock_created(&l));
    ASSERT_EQ(create_lock(&l, c.kind), 1u);
    EXPECT_EQ(lock_flags(&l), c.flags) << c.kind;
    EXPECT_EQ(l.spin_count, processor_info().spin_count);
    destroy_lock(&l);
    EXPECT_EQ(lock_flags(&l), 0u);
    destroy_lock(&l);  // twice is harmless
  }
  Lock bad{};
  EXPECT_EQ(create_lock(&bad, 3), 0u);
  EXPECT_EQ(timed_lock(&bad, 0), 0u);  // a lock never created is never taken
}

TEST(Lock, TimedAttemptsFailWhileHeldAndSucceedAfter) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.kind);
    Lock l{};
    ASSERT_EQ(create_lock(&l, c.kind), 1u);
    acquire_lock(&l);
    EXPECT_EQ(timed_lock(&l, 0), 1u);  // the holder may take it again
    // Undoes only the second hold; the first keeps the lock taken while the other thread tries.
    release_lock(&l);

    // 9 is neither result of timed_lock, so a thread that never stored one would show.
    std::atomic<uint32_t> immediate{9}, timed{9};
    std::atomic<int64_t> waited_ms{0};
    std::thread other([&] {
      immediate = timed_lock(&l, 0);
      auto t0 = std::chrono::steady_clock::now();
      timed = timed_lock(&l, 30);
      waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
    });
    other.join();
    EXPECT_EQ(immediate.load(), 0u);
    EXPECT_EQ(timed.load(), 0u);
    // duration_cast drops the fraction, so 29 leaves a millisecond of slack under the 30 asked
    // for; the upper bound is wide to bear a busy machine.
    EXPECT_GE(waited_ms.load(), 29);
    EXPECT_LT(waited_ms.load(), 1000);

    // Released while another thread waits: the timed attempt gets it.
    std::atomic<uint32_t> got{9};
    std::thread waiter([&] {
      got = timed_lock(&l, 5000);
      // The waiter has to let go before it ends, because the main thread destroys the lock right
      // after the join.
      if (got) release_lock(&l);
    });
    // Gives the waiter time to block first; if it starts late it finds the lock free and the test
    // still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release_lock(&l);
    waiter.join();
    EXPECT_EQ(got.load(), 1u);
    destroy_lock(&l);
  }
}

TEST(Lock, ExcludesConcurrentHolders) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.kind);
    Lock l{};
    ASSERT_EQ(create_lock(&l, c.kind), 1u);
    uint64_t counter = 0;  // plain on purpose: only the lock protects it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&](bool timed) {
      for (int i = 0; i < 20000; ++i) {
        if (timed) {
          while (!timed_lock(&l, 1)) {
          }
        } else {
          acquire_lock(&l);
        }
        if (inside.fetch_add(1) != 0) overlap = true;
        ++counter;
        // Has to come before the release: otherwise the next holder could still read 1 and report
        // an overlap that never happened.
        inside.fetch_sub(1);
        release_lock(&l);
      }
    };
    std::thread a(work, false), b(work, true), d(work, false);
    a.join();
    b.join();
    d.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, 60000u);
    destroy_lock(&l);
  }
}

}  // namespace
}  // namespace vexo
