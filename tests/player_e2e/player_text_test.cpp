// The report texts and the picture arithmetic of the player, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/doredode/picture_geometry.h"
#include "tools/doredode/report_text.h"
#include "tools/doredode/speaker_routing.h"

namespace doredode {
namespace {

std::string duration(uint32_t ms) {
  char t[64];
  format_duration(ms, t, sizeof t);
  return t;
}

// At most two neighbouring units are printed and the rest is cut off, not rounded: 1500 ms is "1
// second". The largest value is 1193 hours plus 167295 ms, which is 2 minutes with 47 seconds
// dropped. The unit is singular only for exactly 1, so 0 takes the plural.
TEST(ReportText, DurationsInTheirUnits) {
  const struct {
    uint32_t ms;
    const char* text;
  } cases[] = {
      {0, "0 milliseconds"},
      {1, "1 millisecond"},
      {999, "999 milliseconds"},
      {1500, "1 second"},
      {2000, "2 seconds"},
      {61000, "1 minute 1 second"},
      {125000, "2 minutes 5 seconds"},
      {60000, "1 minute 0 seconds"},
      {3600000, "1 hour 0 minutes"},
      {7260000, "2 hours 1 minute"},
      {0xFFFFFFFF, "1193 hours 2 minutes"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration(c.ms), c.text) << c.ms;
}

// The input already counts tenths, so 299 is 29.9. Values under ten keep their leading zero: 7
// gives "0.7".
TEST(ReportText, Tenths) {
  const struct {
    int32_t v;
    const char* text;
  } cases[] = {{299, "29.9"}, {300, "30.0"}, {0, "0.0"}, {7, "0.7"}, {12345, "1234.5"}};
  for (const auto& c : cases) {
    char t[24];
    format_tenths(c.v, t, sizeof t);
    EXPECT_STREQ(t, c.text);
  }
}

TEST(ReportText, SampleLineIsAHundredCharacters) {
  EXPECT_EQ(std::string(STATS_SAMPLE_LINE).size(), 100u);
}

// With a window of 1000 ms, ten milliseconds make one percent. Blit comes from idle_ms, and Read
// adds frame_read_ms and idle_background_ms: 10 + 20 gives 3%. A fill of 499 out of 999 must read
// 50%, where plain truncation would give 49%.
TEST(ReportText, StatsLine) {
  vexo::RealtimeStats s{};
  s.last_frame = 42;
  s.window_frames = 30;
  s.window_ms = 1000;
  s.video_ms = 250;
  s.audio_ms = 50;
  s.idle_ms = 100;
  s.frame_read_ms = 10;
  s.idle_background_ms = 20;
  s.busy_background_ms = 70;
  s.target_fill = 999;
  s.buffered = 499;
  s.data_rate = 123456;
  char t[160];
  format_stats_line(s, t, sizeof t);
  EXPECT_STREQ(t,
               "Fr: 42, FPS: 30.0, Buf: 50%, Vid: 25%, Aud: 5%, Blit: 10%, Read: 3%, Back: 7%, "
               "Rate: 123456");
  // An empty ring of size 0 counts as full; 29 frames in 1003 ms is 28.9 fps.
  s.target_fill = s.buffered = 0;
  s.window_frames = 29;
  s.window_ms = 1003;
  format_stats_line(s, t, sizeof t);
  EXPECT_NE(std::string(t).find("FPS: 28.9, Buf: 100%,"), std::string::npos) << t;
}

// Shared by both summary tests, so a changed value here also changes their expected texts. A total
// of 10000 ms makes a percentage the milliseconds divided by 100: 1234 becomes 12.3, and 5 becomes
// 0.0 because 0.05 is cut. The rate 30000/1001 is 29.97 and prints as 29.9.
vexo::PlaybackSummary sample_summary() {
  vexo::PlaybackSummary s{};
  s.width = 320;
  s.height = 240;
  s.stored_rate_dividend = 30000;
  s.stored_rate_divider = 1001;
  s.rate_dividend = 30000;
  s.rate_divider = 1001;
  s.total_ms = 10000;
  s.open_ms = 1500;
  s.frame_count = 300;
  s.frames_played = 299;
  s.skipped_frames = 3;
  s.sound_resync_count = 1;
  s.video_ms = 1234;
  s.audio_ms = 100;
  s.idle_ms = 2000;
  s.frame_read_ms = 5;
  s.idle_background_ms = 50;
  s.busy_background_ms = 10;
  s.read_rate = 5000000;
  s.slowest_ms = 40;
  s.slowest_frame = 17;
  s.second_slowest_ms = 0;
  s.second_slowest_frame = 18;
  s.average_rate = 100000;
  s.average_frame_size = 3333;
  s.memory_allocated = 1000000;
  s.ring_size = 65536;
  s.max_buffered = 60000;
  s.highest_rate = 200000;
  s.highest_rate_frame = 31;
  return s;
}

// Compares the complete text, so order, blank lines and wording are all pinned. Some labels differ
// from the field names: skipped_frames appears as "Skipped blits: 3". The slowest frame took 40
// ms, which is 25.0 frames/sec, while the second slowest has 0 ms and must print 1000.0 rather
// than divide by zero.
TEST(ReportText, SummaryWholeText) {
  const SummaryDisplay display{"DIB Section", 1280, 1024, 32};
  char t[2048];
  ASSERT_TRUE(format_summary(sample_summary(), display, t, sizeof t));
  EXPECT_STREQ(t,
               "Video: 320 x 240 at 29.9 frames/sec\nTotal frames: 300\n\n"
               "Total frames played: 299\nFrame rate played: 29.9 frames/sec\n"
               "Frame rate obtained: 29.9 frames/sec\nSkipped frames: 0\nSkipped blits: 3\n"
               "Sound skips: 1\n\nPercentage spent decompressing video: 12.3\n"
               "Percentage spent decompressing audio: 1.0\nPercentage spent blitting: 20.0\n"
               "Percentage spent reading: 0.0\nPercentage spent reading while idle: 0.5\n"
               "Percentage spent reading in background: 0.1\n"
               "Speed of playback device: 5000000 bytes/sec\n\n"
               "Total playback time: 10 seconds\nTotal open time: 1 second\n"
               "Slowest frame: 17 (25.0 frames/sec)\n"
               "Second slowest frame: 18 (1000.0 frames/sec)\n\n"
               "Average data rate: 100000\nAverage frame size: 3333\n"
               "Peak data rate: 200000 bytes/sec (frame: 31)\n\n"
               "Total memory used: 1000000\nTotal input memory: 65536\n"
               "Highest input memory used: 60000\n\n"
               "Blitting style: DIB Section\nVideo mode: 1280 x 1024 at 32 bits\n");
}

TEST(ReportText, SummaryEdges) {
  const SummaryDisplay display{"DIB Section", 640, 480, 24};
  char t[2048];
  vexo::PlaybackSummary s = sample_summary();
  s.frames_played = 0;
  // A marker text shows that a refused summary leaves the buffer alone; with no frames played the
  // function returns false.
  std::strcpy(t, "untouched");
  EXPECT_FALSE(format_summary(s, display, t, sizeof t));
  EXPECT_STREQ(t, "untouched");

  // One frame: no second-slowest line, a blank line before the averages.
  s.frames_played = 1;
  s.rate_dividend = s.rate_divider = 0;  // /F alone
  ASSERT_TRUE(format_summary(s, display, t, sizeof t));
  const std::string text = t;
  EXPECT_NE(text.find("Frame rate played: As fast as possible\n"), std::string::npos);
  // The blank line directly after the slowest-frame line proves that the second-slowest line
  // vanished without disturbing the layout.
  EXPECT_NE(text.find("frames/sec)\n\nAverage data rate: 100000\n"), std::string::npos);
  EXPECT_EQ(text.find("Second slowest"), std::string::npos);
}

// A positive n/d is a size in pixels; a negative one scales the source, except -1/1, which means
// the screen. The class is the given bit times 1 for a shrink, 2 for an integer shrink, 4 for a
// stretch and 8 for an integer stretch, and 0 when the size is unchanged. So 160 from 320 divides
// evenly and gets 2, while 300 gets 1.
TEST(PictureGeometry, TargetDimensionClasses) {
  const uint32_t bit = 0x10000000;
  const struct {
    int32_t n, d;
    uint32_t src, screen, target, classes;
  } cases[] = {
      {0, 0, 320, 1024, 320, 0},           // /W0: unchanged
      {-2, 1, 320, 1024, 640, bit * 8},    // doubling: integer stretch
      {400, 1, 320, 1024, 400, bit * 4},   // stretch
      {160, 1, 320, 1024, 160, bit * 2},   // integer shrink
      {300, 1, 320, 1024, 300, bit},       // shrink
      {320, 1, 320, 1024, 320, 0},         // equal
      {-1, 1, 320, 1024, 1024, bit * 4},   // the screen
      {-1, 2, 320, 1024, 160, bit * 2},    // /W-1;2 halves
      {1281, 2, 320, 1024, 640, bit * 8},  // /W640.5 is used as 640
  };
  for (const auto& c : cases) {
    // Cleared for each row, so a class from the row before cannot carry over.
    uint32_t flags = 0;
    EXPECT_EQ(target_dimension(c.n, bit, c.d, c.src, c.screen, &flags), c.target)
        << c.n << "/" << c.d;
    EXPECT_EQ(flags, c.classes) << c.n << "/" << c.d;
  }
}

// Asking for the screen in both directions keeps the aspect, and the tighter side decides. 640 x
// 360 grows by 1024 / 640 = 1.6 to 576 rows; 300 x 600 is limited by height, 768 / 600 = 1.28,
// which gives 384 columns.
TEST(PictureGeometry, ScreenFit) {
  const struct {
    uint32_t w, h, out_w, out_h;
  } cases[] = {{640, 480, 1024, 768}, {640, 360, 1024, 576}, {300, 600, 384, 768}};
  for (const auto& c : cases) {
    uint32_t flags = 0;
    // The two class bits lie four places apart, so the lower one times 8 still stays below the
    // upper one.
    const Size s = stretch_size({-1, 1, -1, 1, 1024, 768}, c.w, c.h, 0x10000000, 0x1000000, &flags);
    EXPECT_EQ(s.width, c.out_w);
    EXPECT_EQ(s.height, c.out_h);
  }
}

// The result is 1 for doubled height, 3 for doubled width and 4 for both. Any other size gives 0,
// including a width tripled beside a doubled height.
TEST(PictureGeometry, DoublingShortcut) {
  EXPECT_EQ(doubling_option(320, 240, {320, 480}), 1u);
  EXPECT_EQ(doubling_option(320, 240, {640, 240}), 3u);
  EXPECT_EQ(doubling_option(320, 240, {640, 480}), 4u);
  EXPECT_EQ(doubling_option(320, 240, {320, 240}), 0u);
  EXPECT_EQ(doubling_option(320, 240, {960, 480}), 0u);
}

TEST(PictureGeometry, CentredWindow) {
  // 640 x 480 on 1024 x 768: x rounded down to a multiple of 4.
  Point p = centred_position({POSITION_CENTRE, POSITION_CENTRE}, 646, 505, 1024, 768, 3, 22);
  // (1024 - 646) / 2 is 189, rounded down to 188. The y value has no such step: (768 - 505) / 2 is
  // 131 after truncation.
  EXPECT_EQ(p.x, 188);
  EXPECT_EQ(p.y, 131);
  // Larger than the screen: the client area starts at the screen's edge.
  p = centred_position({POSITION_CENTRE, POSITION_CENTRE}, 1100, 800, 1024, 768, 3, 22);
  EXPECT_EQ(p.x, -3);
  EXPECT_EQ(p.y, -22);
  // An explicit position is passed through as given; 17 is not rounded to a multiple of 4.
  p = centred_position({17, 19}, 100, 100, 1024, 768, 0, 0);
  EXPECT_EQ(p.x, 17);
  EXPECT_EQ(p.y, 19);
}

TEST(PictureGeometry, StatsBandWidensANarrowWindow) {
  Placement p{100, 50, 320, 240, 0, 0, 0};
  reserve_stats_band(&p, 730, 15);
  EXPECT_EQ(p.width, 730u);
  EXPECT_EQ(p.picture_x, 204);  // (730 - 320) / 2 = 205, down to a multiple of 4
  EXPECT_EQ(p.height, 255u);
  EXPECT_EQ(p.stats_height, 15u);
  // A window already wider than the 730 needed keeps its width, and its picture stays at the left
  // edge.
  Placement wide{0, 0, 800, 600, 0, 0, 0};
  reserve_stats_band(&wide, 730, 15);
  EXPECT_EQ(wide.width, 800u);
  EXPECT_EQ(wide.picture_x, 0);
}

// The smaller of the two scale factors applies, and half of the spare space becomes the offset. At
// 800 x 480 the factors are 2.5 and 2, so the picture is 640 wide and starts at (800 - 640) / 2 =
// 80.
TEST(PictureGeometry, RefitKeepsTheAspect) {
  const struct {
    uint32_t cw, ch, w, h;
    int32_t x, y;
  } cases[] = {
      {640, 480, 640, 480, 0, 0},
      {800, 480, 640, 480, 80, 0},  // wider: bars left and right
      {640, 600, 640, 480, 0, 60},  // taller: bars above and below
      {321, 240, 320, 240, 0, 0},   // one column spare is not centred away
  };
  for (const auto& c : cases) {
    const Refit r = refit_picture(320, 240, c.cw, c.ch);
    EXPECT_EQ(r.width, c.w) << c.cw << "x" << c.ch;
    EXPECT_EQ(r.height, c.h);
    EXPECT_EQ(r.picture_x, c.x);
    EXPECT_EQ(r.picture_y, c.y);
  }
}

// The bands come in the order left, right, top, bottom. The right one starts at 80 + 640 = 720.
// The top one is 10 + 15 = 25 high, as the 15 rows above the picture's area count with it, so the
// bottom one starts at 25 + 480 = 505.
TEST(PictureGeometry, BorderBandsSurroundThePicture) {
  Band b[4];
  border_bands(80, 10, 15, 640, 480, b);
  EXPECT_EQ(b[0].x, 0);
  EXPECT_EQ(b[0].width, 80u);
  EXPECT_EQ(b[1].x, 720);
  EXPECT_EQ(b[2].height, 25u);
  EXPECT_EQ(b[3].y, 505);
}

// Tracks take consecutive speakers, so each first speaker is the sum of the counts before it. A
// final mono track takes two speakers at index 0 or 4 but one at index 1; in {1, 1, 2} the mono at
// index 0 is not last and takes one.
TEST(SpeakerRouting, TracksInOrder) {
  const struct {
    uint32_t channels[4];
    uint32_t count;
    uint32_t first[4], used[4];
  } cases[] = {
      {{2, 2}, 2, {0, 2}, {2, 2}},
      {{1}, 1, {0}, {2}},           // a lone mono track fills the front pair
      {{2, 1}, 2, {0, 2}, {2, 1}},  // last mono at index 1: one speaker
      {{1, 1, 2}, 3, {0, 1, 2}, {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SpeakerRoute r[4];
    route_to_speakers(c.channels, c.count, r);
    // Only the first count routes are compared; the remaining elements of r have no expected
    // values.
    for (uint32_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(r[k].speakers[0], c.first[k]) << k;
      EXPECT_EQ(r[k].count, c.used[k]) << k;
    }
  }
  // Five tracks: the mono one at index 4 takes two.
  const uint32_t five[] = {1, 1, 1, 1, 1};
  SpeakerRoute r[5];
  route_to_speakers(five, 5, r);
  EXPECT_EQ(r[4].speakers[0], 4u);
  EXPECT_EQ(r[4].count, 2u);
}

}  // namespace
}  // namespace doredode
