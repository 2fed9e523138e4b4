// Seeking: every frame a seek makes current shows what a straight decode
// shows for it, the sound restarts with the target's audio after the lead-in,
// and the movie plays on (through its end and its loop) as if it had got
// there by playing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "platform/timer.h"
#include "sdk/decode/feed/audio_feed.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/seek/seek_fixtures.h"
#include "tests/playback/playback_support.h"

namespace vexo {
namespace {

using seek_test::copy_picture;
using seek_test::kStreamedShape;
using seek_test::make_movie;
using seek_test::MovieShape;
using seek_test::Picture;
using seek_test::Screen;

// Keyframe bits straight from the container's index (no engine involved).
std::vector<bool> index_keyframes(const std::vector<uint8_t>& image) {
  uint32_t frames, tracks;
  std::memcpy(&frames, image.data() + 8, 4);
  std::memcpy(&tracks, image.data() + 40, 4);
  std::vector<bool> key(frames + 1, false);
  for (uint32_t f = 1; f <= frames; ++f) {
    uint32_t entry;
    std::memcpy(&entry, image.data() + 44 + 12 * tracks + 4 * (f - 1), 4);
    key[f] = entry & 1;
  }
  return key;
}

// Every frame's picture, decoded straight from frame 1.
std::vector<Picture> straight_pictures(const std::vector<uint8_t>& image) {
  std::vector<Picture> pictures(1);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  if (!m) return {};
  for (uint32_t f = 1; f <= m->frame_count; ++f) {
    start_async_decode(m, 0);
    wait_async_decode(m);
    pictures.push_back(copy_picture(m, COPY_FULL));
    next_frame(m);
  }
  close_movie(m);
  return pictures;
}

void decode_next(MovieHandle* m) {
  next_frame(m);
  ASSERT_EQ(start_async_decode(m, 1), 1u) << get_last_error();
  wait_async_decode(m);
}

// A private folder under TMPDIR (or /tmp) and a file in it.
struct TempFile {
  std::string folder, path;
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    const char* base = getenv("TMPDIR");
    folder = std::string(base && *base ? base : "/tmp") + "/vexo_seek_XXXXXX";
    if (!mkdtemp(folder.data())) return;
    path = folder + "/movie.vxo";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

class Seek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_async_thread(0);  // a split decode uses a second thread
    start_async_thread(1);
  }
};

struct PictureCase {
  const char* name;
  MovieShape shape;
  bool streamed;  // from a file through a small read-ahead ring
};

// Targets around every kind of place: frame 1, keyframes, the frames before
// and after them, the last frame; visited in an order that seeks backwards,
// forwards past the shown frame and onto the shown frame itself.
std::vector<uint32_t> targets_for(const std::vector<bool>& key) {
  const uint32_t last = uint32_t(key.size() - 1);
  std::vector<uint32_t> t = {last, 1};
  for (uint32_t f = 2; f <= last; ++f) {
    if (!key[f]) continue;
    t.push_back(f + 1 <= last ? f + 1 : f);
    t.push_back(f);
    t.push_back(f - 1);
  }
  t.push_back(last / 2);
  t.push_back(last / 2 + 2);  // on from the shown frame
  t.push_back(last / 2 + 2);  // the shown frame again
  t.push_back(last);
  return t;
}

class SeekPictures : public Seek, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(SeekPictures, EveryTargetShowsWhatAStraightDecodeShows) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> image = make_movie(c.shape);
  ASSERT_FALSE(image.empty()) << encoder_error();
  const std::vector<Picture> want = straight_pictures(image);
  ASSERT_EQ(want.size(), size_t(c.shape.frames) + 1);
  const std::vector<bool> key = index_keyframes(image);

  TempFile file(image);
  MovieHandle* m;
  if (c.streamed) {
    set_io_buffer_size(1);  // the smallest ring: two 128 KB chunks
    m = open_movie(file.path.c_str(), OPEN_IO_SIZE);
  } else {
    m = open_movie(image.data(), OPEN_FROM_MEMORY);
  }
  ASSERT_NE(m, nullptr) << get_last_error();
  Screen screen;
  ASSERT_EQ(movie_of(m)->preloaded_data == nullptr, c.streamed)
      << "movie of " << image.size() << " bytes";
  // A movie that has played a little.
  ASSERT_EQ(start_async_decode(m, 1), 1u);
  wait_async_decode(m);
  screen.show(m);
  decode_next(m);
  screen.show(m);

