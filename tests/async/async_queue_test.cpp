/*
 * Runs a message queue and the numbered async threads through their limits and checks both the
 * return values and the error text. Failures are recorded in the async error slot first, and
 * take_async_error moves the text to the ordinary last-error slot and empties the async one. Tests
 * that provoke an async error therefore take it before they end, so it can't leak into a later
 * check.
 */
#include "sdk/decode/playback/async_decode.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vexo/vexo.h>

namespace vexo {
namespace {

// Builds a usable queue by hand: semaphore at 0, lock created, then ready set. The plain
// MessageQueue in NeverSetUpIsBroken skips these steps and is refused.
struct Queue {
  MessageQueue q{};
  Queue() {
    sem_init(&q.semaphore, 0, 0);
    create_lock(&q.lock, LOCK_KIND_SECTION);
    q.ready = 1;
  }
  ~Queue() {
    destroy_lock(&q.lock);
    sem_destroy(&q.semaphore);
  }
};

TEST(AsyncThreads, StartRefusesBadAndRepeatedNumbers) {
  EXPECT_EQ(start_async_thread(8), 0u);
  EXPECT_STREQ(get_last_error(), "Out of range thread number.");
  ASSERT_EQ(start_async_thread(0), 1u);
  EXPECT_EQ(start_async_thread(0), 0u);
  EXPECT_STREQ(get_last_error(), "Already loaded on this thread number.");
  EXPECT_TRUE(async_thread_running(0));
  EXPECT_FALSE(async_thread_running(5));
}

TEST(AsyncThreads, PostingToAThreadThatDoesNotRunFails) {
  EXPECT_EQ(post_job(6, 0x1000), 0u);
  EXPECT_STREQ(async_error(), "Invalid thread number.");
  take_async_error();
  EXPECT_STREQ(get_last_error(), "Invalid thread number.");
  EXPECT_EQ(async_error(), nullptr);
}

TEST(MessageQueue, RingKeepsFourBytesFreeAndWraps) {
  Queue t;
  // 384 bytes less the 4 kept free hold 47 eight-byte messages.
  uint64_t word = 0;
  // 380 usable bytes / 8 = 47.5, so the 48th message must be refused whole.
  for (uint32_t i = 0; i < 47; ++i) {
    word = 1000 + i;
    ASSERT_EQ(queue_post(&t.q, &word, 8), 1u) << i;
  }
  EXPECT_EQ(queue_post(&t.q, &word, 8), 0u);
  EXPECT_STREQ(async_error(), "Async queue full.");
  take_async_error();
  // Drain some and refill across the wrap; order is kept.
  for (uint32_t i = 0; i < 20; ++i) {
    ASSERT_EQ(queue_read(&t.q, 0, &word, 8), 8u);
    EXPECT_EQ(word, 1000u + i);
  }
  // 27 messages remain after 20 reads, so 20 more fill the ring to 47 again.
  for (uint32_t i = 47; i < 67; ++i) {
    word = 1000 + i;
    ASSERT_EQ(queue_post(&t.q, &word, 8), 1u) << i;
  }
  for (uint32_t i = 20; i < 67; ++i) {
    ASSERT_EQ(queue_read(&t.q, 0, &word, 8), 8u);
    EXPECT_EQ(word, 1000u + i);
  }
  EXPECT_EQ(queue_read(&t.q, 0, &word, 8), 0u);  // nothing signalled
  EXPECT_EQ(t.q.signal_count.load(), 0);
}

TEST(MessageQueue, TimedReadReturnsNothingAfterTimeout) {
  Queue t;
  uint64_t word = 7;
  EXPECT_EQ(queue_read(&t.q, 2000, &word, 8), 0u);
  EXPECT_EQ(word, 7u);
}

TEST(MessageQueue, ExtraWakeUpReadsNothing) {
  Queue t;
  // Semaphore and signal_count are raised together, with no message behind them. The read must use
  // up that signal and return 0, not wait again.
  sem_post(&t.q.semaphore);  // a waiter for another movie woke this queue
  t.q.signal_count.fetch_add(1);
  uint64_t word = 0;
  EXPECT_EQ(queue_read(&t.q, -1, &word, 8), 0u);
}

TEST(MessageQueue, NeverSetUpIsBroken) {
  MessageQueue q{};
  uint64_t word = 0;
  EXPECT_EQ(queue_read(&q, 0, &word, 8), 0u);
  EXPECT_STREQ(async_error(), "Broken async queue.");
  take_async_error();
}

TEST(AsyncDecode, RefusesNullAndIdleWaitReturnsAtOnce) {
  EXPECT_EQ(start_async_decode(nullptr, 0), 0u);
  EXPECT_EQ(wait_async_decode(nullptr), 1u);
}

}  // namespace
}  // namespace vexo
