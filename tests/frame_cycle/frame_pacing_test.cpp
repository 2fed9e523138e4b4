// Pacing against the movie clock, driven by a fake time.
#include <gtest/gtest.h>

#include <vexo/playback.h>
#include <vexo/stats.h>

#include "movie_fixture.h"
#include "sdk/decode/playback/frame_cycle.h"

namespace vexo {
namespace {

using fixture::g_now;
using fixture::MovieFixture;

// A movie whose clock started at 1000 with one frame decoded; the next frame
// is due at 1033.
void started(MovieFixture& f) {
  f->frames_played = 1;
  f->pacing_start = 1000;
  f->pacing_frame = 0;
}

TEST(WaitForFrame, ZeroBeforeTheFirstFrameIsDecoded) {
  MovieFixture f(10);
  EXPECT_EQ(wait_for_frame(f.handle()), 0u);
  EXPECT_EQ(f->pacing_start, 0u);  // returned before starting the clock
  EXPECT_EQ(wait_for_frame(nullptr), 0u);
}

TEST(WaitForFrame, WaitsUntilTheFrameIsDue) {
  struct Case {
    const char* what;
    uint32_t now;
    bool paused, tracks, sound_playing, read_error;
    uint32_t dividend;
    uint32_t expected;
  };
  const Case cases[] = {
      {"early", 1020, false, false, true, false, 30, 1},
      {"just due", 1033, false, false, true, false, 30, 0},
      {"late", 1500, false, false, true, false, 30, 0},
      {"paused, even when late", 1500, true, false, true, false, 30, 1},
      {"tracks not yet playing", 1500, false, true, false, false, 30, 1},
      {"tracks playing and due", 1033, false, true, true, false, 30, 0},
      {"no frame rate", 1020, false, false, true, false, 0, 0},
      {"read error", 1020, false, false, true, true, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieFixture f(10);
    if (c.tracks) f.add_tracks(1, 100);
    started(f);
    f->paused = c.paused;
    f->sound_playing = c.sound_playing;
    f->read_error = c.read_error;
    f->rate_dividend = c.dividend;
    g_now = c.now;
    EXPECT_EQ(wait_for_frame(f.handle()), c.expected);
  }
}

TEST(WaitForFrame, WaitingEndsTheCallersIdleTime) {
  MovieFixture f(10);
  started(f);
  f->idle_mark = 1010;
  g_now = 1020;
  wait_for_frame(f.handle());
  EXPECT_EQ(f->idle_ms, 10u);
  EXPECT_EQ(f->idle_mark, 0u);
  f->idle_mark = IDLE_AFTER_DECODE;  // just after a decode: not idle yet
  wait_for_frame(f.handle());
  EXPECT_EQ(f->idle_ms, 10u);
  EXPECT_EQ(f->idle_mark, IDLE_AFTER_DECODE);
}

PlaybackSummary summary(MovieFixture& f) {
  PlaybackSummary s{};
  get_summary(f.handle(), &s);
  return s;
}

TEST(ShouldSkip, OnTimeFrameIsShownAndNotJudgedAgain) {
  MovieFixture f(10);
  f.add_tracks(1, 100);
  started(f);
  g_now = 1033 + 66;  // exactly at the threshold: not beyond it
  EXPECT_EQ(should_skip(f.movie.get(), false), 0u);
  // Late by the time the caller advances: the frame was shown all the same.
  g_now = 1033 + 500;
  next_frame(f.handle());
  EXPECT_EQ(summary(f).skipped_frames, 0u);
  EXPECT_EQ(f->current_frame, 2u);
}

TEST(ShouldSkip, WithSoundAnAlwaysLateMovieShowsEveryFifthFrame) {
  MovieFixture f(100);
  f.add_tracks(1, 100);
  started(f);
  std::vector<uint32_t> decisions;
  for (int i = 0; i < 10; ++i) {
    g_now = 1000 + 33 + 500;  // half a second behind, whatever is shown
    decisions.push_back(should_skip(f.movie.get(), false));
  }
  EXPECT_EQ(decisions, (std::vector<uint32_t>{1, 1, 1, 1, 0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(summary(f).skipped_frames, 8u);
  EXPECT_EQ(f->pacing_start, 1000u);  // the clock is kept: sound leads
  // 500 ms is within the sound's tolerance: advancing restarts nothing.
  next_frame(f.handle());
  EXPECT_EQ(summary(f).sound_resync_count, 0u);
  EXPECT_TRUE(f.log.set_playing.empty());
}

TEST(ShouldSkip, SkippedFrameShowsNothingAndFarBehindRestartsTheSound) {
  MovieFixture f(100);
  f.add_tracks(1, 100);
  started(f);
  g_now = 1033 + 726;
  EXPECT_EQ(should_skip(f.movie.get(), false), 1u);
  EXPECT_EQ(summary(f).skipped_frames, 1u);
  EXPECT_EQ(get_rects(f.handle(), 0), 0u);  // no changed area of a skipped frame
  next_frame(f.handle());
  EXPECT_EQ(summary(f).skipped_frames, 1u);  // judged once
  EXPECT_EQ(summary(f).sound_resync_count, 1u);
  EXPECT_EQ(f.log.set_playing, (std::vector<uint32_t>{0, 1}));
}

TEST(ShouldSkip, ProbeCountsNoSkipButAdvancesTheRun) {
  MovieFixture f(100);
  f.add_tracks(1, 100);
  started(f);
  g_now = 1033 + 800;
  EXPECT_EQ(should_skip(f.movie.get(), true), 1u);
  EXPECT_EQ(summary(f).skipped_frames, 0u);
  // The probe was the first of a run of four: three skips, then a frame is
  // shown.
  std::vector<uint32_t> decisions;
  for (int i = 0; i < 4; ++i) decisions.push_back(should_skip(f.movie.get(), false));
  EXPECT_EQ(decisions, (std::vector<uint32_t>{1, 1, 1, 0}));
  EXPECT_EQ(summary(f).skipped_frames, 3u);
}

TEST(ShouldSkip, ProbeLeavesTheFrameForNextFrameToJudge) {
  MovieFixture f(100);
  f.add_tracks(1, 100);
  started(f);
  g_now = 1033 + 500;
  EXPECT_EQ(should_skip(f.movie.get(), true), 1u);
  next_frame(f.handle());
  EXPECT_EQ(summary(f).skipped_frames, 1u);
}

TEST(ShouldSkip, WithoutSoundTheClockMovesInstead) {
  MovieFixture f(100);
  started(f);
  f->frames_played = 7;
  g_now = 5000;
  EXPECT_EQ(should_skip(f.movie.get(), false), 0u);
  EXPECT_EQ(f->skipped_frames, 0u);
  EXPECT_EQ(f->pacing_start, 5000u);
  EXPECT_EQ(f->pacing_frame, 6u);
  // The next frame is now one period away.
  g_now = 5020;
  EXPECT_EQ(wait_for_frame(f.handle()), 1u);
  g_now = 5033;
  EXPECT_EQ(wait_for_frame(f.handle()), 0u);
}

TEST(ShouldSkip, StartsAStoppedClock) {
  MovieFixture f(100);
  f.add_tracks(1, 100);
  f->frames_played = 3;
  g_now = 7777;
  EXPECT_EQ(should_skip(f.movie.get(), false), 0u);
  EXPECT_EQ(f->pacing_start, 7777u);
  EXPECT_EQ(f->pacing_frame, 2u);
}

TEST(PauseMovie, ClockContinuesWhereItStopped) {
  MovieFixture f(100);
  f.add_tracks(2, 100);
  started(f);
  g_now = 1020;  // 13 ms before the frame is due
  EXPECT_EQ(pause_movie(f.handle(), 1), 1u);
  EXPECT_EQ(f->paused_elapsed, 20u);
  g_now = 900000;
  EXPECT_EQ(pause_movie(f.handle(), 1), 1u);  // pausing twice changes nothing
  EXPECT_EQ(f->paused_elapsed, 20u);
  EXPECT_EQ(wait_for_frame(f.handle()), 1u);
  EXPECT_EQ(pause_movie(f.handle(), 0), 0u);
  EXPECT_EQ(f->pacing_start, 900000u - 20u);
  g_now = 900000 + 12;
  EXPECT_EQ(wait_for_frame(f.handle()), 1u);
  g_now = 900000 + 13;
  EXPECT_EQ(wait_for_frame(f.handle()), 0u);
  EXPECT_EQ(pause_movie(f.handle(), 0), 0u);  // resuming a running movie
  EXPECT_EQ(f->pacing_start, 900000u - 20u);
  // Every played output was told, each time.
  EXPECT_EQ(f.log.paused, (std::vector<uint32_t>{1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(f->last_frame_time, 0u);
  EXPECT_EQ(pause_movie(nullptr, 1), 0u);
}

TEST(PauseMovie, PausingBeforeTheClockStartsKeepsNoTime) {
  MovieFixture f(100);
  g_now = 5000;
  pause_movie(f.handle(), 1);
  EXPECT_EQ(f->paused_elapsed, 0u);
  g_now = 6000;
  pause_movie(f.handle(), 0);
  EXPECT_EQ(f->pacing_start, 6000u);
}

TEST(NextFrame, WrapsToFrameOneAfterTheLast) {
  struct Case {
    uint32_t frames, current, expected;
  };
  for (Case c : {Case{3, 1, 2}, Case{3, 2, 3}, Case{3, 3, 1}, Case{1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.current << " of " << c.frames);
    MovieFixture f(c.frames, 16);
    f->current_frame = c.current;
    next_frame(f.handle());
    EXPECT_EQ(f->current_frame, c.expected);
    EXPECT_EQ(f->last_frame, c.current);
    EXPECT_EQ(f->frame_data, f.data.data() + (c.expected - 1) * 16);
    EXPECT_EQ(f->io.busy, 0u);
  }
}

TEST(NextFrame, LoopAfterFiveMinutesRestartsSoundAndClockAtTheNextDecode) {
  struct Case {
    uint32_t since_mark;
    bool restart;
  };
  for (Case c : {Case{300001, true}, Case{300000, false}}) {
    SCOPED_TRACE(c.since_mark);
    MovieFixture f(3);
    f.add_tracks(1, 1);
    started(f);
    f->current_frame = 3;
    f->last_decoded_frame = 3;
    g_now = 1010;
    ASSERT_EQ(should_skip(f.movie.get(), false), 0u);  // shown on time
    f->loop_mark_time = 2000;
    g_now = 2000 + c.since_mark;
    next_frame(f.handle());
    EXPECT_EQ(f->current_frame, 1u);
    ASSERT_NE(begin_frame(f.movie.get(), g_now), nullptr);
    EXPECT_EQ(f->resync_due, 0u);
    const std::vector<uint32_t> restarted = {0, 1};
    EXPECT_EQ(f.log.set_playing, c.restart ? restarted : std::vector<uint32_t>());
    EXPECT_EQ(f->pacing_start, c.restart ? 0u : 1000u);
    EXPECT_EQ(f->loop_mark_time, c.restart ? g_now : 2000u);
  }
}

TEST(NextFrame, DoesNothingWhileADecodeIsOutstanding) {
  MovieFixture f(3);
  f->async_job_b = 0x301;
  next_frame(f.handle());
  EXPECT_EQ(f->current_frame, 1u);
  next_frame(nullptr);
}

TEST(NextFrame, UnderrunRestartsSoundOnlyBeforeTheLastSyncFrame) {
  struct Case {
    const char* what;
    uint32_t current;
    uint32_t underrun_tracks;  // bit k: track k ran dry
    uint32_t restarts;
  };
  const Case cases[] = {
      {"underrun mid-movie", 5, 0b01, 1},
      {"two tracks ran dry: one restart", 5, 0b11, 1},
      {"at frame 1", 1, 0b01, 0},
      {"at the last sync frame", 40, 0b10, 1},
      {"after the last sync frame", 41, 0b01, 0},
      {"no underrun", 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MovieFixture f(50);
    f.add_tracks(2, 40);
    started(f);
    f->current_frame = c.current;
    g_now = 1010;
    ASSERT_EQ(should_skip(f.movie.get(), false), 0u);  // shown on time
    for (uint32_t k = 0; k < 2; ++k) f.tracks[k].underrun = c.underrun_tracks >> k & 1;
    next_frame(f.handle());
    EXPECT_EQ(summary(f).sound_resync_count, c.restarts);
    // A restart stops both outputs, then starts both.
    const std::vector<uint32_t> restarted = {0, 0, 1, 1};
    EXPECT_EQ(f.log.set_playing, c.restarts ? restarted : std::vector<uint32_t>());
    EXPECT_EQ(f->pacing_start, c.restarts ? 0u : 1000u);
    EXPECT_EQ(f.tracks[0].underrun, 0u);
    EXPECT_EQ(f.tracks[1].underrun, 0u);
  }
}

TEST(NextFrame, LateSoundIsResynchronised) {
  MovieFixture f(50);
  f.add_tracks(1, 40);
  started(f);
  f->current_frame = 5;
  g_now = 1033 + 900;  // not judged yet: next_frame judges the frame itself
  next_frame(f.handle());
  EXPECT_EQ(summary(f).skipped_frames, 1u);
  EXPECT_EQ(summary(f).sound_resync_count, 1u);
  EXPECT_EQ(f.log.set_playing, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(f->pacing_start, 0u);
  EXPECT_EQ(f->current_frame, 6u);
}

TEST(NextFrame, NoSoundWorkWhilePaused) {
  MovieFixture f(50);
  f.add_tracks(1, 40);
  started(f);
  f->paused = 1;
  f->current_frame = 5;
  f.tracks[0].underrun = 1;
  g_now = 1033 + 900;
  next_frame(f.handle());
  EXPECT_EQ(summary(f).skipped_frames, 0u);
  EXPECT_EQ(summary(f).sound_resync_count, 0u);
  EXPECT_EQ(f.tracks[0].underrun, 1u);
  EXPECT_EQ(f->current_frame, 6u);
}

}  // namespace
}  // namespace vexo