  uint32_t partial = 0;
  for (uint32_t target : targets_for(key)) {
    SCOPED_TRACE(testing::Message() << "target " << target);
    ASSERT_EQ(seek_movie(m, target), 1u) << get_last_error();
    EXPECT_EQ(m->current_frame, target);
    EXPECT_EQ(screen.show(m), want[target]);
    EXPECT_EQ(get_rects(m, 0), 1u);  // all of it changed
    EXPECT_EQ(m->rects[0].width, m->width);
    EXPECT_EQ(m->rects[0].height, m->height);
    // Playing on: the next two frames, across the end into the loop.
    for (uint32_t step = 1; step <= 2; ++step) {
      decode_next(m);
      const uint32_t f = (target - 1 + step) % c.shape.frames + 1;
      ASSERT_EQ(m->current_frame, f);
      EXPECT_EQ(screen.show(m), want[f]) << "playing on to frame " << f;
      if (get_rects(m, 0) != 1 || m->rects[0].height != m->height) ++partial;
    }
  }
  // Frames played on change only part of the picture: a seek's target
  // reports all of it changed by its own doing.
  EXPECT_GT(partial, 0u);
  EXPECT_EQ(m->read_error, 0u);
  close_movie(m);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, SeekPictures,
    ::testing::Values(PictureCase{"keyframe_every_4", {48, 32, 30, 25, 4, 'i', false}, false},
                      PictureCase{"keyframe_every_7", {48, 32, 30, 25, 7, 'i', false}, false},
                      PictureCase{"first_frame_only", {48, 32, 24, 25, 0, 'i', false}, false},
                      PictureCase{"unsplittable_revision", {48, 32, 24, 25, 5, 'h', false}, false},
                      PictureCase{"streamed_every_6", kStreamedShape, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Seek, KeyframeBeforeFollowsTheIndexBits) {
  MovieShape shape;
  shape.keyframe_interval = 6;
  const std::vector<uint8_t> image = make_movie(shape);
  const std::vector<bool> key = index_keyframes(image);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  uint32_t expect = 1;
  for (uint32_t f = 1; f <= shape.frames; ++f) {
    if (key[f]) expect = f;
    EXPECT_EQ(get_keyframe_before(m, f), expect) << "frame " << f;
  }
  EXPECT_GT(expect, 1u);  // the movie has keyframes after its first
  EXPECT_EQ(get_keyframe_before(m, 0), 1u);
  EXPECT_EQ(get_keyframe_before(m, shape.frames + 1), 0u);
  EXPECT_EQ(get_keyframe_before(nullptr, 3), 0u);
  close_movie(m);
}

TEST_F(Seek, RefusesBeyondTheLastFrameAndDuringADecodeJob) {
  const std::vector<uint8_t> image = make_movie(MovieShape{});
  const std::vector<Picture> want = straight_pictures(image);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  Screen screen;
  ASSERT_EQ(seek_movie(m, 12), 1u);

  EXPECT_EQ(seek_movie(m, 31), 0u);
  EXPECT_STREQ(get_last_error(), "Frame 31 is beyond the last frame (30).");
  EXPECT_EQ(seek_movie_ms(m, 1200), 0u);  // 30 frames at 25 fps end at 1200 ms
  EXPECT_EQ(m->current_frame, 12u);
  EXPECT_EQ(screen.show(m), want[12]);

  next_frame(m);
  ASSERT_EQ(start_async_decode(m, 1), 1u);
  EXPECT_EQ(seek_movie(m, 3), 0u);
  EXPECT_STREQ(get_last_error(),
               "There is already an async decompression in progress on this HVEXO.");
  wait_async_decode(m);
  EXPECT_EQ(m->current_frame, 13u);
  EXPECT_EQ(screen.show(m), want[13]);
  EXPECT_EQ(seek_movie(m, 3), 1u);
  EXPECT_EQ(screen.show(m), want[3]);
  EXPECT_EQ(seek_movie(nullptr, 3), 0u);
  close_movie(m);
}

TEST_F(Seek, MillisecondsNameTheFrameShownAtThatTime) {
  const std::vector<uint8_t> image = make_movie(MovieShape{});  // 25 fps
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  const uint32_t cases[][2] = {{0, 1}, {39, 1}, {40, 2}, {520, 14}, {1199, 30}};
  for (const auto& c : cases) {
    ASSERT_EQ(seek_movie_ms(m, c[0]), 1u) << c[0] << " ms";
    EXPECT_EQ(m->current_frame, c[1]) << c[0] << " ms";
  }
  close_movie(m);
}

TEST_F(Seek, WhilePausedTheTargetIsShownAndPlaybackStaysPaused) {
  const std::vector<uint8_t> image = make_movie(MovieShape{});
  const std::vector<Picture> want = straight_pictures(image);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  Screen screen;
  ASSERT_EQ(start_async_decode(m, 1), 1u);
  wait_async_decode(m);
  screen.show(m);
  pause_movie(m, 1);
  ASSERT_EQ(seek_movie(m, 17), 1u);
  EXPECT_EQ(movie_of(m)->paused, 1u);
  EXPECT_EQ(wait_for_frame(m), 1u);  // paused: not due
  EXPECT_EQ(screen.show(m), want[17]);
  EXPECT_EQ(pause_movie(m, 0), 0u);
  decode_next(m);
  EXPECT_EQ(screen.show(m), want[18]);
  close_movie(m);
}

TEST_F(Seek, InALoopingStreamedMovieTheLoopTouchIsRearmed) {
  const MovieShape shape = kStreamedShape;
  const std::vector<uint8_t> image = make_movie(shape);
  const std::vector<Picture> want = straight_pictures(image);
  TempFile file(image);
  set_io_buffer_size(1);
  MovieHandle* m = open_movie(file.path.c_str(), OPEN_IO_SIZE | PLAY_LOOPING | OPEN_NO_IO_THREAD);
  ASSERT_NE(m, nullptr) << get_last_error();
  Movie* mv = movie_of(m);
  ASSERT_EQ(mv->preloaded_data, nullptr);
  Screen screen;
  // Near the end the read-ahead reaches the end of the file and touches the
  // movie's start for the loop.
  ASSERT_EQ(seek_movie(m, shape.frames - 1), 1u);
  while (mv->io.background_read(&mv->io) != 0) {
  }
  ASSERT_EQ(mv->io.loop_seek_done, 1u);
  ASSERT_EQ(m->open_flags & PLAY_LOOPING, 0u);

  ASSERT_EQ(seek_movie(m, 5), 1u);
  EXPECT_EQ(mv->io.loop_seek_done, 0u);
  EXPECT_NE(m->open_flags & PLAY_LOOPING, 0u);
  EXPECT_EQ(screen.show(m), want[5]);
  // Through the end and the loop, every frame as decoded straight.
  for (uint32_t step = 1; step <= shape.frames + 2; ++step) {
    decode_next(m);
    const uint32_t f = (5 - 1 + step) % shape.frames + 1;
    ASSERT_EQ(screen.show(m), want[f]) << "frame " << f;
  }
  EXPECT_EQ(m->read_error, 0u);
  close_movie(m);
}

uint32_t g_now = 0;
uint32_t fake_now() { return g_now; }

TEST_F(Seek, TheClockRestartsAtTheTarget) {
  const std::vector<uint8_t> image = make_movie(MovieShape{});  // 25 fps: 40 ms a frame
  g_now = 5000;
  set_timer_hook(fake_now);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(start_async_decode(m, 1), 1u);
  wait_async_decode(m);
  g_now += 3000;  // the caller fell far behind
  EXPECT_EQ(wait_for_frame(m), 0u);
  ASSERT_EQ(seek_movie(m, 20), 1u);
  // Frame 21 is due one frame period after the seek, not at once.
  EXPECT_EQ(wait_for_frame(m), 1u);
  g_now += 39;
  EXPECT_EQ(wait_for_frame(m), 1u);
  g_now += 1;
  EXPECT_EQ(wait_for_frame(m), 0u);
  close_movie(m);
  set_timer_hook(nullptr);
}

// --- Sound. ---

// A capture output fed on the caller's thread: what a seek hands over is
// exactly what the test sees, in order.
std::mutex g_heard_lock;
std::vector<int16_t> g_heard;          // what the output got since it was last stopped
std::vector<uint32_t> g_output_calls;  // 10 + on for set_playing, 20 + pause for pause_output
uint32_t g_feed_mode = 1;
alignas(16) uint8_t g_buffer[1 << 16];

uint32_t capture_open(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t,
                      MovieHandle*) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->rate = rate;
  out->bits = bits;
  out->channels = channels;
  out->feed_mode = g_feed_mode;
  out->wants_data = [](SoundOutput*) -> uint32_t { return 1; };
  out->get_buffer = [](SoundOutput*, void** b, uint32_t* n) -> uint32_t {
    *b = g_buffer;
    *n = sizeof g_buffer;
    return 1;
  };
  out->commit = [](SoundOutput*, uint32_t n) -> uint32_t {
    const int16_t* s = reinterpret_cast<const int16_t*>(g_buffer);
    std::lock_guard<std::mutex> hold(g_heard_lock);
    g_heard.insert(g_heard.end(), s, s + n / 2);
    return 1;
  };
  out->pause_output = [](SoundOutput*, uint32_t p) -> uint32_t {
    g_output_calls.push_back(20 + p);
    return p;
  };
  out->set_playing = [](SoundOutput*, uint32_t on) -> uint32_t {
    g_output_calls.push_back(10 + on);
    // A stopped device drops what it was given; the movie's sound lock is
    // held, so no feeding runs meanwhile.
    std::lock_guard<std::mutex> hold(g_heard_lock);
    if (!on) g_heard.clear();
    return on;
  };
  out->close_output = [](SoundOutput*) {};
  return 1;
}

TrackOpenFunction capture_opener(uintptr_t) { return capture_open; }

// What a seek to frame n must hand over: its lead-in (the decoded audio just
// before the frame's own, as much as lead samples of it, silence where the
// track has none) and then the track from the frame's own audio on.
std::vector<int16_t> expected_after_seek(const std::vector<int16_t>& track,
                                         const std::vector<size_t>& frame_ends, uint32_t n,
                                         size_t lead) {
  const size_t before = n > 1 ? frame_ends[n - 2] : 0;
  std::vector<int16_t> want(lead > before ? lead - before : 0, 0);
  const size_t from = before - (lead < before ? lead : before);
  want.insert(want.end(), track.begin() + long(from), track.end());
  return want;
}

// Waits until the sound thread has handed over everything in the ring.
void drain(MovieHandle* m) {
  const SoundOutput* out = &movie_of(m)->sound_tracks[0];
  for (int spin = 0; spin < 2000 && ring_held(out) != 0; ++spin) test::sleep_ms(1);
}

class SeekSound : public Seek, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SeekSound, RestartsWithTheTargetsAudioAfterTheLeadIn) {
  g_feed_mode = GetParam();
  MovieShape shape;
  shape.frames = 40;
  shape.fps = 10;
  shape.keyframe_interval = 8;
  shape.tone = true;
  const std::vector<uint8_t> image = make_movie(shape);
  ASSERT_FALSE(image.empty()) << encoder_error();
  std::vector<size_t> frame_ends;
  const std::vector<int16_t> track = test::engine_pcm(image, 0, &frame_ends);
  ASSERT_EQ(frame_ends.size(), size_t(shape.frames));
  ASSERT_GT(track.size(), 0u);

