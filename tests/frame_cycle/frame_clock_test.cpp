#include "sdk/decode/playback/frame_clock.h"

#include <gtest/gtest.h>

namespace vexo {
namespace {

TEST(MovieClock, ExpectedTimeOfTheNextFrame) {
  struct Case {
    const char* what;
    uint32_t frames, pacing_frame, divider, dividend, speed;
    uint32_t expected;
  };
  const Case cases[] = {
      {"one frame at 30 fps", 1, 0, 1, 30, CLOCK_SPEED_ONE, 33},
      {"ten frames at 30 fps", 10, 0, 1, 30, CLOCK_SPEED_ONE, 333},
      {"since the clock's own start frame", 110, 100, 1, 30, CLOCK_SPEED_ONE, 333},
      {"29.97 fps", 300, 0, 1001, 30000, CLOCK_SPEED_ONE, 10010},
      {"sound plays 1.5 times fast", 10, 0, 1, 30, 0x18000, 499},
      {"sound plays slow", 30, 0, 1, 30, 0x8000, 500},
      {"clock started before the first frame", 0, 0xFFFFFFFFu, 1, 25, CLOCK_SPEED_ONE, 40},
      // frames × 1000 wraps at 32 bits: 4294968 × 1000 = 2^32 + 704.
      {"frame count times 1000 wraps", 4294968, 0, 1, 1, CLOCK_SPEED_ONE, 704},
      // The period uses a 64-bit intermediate: 4000 × 1000 × 3000 > 2^32.
      {"period product beyond 32 bits", 4000, 0, 3000, 1000, CLOCK_SPEED_ONE, 12000000},
      // The speed step keeps the low 32 bits: 0x20000 × 0x80000000 >> 16 = 2^32.
      {"speed product truncated to 32 bits", 131072, 0, 1, 1000, 0x80000000u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expected_frame_ms(c.frames, c.pacing_frame, c.divider, c.dividend, c.speed),
              c.expected);
  }
}

TEST(MovieClock, LatenessIsASigned32BitDifference) {
  EXPECT_EQ(frame_lateness(1100, 33, 1000), 67);
  EXPECT_EQ(frame_lateness(1010, 33, 1000), -23);
  // Across the timer's wrap.
  EXPECT_EQ(frame_lateness(0x00000010u, 0x20, 0xFFFFFFF0u), 0);
  EXPECT_EQ(frame_lateness(0x00000100u, 0x20, 0xFFFFFFF0u), 0xF0);
}

TEST(MovieClock, SkipThresholdIsTwoFrames) {
  EXPECT_EQ(skip_threshold(30, 1), 66u);
  EXPECT_EQ(skip_threshold(30000, 1001), 66u);
  EXPECT_EQ(skip_threshold(0, 1), 2000u);
}

}  // namespace
}  // namespace vexo
