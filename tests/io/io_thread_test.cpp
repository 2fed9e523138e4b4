// The IO thread: which movie it serves, and its life with the movies that
// use it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/playback/movie.h"
#include "tests/container/movie_fixtures.h"

namespace {

using vexo::Movie;
using vexo::MovieLayout;
using vexo_test::TempFile;

// Fill is buffered / target_fill on a scale of 0 to 128, rounded down: 400 of 1000 gives 51.2, so
// 51. Anything at or above the target stays at 128. 129 lies outside the scale and answers for a
// zero target, a read error, a closing movie or a suspended one. The last row needs a product
// wider than 32 bits, since 0xFFFFFFFE times 128 would wrap, and it must still land just under
// full at 127.
TEST(IoThreadRule, FillScale) {
  const struct {
    uint32_t target, buffered, read_error, closing, suspended, fill;
  } cases[] = {
      {0, 0, 0, 0, 0, 129},      {1000, 500, 1, 0, 0, 129},  {1000, 500, 0, 1, 0, 129},
      {1000, 500, 0, 0, 1, 129}, {1000, 1000, 0, 0, 0, 128}, {1000, 5000, 0, 0, 0, 128},
      {1000, 400, 0, 0, 0, 51},  {1000, 0, 0, 0, 0, 0},      {0xFFFFFFFF, 0xFFFFFFFE, 0, 0, 0, 127},
  };
  for (const auto& c : cases) {
    auto m = std::make_unique<Movie>();
    m->io.target_fill = c.target;
    m->io.buffered = c.buffered;
    m->io.read_error = c.read_error;
    m->closing = c.closing;
    m->io.suspended = c.suspended;
    EXPECT_EQ(vexo::movie_fill(m.get()), c.fill) << c.target << " " << c.buffered;
  }
}

// Both arguments are fills from the 0 to 129 scale, so 122 is about 95 %, 103 about 80 % and 64
// exactly half. The rows sit in pairs on either side of a limit, such as 122 against 121 with 51,
// so moving a threshold by one breaks a row.
TEST(IoThreadRule, SwitchesOnlyAtTheThresholds) {
  const struct {
    uint32_t p, c;
    bool change;
  } cases[] = {
      {122, 51, true},   // nearly full, the other at 40 %
      {121, 51, false},  // not nearly full enough
      {122, 64, false}, {103, 24, true}, {102, 24, false},
      {103, 25, false}, {90, 90, false},  // both at 70 %
      {0, 11, true},                      // any movie nearly empty
      {129, 11, true},  {129, 63, true}, {129, 64, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vexo::should_switch(c.p, c.c), c.change) << c.p << " " << c.c;
}

// Fake listed movies with chosen fills.
struct FakeList {
  // Owns the movies through pointers, so the raw next_movie links stay valid when the vector
  // grows.
  std::vector<std::unique_ptr<Movie>> movies;
  // Puts the new movie in front of the earlier ones. With a target of 1000, percent times 10 gives
  // the buffered bytes: 40 becomes 400, which is fill 51.
  Movie* add(uint32_t buffered_percent, uint32_t flags = 0, uint32_t pending = 0) {
    auto m = std::make_unique<Movie>();
    m->io.target_fill = 1000;
    m->io.buffered = buffered_percent * 10;
    m->open_flags = flags;
    m->frame_io_pending = pending;
    if (!movies.empty()) m->next_movie = movies.back().get();
    movies.push_back(std::move(m));
    return movies.back().get();
  }
  // The last movie added is the head, so the list runs in the reverse order of the add calls.
  Movie* head() { return movies.empty() ? nullptr : movies.back().get(); }
};

TEST(IoThreadRule, PicksTheEmptiestEligibleMovie) {
  {
    FakeList l;
    // 97 % is fill 124 and 40 % is fill 51, which is far enough apart to switch.
    Movie* full = l.add(97);
    Movie* low = l.add(40);
    EXPECT_EQ(vexo::switch_target(l.head(), full), low);
  }
  {
    FakeList l;
    Movie* a = l.add(70);
    l.add(70);
    EXPECT_EQ(vexo::switch_target(l.head(), a), nullptr);
  }
  {
    // The emptiest is waiting for a frame read or does not use the thread.
    FakeList l;
    // The two movies at 5 % would win on fill alone. With both passed over, the one at 30 %, fill
    // 38, is the emptiest left.
    Movie* full = l.add(97);
    l.add(5, 0, 1);
    l.add(5, vexo::OPEN_NO_IO_THREAD);
    Movie* eligible = l.add(30);
    EXPECT_EQ(vexo::switch_target(l.head(), full), eligible);
  }
  {
    // A tie keeps the first in the list.
    FakeList l;
    Movie* full = l.add(97);
    Movie* older = l.add(8);
    // Both are at fill 10, and the newer one is met first because add puts it nearer the head.
    Movie* newer = l.add(8);
    (void)older;
    EXPECT_EQ(vexo::switch_target(l.head(), full), newer);
  }
  {
    // No priority movie: anything below half is taken.
    FakeList l;
    // 45 % is fill 57, under the half mark of 64.
    Movie* m = l.add(45);
    EXPECT_EQ(vexo::switch_target(l.head(), nullptr), m);
  }
}

// Gives 200 frames of 4000 to 15998 bytes, with the seed shifting the sizes: frame 0 of seed 1 is
// 2 * (2000 + 2729) = 9458. Even the smallest possible total, 800,000 bytes, is about three times
// the 262,144-byte buffer requested below, so the data cannot all sit in a ring of that size.
// Sizes are even, so no padding byte gets in the way of comparing packets.
MovieLayout big_movie(uint32_t seed) {
  std::vector<uint32_t> sizes;
  for (uint32_t f = 0; f < 200; ++f)
    sizes.push_back(2 * (2000 + (f * 7919 + seed * 104729) % 6000));
  return vexo_test::patterned_movie(sizes);
}

// Polls the flag the IO thread clears, for 2000 sleeps of at least 1 ms. A thread that never
// serves the movie makes this return false after some seconds instead of hanging the test.
bool wait_until_read(const Movie* m) {
  for (int i = 0; i < 2000; ++i) {
    if (!vexo::io_load(m->frame_io_pending)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(IoThread, ReadsPendingFramesForEveryMovie) {
  MovieLayout la = big_movie(1), lb = big_movie(2);
  TempFile fa("iot-a", vexo::container_finish(la)), fb("iot-b", vexo::container_finish(lb));
  vexo::set_io_buffer_size(2 * 131072);
  vexo::MovieHandle* a = vexo::open_movie(fa.path.c_str(), vexo::OPEN_IO_SIZE);
  vexo::MovieHandle* b = vexo::open_movie(fb.path.c_str(), vexo::OPEN_NO_FILL);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Movie* ma = vexo::movie_of(a);
  Movie* mb = vexo::movie_of(b);
  EXPECT_TRUE(vexo::io_thread_running());
  EXPECT_EQ(vexo::io_thread_users(), 2u);
  EXPECT_TRUE(ma->in_movie_list);
  // Frame 1 of each is read by the thread, not by the caller.
  EXPECT_TRUE(wait_until_read(ma));
  EXPECT_TRUE(wait_until_read(mb));
  // 230 steps over 200 frames go round the end: n = 201 asks for frame 1 again, so the thread must
  // also cope with a jump back.
  for (uint32_t n = 1; n <= 230; ++n) {
    for (Movie* m : {ma, mb}) {
      const MovieLayout& l = m == ma ? la : lb;
      uint32_t frame = (n - 1) % 200 + 1;
      // Frame 1 was already requested by the open, so the first step only waits for it.
      if (n > 1) vexo::fetch_frame(m, frame);
      // frame_data may be compared only once the pending flag is clear; before that the thread may
      // still be filling it.
      ASSERT_TRUE(wait_until_read(m)) << frame;
      ASSERT_EQ(std::vector<uint8_t>(m->frame_data, m->frame_data + m->frame_size),
                l.frames[frame - 1].packet)
          << frame;
    }
  }
  // The thread kept the rings topped up.
  EXPECT_GT(ma->io.max_buffered, 131072u);
  EXPECT_GT(mb->io.max_buffered, 131072u);
  vexo::close_movie(a);
  // The first close must not stop the thread, because b still depends on it.
  EXPECT_EQ(vexo::io_thread_users(), 1u);
  EXPECT_TRUE(vexo::io_thread_running());
  vexo::close_movie(b);
  EXPECT_EQ(vexo::io_thread_users(), 0u);
  EXPECT_FALSE(vexo::io_thread_running());
}

// OPEN_KEEP_THREADS acts at the close of the movie that carries it: the user count drops to 0 but
// the thread lives on. The second movie lacks the flag, so its close, again the last, ends the
// thread.
TEST(IoThread, KeepThreadsLeavesItRunningUntilAnotherLastClose) {
  MovieLayout l = big_movie(3);
  TempFile f("iot-keep", vexo::container_finish(l));
  vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), vexo::OPEN_KEEP_THREADS);
  ASSERT_NE(h, nullptr);
  vexo::close_movie(h);
  EXPECT_TRUE(vexo::io_thread_running());
  EXPECT_EQ(vexo::io_thread_users(), 0u);
  // The kept thread serves the next movie.
  h = vexo::open_movie(f.path.c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vexo::io_thread_users(), 1u);
  EXPECT_TRUE(wait_until_read(vexo::movie_of(h)));
  vexo::close_movie(h);
  EXPECT_FALSE(vexo::io_thread_running());
}

TEST(IoThread, MoviesWithoutTheThreadAreNotListed) {
  MovieLayout l = big_movie(4);
  std::vector<uint8_t> bytes = vexo::container_finish(l);
  TempFile f("iot-none", bytes);
  vexo::MovieHandle* h = vexo::open_movie(f.path.c_str(), vexo::OPEN_NO_IO_THREAD);
  ASSERT_NE(h, nullptr);
  Movie* m = vexo::movie_of(h);
  EXPECT_FALSE(m->in_movie_list);
  EXPECT_FALSE(vexo::io_thread_running());
  // Left pending at open; the caller's thread completes it.
  EXPECT_EQ(m->frame_io_pending, 1u);
  vexo::complete_frame_io(m);
  EXPECT_EQ(m->frame_io_pending, 0u);
  // The read position ends exactly behind the frame just read.
  EXPECT_EQ(m->read_position, m->frame_offset + m->frame_size);
  // A frame inside the read-ahead data is read at once by fetch_frame.
  vexo::fetch_frame(m, 2);
  EXPECT_EQ(m->frame_io_pending, 0u);
  EXPECT_EQ(std::vector<uint8_t>(m->frame_data, m->frame_data + m->frame_size), l.frames[1].packet);
  vexo::close_movie(h);
  // Opening from memory adds OPEN_NO_IO_THREAD to the handle's flags by itself; the caller passed
  // only OPEN_FROM_MEMORY.
  h = vexo::open_movie(bytes.data(), vexo::OPEN_FROM_MEMORY);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(vexo::movie_of(h)->in_movie_list);
  EXPECT_TRUE(h->open_flags & vexo::OPEN_NO_IO_THREAD);
  vexo::close_movie(h);
}

}  // namespace