  ASSERT_EQ(set_sound_output(capture_opener), 1u);
  // Frame 1, a keyframe and its neighbours, the middle, the last frame that
  // brings new audio, the tail after it, the last frame.
  const uint32_t targets[] = {1, 2, 8, 9, 10, 20, 33, 34, 36, 40};
  for (uint32_t n : targets) {
    SCOPED_TRACE(testing::Message() << "target " << n);
    MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
    ASSERT_NE(m, nullptr);
    Movie* mv = movie_of(m);
    ASSERT_EQ(mv->played_track_count, 1u);
    const SoundOutput& out = mv->sound_tracks[0];
    // The capture's latency is 0: 750 ms of lead-in, and the engine's tail of
    // 0.75 s of frames carries no audio.
    ASSERT_EQ(out.preload_bytes, (22050u * 4 * 750 / 1000) & ~3u);
    ASSERT_EQ(out.last_sync_frame, 33u);
    pause_movie(m, 1);                   // no clock: frames are decoded one by one
    for (uint32_t f = 1; f <= 5; ++f) {  // a movie that has played a little
      start_async_decode(m, 1);
      wait_async_decode(m);
      next_frame(m);
    }
    g_output_calls.clear();
    ASSERT_EQ(seek_movie(m, n), 1u) << get_last_error();
    // The ring holds about a part beyond the lead-in: the sound thread must
    // keep up, as the device would.
    if (g_feed_mode == 0) drain(m);
    for (uint32_t f = n; f < shape.frames; ++f) {
      decode_next(m);
      if (g_feed_mode == 0) drain(m);
    }

    // In the tail, the frames that passed since the audio ended shorten the
    // lead-in, so that what is left stays in step with the pictures.
    const uint32_t per_frame = 22050 * 4 / 10;
    uint32_t lead = out.preload_bytes;
    if (n > 33) lead = (n - 34) * per_frame < lead ? (lead - (n - 34) * per_frame) & ~3u : 0;
    if (n == 1) lead = 0;  // as at open
    const std::vector<int16_t> want = expected_after_seek(track, frame_ends, n, lead / 2);
    std::lock_guard<std::mutex> hold(g_heard_lock);
    ASSERT_EQ(g_heard.size(), want.size());
    EXPECT_TRUE(g_heard == want);
    // Stopped, restarted and, the movie being paused, paused again.
    EXPECT_EQ(g_output_calls, (std::vector<uint32_t>{10, 11, 21}));
    EXPECT_EQ(mv->paused, 1u);
    close_movie(m);
  }
}

INSTANTIATE_TEST_SUITE_P(FeedModes, SeekSound, ::testing::Values(1u, 0u), [](const auto& info) {
  return std::string(info.param ? "caller_feeds" : "sound_thread_feeds");
});

}  // namespace
}  // namespace vexo
