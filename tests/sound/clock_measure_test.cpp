#include "sdk/decode/sound/clock_measure.h"

#include <gtest/gtest.h>

#include <vexo/movie.h>

namespace vexo::test {
namespace {

SoundOutput stereo16(uint32_t rate) {
  SoundOutput out{};
  out.rate = rate;
  out.bits = 16;
  out.channels = 2;
  return out;
}

TEST(ClockMeasure, StartsAfterTheDelayAndFollowsTheDeviceInSixtyFourths) {
  SoundOutput out = stereo16(22050);
  ClockMeasure m{};
  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 0, 0, 5000, 9000);  // not playing
  EXPECT_EQ(m.count, 0u);
  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 1, 0, 5000, 4800);  // not more than the delay
  EXPECT_EQ(m.count, 0u);
  EXPECT_EQ(out.clock_speed, 0u);

  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 1, 0, 5000, 4801);
  EXPECT_EQ(m.start, 4801u);
  EXPECT_EQ(m.count, 1u);  // the bytes of the starting call are not counted
  EXPECT_EQ(m.measured_rate, 22050u);
  EXPECT_EQ(out.clock_speed, CLOCK_SPEED_ONE);

  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 1, 0, 105840, 6001);  // window not yet passed
  EXPECT_EQ(m.count, 105841u);
  EXPECT_EQ(m.measured_rate, 22050u);

  // 105841 bytes in 1201 ms: 22031 samples per second; one step down.
  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 1, 0, 0, 6002);
  EXPECT_EQ(m.measured_rate, 22049u);
  EXPECT_EQ(out.clock_speed, 65538u);

  // 155841 bytes in 1699 ms: 22931 per second; up by ceil(882 / 64).
  measure_clock(&out, &m, DSOUND_CLOCK_WINDOW, 1, 0, 50000, 6500);
  EXPECT_EQ(m.count, 155841u);
  EXPECT_EQ(m.measured_rate, 22063u);
  EXPECT_EQ(out.clock_speed, 65497u);
}

TEST(ClockMeasure, ObservationWithinOneLeavesTheRate) {
  SoundOutput out = stereo16(44100);
  out.channels = 1;
  out.bits = 8;  // one byte per sample: no halving
  ClockMeasure m{1000, 44101 * 2 | 1, 44100};
  measure_clock(&out, &m, WAVEOUT_CLOCK_WINDOW, 1, 0, 0, 3000);  // 44101 per second
  EXPECT_EQ(m.measured_rate, 44100u);
  EXPECT_EQ(out.clock_speed, CLOCK_SPEED_ONE);
}

TEST(ClockMeasure, LongMeasurementsAreHalved) {
  SoundOutput out = stereo16(44100);
  ClockMeasure m{1000, 0x2000000 - 10, 44100};
  measure_clock(&out, &m, WAVEOUT_CLOCK_WINDOW, 1, 0, 100, 3000);
  EXPECT_EQ(m.start, 2000u);
  EXPECT_EQ(m.count, 0x100002Du);
}

TEST(ClockMeasure, MovieBytes) {
  MovieHandle movie{};
  EXPECT_EQ(movie_output_bytes(&movie, 176400, 7), 7u);  // no frame rate
  EXPECT_EQ(movie_output_bytes(nullptr, 176400, 7), 7u);
  movie.frame_count = 15;
  movie.rate_dividend = 30;
  movie.rate_divider = 1;
  EXPECT_EQ(movie_output_bytes(&movie, 176400, 7), 88200u);
  movie.frame_count = 100;
  movie.rate_dividend = 30000;  // 29.97 frames per second
  movie.rate_divider = 1001;
  EXPECT_EQ(movie_output_bytes(&movie, 176400, 7), 588588u);  // truncated
}

}  // namespace
}  // namespace vexo::test
