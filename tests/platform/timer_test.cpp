/*
 * Feeds made-up counter and tick readings to the timer's step functions, so results are exact and
 * nothing has to wait. TimerState carries the start values, the last result and the drift
 * correction between calls, so timer_start comes first and the order of readings matters. Only the
 * last test reads the real clock, through timer_read in child processes.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexo {
namespace {

constexpr uint64_t MS = 1000000;  // counter units (ns) per ms

// Starts in counter mode: multimedia timer not asked for, counter available. Time begins at 0
// whatever the two start readings are.
TimerState counter_timer(uint64_t start, uint32_t tick) {
  TimerState s{};
  EXPECT_EQ(timer_start(&s, false, true, start, tick), 0u);
  return s;
}

TEST(Timer, CounterTimeFollowsTheCounter) {
  TimerState s = counter_timer(5 * MS, 700);
  EXPECT_EQ(timer_step_counter(&s, 5 * MS + 40 * MS, 740), 40u);
  // The half millisecond is cut off, not rounded: 1040.5 ms gives 1040.
  EXPECT_EQ(timer_step_counter(&s, 5 * MS + 1040 * MS + MS / 2, 1740), 1040u);
}

TEST(Timer, CounterJumpIsCorrectedToTheTickCount) {
  struct Case {
    const char* what;
    uint64_t counter_ms;  // since start
    uint32_t tick_ms;     // since start
    uint32_t expected;
  };
  // The limit itself is allowed: 300 - 100 = 200 is kept, while 301 - 100 = 201 falls back to the
  // ticks.
  const Case cases[] = {
      {"ahead by seconds", 5100, 100, 100},
      {"within 200 ms is kept", 300, 100, 300},
      {"just beyond 200 ms", 301, 100, 100},
      {"behind the ticks by seconds", 100, 4000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimerState s = counter_timer(0, 1000);
    EXPECT_EQ(timer_step_counter(&s, c.counter_ms * MS, 1000 + c.tick_ms), c.expected);
    // The correction is kept: the next reading continues from it.
    EXPECT_EQ(timer_step_counter(&s, (c.counter_ms + 50) * MS, 1000 + c.tick_ms + 50),
              c.expected + 50);
  }
}

TEST(Timer, ReadingThatGoesBackwardsReturnsThePreviousValue) {
  TimerState s = counter_timer(0, 0);
  EXPECT_EQ(timer_step_counter(&s, 1000 * MS, 1000), 1000u);
  // The counter steps back by 150 ms (within the drift limit): held.
  EXPECT_EQ(timer_step_counter(&s, 850 * MS, 1000), 1000u);
  // The held value remains the one later readings are compared with.
  EXPECT_EQ(s.last_result, 1000u);
  EXPECT_EQ(timer_step_counter(&s, 1010 * MS, 1010), 1010u);

  TimerState mm{};
  EXPECT_EQ(timer_start(&mm, true, true, 0, 5000), 0u);
  EXPECT_EQ(timer_step_multimedia(&mm, 5300), 300u);
  // 5200 - 5000 is 200, below the 300 already returned, so 300 is repeated until a reading passes
  // it.
  EXPECT_EQ(timer_step_multimedia(&mm, 5200), 300u);
  EXPECT_EQ(timer_step_multimedia(&mm, 5301), 301u);
}

TEST(Timer, MultimediaTimerWrapsForwardAt32Bits) {
  TimerState mm{};
  // The subtraction is modulo 2^32: 0x10 - 0xFFFFFF00 gives 0x110, or 272 ms, so the wrap does not
  // count as going backwards.
  timer_start(&mm, true, true, 0, 0xFFFFFF00u);
  EXPECT_EQ(timer_step_multimedia(&mm, 0x00000010u), 0x110u);
}

TEST(Timer, MultimediaModeWhenAskedOrWithoutCounter) {
  TimerState a{};
  timer_start(&a, true, true, 123, 9);
  EXPECT_EQ(a.use_counter, 0u);
  TimerState b{};
  // Without a counter the multimedia timer is used even though it was not asked for.
  timer_start(&b, false, false, 123, 9);
  EXPECT_EQ(b.use_counter, 0u);
  TimerState c{};
  timer_start(&c, false, true, 123, 9);
  EXPECT_EQ(c.use_counter, 1u);
}

// Only the first character counts, so "12" passes and " 1" does not. A null pointer, as getenv
// returns for an unset variable, means not requested.
TEST(Timer, OnlyAValueStartingWithOneSelectsTheMultimediaTimer) {
  EXPECT_TRUE(multimedia_timer_requested("1"));
  EXPECT_TRUE(multimedia_timer_requested("12"));
  for (const char* v : {"0", "", "yes", " 1", "true"})
    EXPECT_FALSE(multimedia_timer_requested(v)) << v;
  EXPECT_FALSE(multimedia_timer_requested(nullptr));
}

// timer_read decides its mode from the environment at its first call, so
// each value is tried in a fresh process.
TEST(Timer, EnvironmentChoosesTheClockAtFirstRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    int counter;
  };
  // The null case removes the variable, so a value inherited from the shell cannot decide the
  // result.
  for (Case c : {Case{"1", 0}, Case{"0", 1}, Case{nullptr, 1}}) {
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("ORV_USE_TGT", c.value, 1);
          else
            unsetenv("ORV_USE_TGT");
          uint32_t first = timer_read();
          uint32_t later = timer_read();
          std::exit(timer_uses_counter() == static_cast<uint32_t>(c.counter) && later >= first ? 0
                                                                                               : 1);
        },
        testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace vexo
