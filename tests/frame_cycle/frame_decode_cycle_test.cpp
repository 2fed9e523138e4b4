// Preparing, decoding and finishing a frame.
#include <gtest/gtest.h>

#include <cstring>

#include "movie_fixture.h"
#include "platform/timer.h"
#include <vexo/playback.h>

#include "sdk/decode/playback/frame_cycle.h"

namespace vexo {
namespace {

using fixture::g_now;
using fixture::MovieFixture;

TEST(VideoDecodePlan, FlagsForEachHalf) {
  struct Case {
    const char* what;
    uint32_t open_flags, mode;
    bool run;
    uint32_t flags;
  };
  const uint32_t base = OPEN_ALPHA | OPEN_NO_IO_THREAD;
  const Case cases[] = {
      {"whole frame", base, 3, true, base | 0x100},
      {"luma half", base, 1, true, (base & ~OPEN_ALPHA) | 0x100 | 0x20000},
      {"chroma and alpha half", base, 2, true, base | 0x100 | 0x200},
      {"older revision, luma half", base | OPEN_REVISION_PRE_I, 1, false,
       base | OPEN_REVISION_PRE_I | 0x100},
      {"older revision, other half", base | OPEN_REVISION_PRE_I, 2, true,
       base | OPEN_REVISION_PRE_I | 0x100},
      {"older revision, whole", base | OPEN_REVISION_PRE_I, 3, true,
       base | OPEN_REVISION_PRE_I | 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t flags = 0;
    EXPECT_EQ(video_decode_plan(c.open_flags, c.mode, &flags), c.run);
    EXPECT_EQ(flags, c.flags);
  }
}

TEST(BeginFrame, RefusesADecodedFrameOrAFailedInput) {
  MovieFixture f(5);
  f->last_decoded_frame = 1;
  EXPECT_EQ(begin_frame(f.movie.get(), 1000), nullptr);
  f->last_decoded_frame = 0;
  f->io.read_error = 1;
  EXPECT_EQ(begin_frame(f.movie.get(), 1000), nullptr);
  EXPECT_EQ(f->read_error, 1u);  // latched
  f->io.read_error = 0;
  EXPECT_EQ(begin_frame(f.movie.get(), 1000), nullptr);
}

TEST(BeginFrame, ClearsTheMaskUnlessTheLastCopyWasSkipped) {
  for (uint32_t skipped : {0u, 1u}) {
    SCOPED_TRACE(skipped);
    MovieFixture f(5);
    DecodedPlanes planes{};
    uint8_t mask_a[64], mask_b[64];
    std::memset(mask_b, 7, sizeof mask_b);
    f->frame_buffers = &planes;
    f->mask_plane_a = mask_a;
    f->mask_plane_b = mask_b;
    f->mask_size = 48;
    f->frame_skipped = skipped;
    f->decode_result_max = 55;
    f->idle_mark = 400;
    EXPECT_EQ(begin_frame(f.movie.get(), 1000), f.movie.get());
    EXPECT_EQ(f->decode_mask, mask_b);
    EXPECT_EQ(f->decode_result_max, 0u);
    EXPECT_EQ(f->io.busy, 1u);
    EXPECT_EQ(f->idle_ms, 600u);
    EXPECT_EQ(mask_b[0], skipped ? 7 : 0);
    EXPECT_EQ(mask_b[47], skipped ? 7 : 0);
    EXPECT_EQ(mask_b[48], 7);  // nothing beyond mask_size
  }
}

TEST(BeginFrame, FiveMinuteMarkRestartsSoundAndClock) {
  MovieFixture f(5);
  f.add_tracks(1, 2);
  f->pacing_start = 500;
  f->resync_due = 1;
  ASSERT_NE(begin_frame(f.movie.get(), 301000), nullptr);
  EXPECT_EQ(f->resync_due, 0u);
  EXPECT_EQ(f->pacing_start, 0u);
  EXPECT_EQ(f.log.set_playing, (std::vector<uint32_t>{0, 1}));
}

TEST(BeginFrame, PausedMovieStopsTheClock) {
  MovieFixture f(5);
  f->paused = 1;
  f->pacing_start = 500;
  f->paused_elapsed = 40;
  ASSERT_NE(begin_frame(f.movie.get(), 1000), nullptr);
  EXPECT_EQ(f->pacing_start, 0u);
  EXPECT_EQ(f->paused_elapsed, 0u);
  EXPECT_TRUE(f.log.set_playing.empty());
}

// A packet with audio parts for tracks 0..2 (sizes 8, 0, 4) and 3 video bytes.
std::vector<uint8_t> three_track_packet() {
  std::vector<uint8_t> p;
  auto part = [&](std::vector<uint8_t> bytes) {
    uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(n >> (8 * i)));
    p.insert(p.end(), bytes.begin(), bytes.end());
  };
  part({1, 2, 3, 4, 5, 6, 7, 8});
  part({});
  part({9, 10, 11, 12});
  p.insert(p.end(), {0xAA, 0xBB, 0xCC});
  return p;
}

TEST(DecodeFrameParts, TimesAudioAndVideo) {
  std::vector<uint8_t> packet = three_track_packet();
  MovieFixture f(5);
  f->audio_track_count = 3;
  f->frame_data = packet.data();
  f->frame_size = static_cast<uint32_t>(packet.size());
  f->audio_ms = 5;
  f->video_ms = 6;
  // Every reading of this clock is 7 ms after the one before.
  set_timer_hook([] { return g_now += 7; });
  decode_frame_parts(f.movie.get(), 3);
  EXPECT_EQ(f->audio_ms, 5u + 7u);
  EXPECT_EQ(f->video_ms, 6u + 7u);
}

TEST(EndFrame, FinishesTheFrameAndStartsTheClock) {
  MovieFixture f(5);
  DecodedPlanes planes{};
  planes.set_count = 2;
  uint8_t mask[16] = {};
  f->frame_buffers = &planes;
  f->decode_mask = mask;
  f->decode_result_max = 42;
  f->current_frame = 1;
  f->stats_ring_index = 0;
  f->io.busy = 1;
  end_frame(f.movie.get(), 2000);
  EXPECT_EQ(planes.current, 1u);
  EXPECT_EQ(f->shown_mask, mask);
  EXPECT_EQ(f->rect_count, -1);
  EXPECT_EQ(f->frames_played, 1u);
  EXPECT_EQ(f->pacing_start, 2000u);
  EXPECT_EQ(f->pacing_frame, 0u);
  EXPECT_EQ(f->last_decoded_frame, 1u);
  EXPECT_EQ(f->last_frame, 1u);
  EXPECT_EQ(f->idle_mark, IDLE_AFTER_DECODE);
  EXPECT_EQ(f->changed_percent, 42u);
  EXPECT_EQ(f->io.busy, 0u);
  // The ring index moved back from 0 to the last slot.
  EXPECT_EQ(f->stats_ring_index, 29u);

  f->current_frame = 2;
  end_frame(f.movie.get(), 2040);
  EXPECT_EQ(planes.current, 0u);
  EXPECT_EQ(f->pacing_start, 2000u);  // already running
  EXPECT_EQ(f->stats_ring_index, 28u);
}

TEST(EndFrame, SingleSetAndNoMaskStayPut) {
  MovieFixture f(1);
  DecodedPlanes planes{};
  planes.set_count = 1;
  f->frame_buffers = &planes;
  f->rect_count = 3;
  end_frame(f.movie.get(), 2000);
  EXPECT_EQ(planes.current, 0u);
  EXPECT_EQ(f->rect_count, 3);
}

TEST(FrameStats, RingsHoldRunningTotalsNewestFirst) {
  MovieFixture f(10);
  f->stats_ring_index = 0;
  f->audio_ms = 3;
  f->video_ms = 4;
  f->idle_ms = 5;
  f->io.frame_read_ms = 6;
  f->io.idle_background_ms = 70;  // reset at the first frame
  f->io.busy_background_ms = 80;
  f->current_frame = 1;
  end_frame(f.movie.get(), 5000);
  uint32_t s = f->stats_ring_index;
  EXPECT_EQ(s, 29u);
  EXPECT_EQ(f.rings[STAT_FRAME_END_TIME][s], 5000u);
  // One frame period before the first frame, in the slot just older.
  EXPECT_EQ(f.rings[STAT_FRAME_END_TIME][(s + 1) % 30], 5000u - 33u);
  EXPECT_EQ(f.rings[STAT_AUDIO_MS][s], 3u);
  EXPECT_EQ(f.rings[STAT_VIDEO_MS][s], 4u);
  EXPECT_EQ(f.rings[STAT_IDLE_MS][s], 5u);
  EXPECT_EQ(f.rings[STAT_FRAME_READ_MS][s], 6u);
  EXPECT_EQ(f.rings[STAT_IDLE_BACKGROUND_MS][s], 0u);
  EXPECT_EQ(f.rings[STAT_BUSY_BACKGROUND_MS][s], 0u);
  EXPECT_EQ(f->playback_start_time, 5000u);

  f->current_frame = 2;
  f->io.busy_background_ms = 9;
  end_frame(f.movie.get(), 5040);
  EXPECT_EQ(f.rings[STAT_FRAME_END_TIME][28], 5040u);
  EXPECT_EQ(f.rings[STAT_BUSY_BACKGROUND_MS][28], 9u);
  EXPECT_EQ(f.rings[STAT_FRAME_END_TIME][29], 5000u);
  EXPECT_EQ(f->playback_start_time, 5000u);
}

TEST(FrameStats, SingleSlotRingKeepsTheNewestTime) {
  MovieFixture f(10);
  f->stats_ring_length = 1;
  f->stats_ring_index = 0;
  end_frame(f.movie.get(), 5000);
  EXPECT_EQ(f->stats_ring_index, 0u);
  EXPECT_EQ(f.rings[STAT_FRAME_END_TIME][0], 5000u);
}

TEST(FrameStats, SlowestFramesAndPauses) {
  MovieFixture f(10);
  const uint32_t times[] = {1000, 1040, 1140, 1170, 1230};
  for (uint32_t i = 0; i < 5; ++i) {
    f->current_frame = i + 1;
    end_frame(f.movie.get(), times[i]);
  }
  // Intervals 40 (after frame 1), 100 (after 2), 30, 60 (after 4).
  EXPECT_EQ(f->slowest_ms, 100u);
  EXPECT_EQ(f->slowest_frame, 2u);
  EXPECT_EQ(f->second_slowest_ms, 60u);
  EXPECT_EQ(f->second_slowest_frame, 4u);

  g_now = 1240;
  pause_movie(f.handle(), 1);
  g_now = 60000;
  pause_movie(f.handle(), 0);
  f->current_frame = 6;
  end_frame(f.movie.get(), 60010);  // the paused minute is not a slow frame
  EXPECT_EQ(f->slowest_ms, 100u);
  EXPECT_EQ(f->second_slowest_ms, 60u);
  f->current_frame = 7;
  end_frame(f.movie.get(), 60090);
  EXPECT_EQ(f->second_slowest_ms, 80u);
  EXPECT_EQ(f->second_slowest_frame, 6u);
}

}  // namespace
}  // namespace vexo
