// The file reader's read-ahead ring, driven directly on a movie opened
// without the IO thread and without filling.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <vexo/vexo.h>

#include "platform/timer.h"
#include "sdk/decode/input/file_reader.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/input/read_ahead.h"
#include "tests/container/movie_fixtures.h"

namespace {

using vexo::InputProvider;
using vexo::Movie;
using vexo::MovieLayout;
using vexo_test::TempFile;

constexpr uint32_t CHUNK = vexo::RING_CHUNK;

TEST(RingSize, RoundedToChunksPlusAlignmentRoom) {
  const struct {
    uint32_t requested, allocated;
  } cases[] = {
      {1, 266240}, {262144, 266240},         {262145, 3 * CHUNK + 4096},
      {0, 266240}, {0x7FFFFFFF, 0x80001000}, {0xFFFFFFFF, 266240},  // the 32-bit rounding wraps
  };
  for (const auto& c : cases)
    EXPECT_EQ(vexo::ring_get_buffer_size(nullptr, c.requested), c.allocated) << c.requested;
}

TEST(RingSize, SetInfoAlignsTheRing) {
  std::vector<uint8_t> memory(266240 + 8192);
  uintptr_t base = (reinterpret_cast<uintptr_t>(memory.data()) + 4095) & ~uintptr_t(4095);
  for (uint32_t skew : {0u, 32u, 4064u, 1u}) {
    InputProvider io{};
    uint8_t* at = reinterpret_cast<uint8_t*>(base + skew);
    vexo::ring_set_info(&io, at, 266240, 5000000, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(io.ring_start) % 4096, 0u);
    EXPECT_GE(io.ring_start, at);
    EXPECT_EQ(io.ring_size, 262144u) << skew;  // a 1-byte request's allocation
    EXPECT_EQ(io.ring_end, io.ring_start + io.ring_size);
    EXPECT_LE(io.ring_end, at + 266240);
    EXPECT_EQ(io.ring_write, io.ring_start);
    EXPECT_EQ(io.free, io.ring_size);
    EXPECT_EQ(io.buffered, 0u);
    EXPECT_EQ(io.file_size, 5000000u);
  }
  InputProvider io{};
  vexo::ring_set_info(&io, memory.data(), 100, 1000, 0);
  EXPECT_EQ(io.ring_size, 0u);
  vexo::ring_set_info(&io, nullptr, 0, 1000, 0);
  EXPECT_EQ(io.ring_size, 0u);
}

// A streamed movie of about 3 MB whose ring the test drives by hand.
struct RingFixture {
  MovieLayout layout;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> index;
  TempFile file{"ring"};
  vexo::MovieHandle* handle = nullptr;
  Movie* m = nullptr;
  InputProvider* io = nullptr;

  explicit RingFixture(uint32_t ring_chunks, uint32_t extra_flags = 0) {
    std::vector<uint32_t> sizes;
    for (uint32_t f = 0; f < 300; ++f) sizes.push_back(2 * (1500 + (f * 7919) % 7000));
    layout = vexo_test::patterned_movie(sizes);
    bytes = vexo::container_finish(layout);
    index = vexo::layout_index(layout);
    file.write(bytes);
    vexo::set_io_buffer_size(ring_chunks * CHUNK);
    handle = vexo::open_movie(file.path.c_str(), vexo::OPEN_NO_IO_THREAD | vexo::OPEN_NO_FILL |
                                                     vexo::OPEN_IO_SIZE | extra_flags);
    if (handle) {
      m = vexo::movie_of(handle);
      io = &m->io;
    }
  }
  ~RingFixture() { vexo::close_movie(handle); }

  uint32_t offset(uint32_t frame) const { return index[frame - 1] & ~1u; }
  uint32_t size(uint32_t frame) const { return offset(frame + 1) - offset(frame); }
  vexo::FileReaderState* state() const { return vexo::file_reader_state(io); }

  // Reads frame (from 1) through read_frame and checks its bytes.
  void read(uint32_t frame, bool at_offset = true) const {
    std::vector<uint8_t> out(size(frame));
    uint32_t n = io->read_frame(io, frame, at_offset ? offset(frame) : vexo::POSITION_CURRENT,
                                out.data(), size(frame));
    ASSERT_EQ(n, size(frame));
    ASSERT_EQ(0, std::memcmp(out.data(), bytes.data() + offset(frame), n)) << "frame " << frame;
  }
};

TEST(ReadAhead, FillsWholeChunksAlignedToTheFile) {
  RingFixture f(4);
  ASSERT_NE(f.m, nullptr) << vexo::get_last_error();
  InputProvider* io = f.io;
  ASSERT_EQ(io->ring_size, 4 * CHUNK);
  const uint32_t start = io->device_position;  // after the header and tables
  ASSERT_EQ(start, f.offset(1));
  const uint32_t a = start % CHUNK;
  ASSERT_NE(a, 0u);

  uint32_t reads = f.state()->device_reads;
  // The first read stops at the next 128 KB file boundary; its data sits at
  // the matching offset of the chunk.
  EXPECT_EQ(io->background_read(io), CHUNK - a);
  EXPECT_EQ(io->device_position, CHUNK);
  EXPECT_EQ(io->ring_read_offset, a);
  EXPECT_EQ(io->ring_write, io->ring_start + CHUNK);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(io->background_read(io), CHUNK);
    EXPECT_EQ(io->device_position % CHUNK, 0u);
  }
  // Full: fewer than 128 KB may be overwritten.
  EXPECT_EQ(io->free, a);
  EXPECT_EQ(io->background_read(io), 0u);
  EXPECT_EQ(io->target_fill, io->buffered);
  EXPECT_EQ(f.state()->device_reads, reads + 4);
  EXPECT_EQ(io->buffered, 4 * CHUNK - a);
  EXPECT_EQ(io->max_buffered, 4 * CHUNK - a);
  EXPECT_EQ(io->device_position, io->logical_position + io->buffered);

  // Frames now come out of the ring without touching the device.
  for (uint32_t frame = 1; frame <= 20; ++frame) f.read(frame, frame % 2 == 1);
  EXPECT_EQ(f.state()->device_reads, reads + 4);
  EXPECT_EQ(f.state()->repositions, 0u);
  EXPECT_EQ(io->device_position, io->logical_position + io->buffered);
}

TEST(ReadAhead, SkipsForwardInsideTheRingAndRepositionsOtherwise) {
  RingFixture f(4);
  ASSERT_NE(f.m, nullptr);
  InputProvider* io = f.io;
  while (io->background_read(io) != 0) {
  }
  const uint32_t reads = f.state()->device_reads;
  f.read(1);
  // Frame 10 is inside what was read ahead: no seek, no device read.
  uint32_t buffered = io->buffered;
  f.read(10);
  EXPECT_EQ(f.state()->repositions, 0u);
  EXPECT_EQ(f.state()->device_reads, reads);
  EXPECT_EQ(io->buffered, buffered - (f.offset(11) - f.offset(2)));
  EXPECT_EQ(io->logical_position, f.offset(11));
  EXPECT_EQ(io->device_position, io->logical_position + io->buffered);

  // Backwards: the ring empties and the device is read at the new place.
  f.read(3);
  EXPECT_EQ(f.state()->repositions, 1u);
  EXPECT_EQ(io->buffered, 0u);
  EXPECT_EQ(io->device_position, f.offset(4));
  EXPECT_EQ(f.state()->device_reads, reads + 1);

  // Beyond what was read ahead: the same.
  while (io->background_read(io) != 0) {
  }
  uint32_t far = 0;
  for (uint32_t frame = 4; frame < 300; ++frame)
    if (f.offset(frame) > io->device_position) {
      far = frame;
      break;
    }
  ASSERT_NE(far, 0u);
  f.read(far);
  EXPECT_EQ(f.state()->repositions, 2u);
  EXPECT_EQ(io->device_position, f.offset(far + 1));
  // After a reposition the next read-ahead again ends on a chunk boundary.
  EXPECT_GT(io->background_read(io), 0u);
  EXPECT_EQ(io->device_position % CHUNK, 0u);
  f.read(far + 1);
  EXPECT_EQ(f.state()->repositions, 2u);
}

TEST(ReadAhead, WrapsAroundASmallRing) {
  RingFixture f(2);
  ASSERT_NE(f.m, nullptr);
  InputProvider* io = f.io;
  std::mt19937 rng(7);
  const uint32_t reads_before = f.state()->device_reads;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t frame = 1; frame <= 300; ++frame) {
      int fills = rng() % 3;
      for (int k = 0; k < fills; ++k) io->background_read(io);
      f.read(frame);
      ASSERT_EQ(io->device_position, io->logical_position + io->buffered);
      ASSERT_LE(io->buffered, io->ring_size);
      ASSERT_EQ(io->free + io->buffered, io->ring_size);
    }
  }
  EXPECT_EQ(f.state()->repositions, 1u);  // the loop back to frame 1
  EXPECT_GT(f.state()->device_reads, reads_before);
  EXPECT_EQ(io->read_error, 0u);
}

TEST(ReadAhead, TouchesTheMovieStartOnceBeforeALoop) {
  RingFixture f(4);
  ASSERT_NE(f.m, nullptr);
  InputProvider* io = f.io;
  f.m->open_flags |= vexo::PLAY_LOOPING;
  for (uint32_t frame = 1; frame <= 300; ++frame) {
    if (io->device_position < io->file_size) io->background_read(io);
    f.read(frame);
  }
  EXPECT_EQ(f.state()->loop_touches, 0u);
  // Everything has been read: the reader warms the first frame's position.
  EXPECT_EQ(io->device_position, io->file_size);
  EXPECT_EQ(io->background_read(io), 0u);
  EXPECT_EQ(f.state()->loop_touches, 1u);
  EXPECT_EQ(io->loop_seek_done, 1u);
  EXPECT_EQ(f.m->open_flags & vexo::PLAY_LOOPING, 0u);
  EXPECT_EQ(0, std::memcmp(f.state()->scratch, f.bytes.data() + f.offset(1) - 32, 32));
  EXPECT_EQ(io->device_position, io->file_size);  // not moved
  f.m->open_flags |= vexo::PLAY_LOOPING;
  EXPECT_EQ(io->background_read(io), 0u);
  EXPECT_EQ(f.state()->loop_touches, 1u);  // once
  // Frame 1 again: an ordinary reposition.
  uint32_t repositions = f.state()->repositions;
  f.read(1);
  EXPECT_EQ(f.state()->repositions, repositions + 1);
  EXPECT_EQ(io->loop_seek_done, 0u);
  EXPECT_EQ(f.m->open_flags & vexo::PLAY_LOOPING, 0u);
  f.read(2);

  // Without PLAY_LOOPING the end is just the end.
  RingFixture g(4);
  for (uint32_t frame = 1; frame <= 300; ++frame) g.read(frame);
  EXPECT_EQ(g.io->background_read(g.io), 0u);
  EXPECT_EQ(g.state()->loop_touches, 0u);
}

TEST(ReadAhead, ShortDeviceReadLatchesTheError) {
  RingFixture f(4);
  ASSERT_NE(f.m, nullptr);
  f.file.write(std::vector<uint8_t>(f.bytes.begin(), f.bytes.begin() + 200000));
  InputProvider* io = f.io;
  while (io->background_read(io) != 0) {
  }
  EXPECT_EQ(io->read_error, 1u);
  EXPECT_EQ(io->device_position, 200000u);
  std::vector<uint8_t> out(100);
  EXPECT_EQ(io->read_frame(io, 1, f.offset(1), out.data(), 100), 0u);
  EXPECT_EQ(io->background_read(io), 0u);
}

// A clock that the sleeps advance.
uint32_t g_now;
uint32_t g_slept;
uint32_t fake_clock() { return g_now; }
void fake_sleep() {
  ++g_now;
  ++g_slept;
}

TEST(Throttle, SimulatedDeviceSpeedWithCredit) {
  int32_t debt = 0;
  // 200000 bytes at 100000 bytes/s that took 50 ms: sleep the other 1950.
  g_now = 50;
  g_slept = 0;
  EXPECT_EQ(vexo::throttle_wait(&debt, 200000, 0, 100000, fake_clock, fake_sleep), 2000u);
  EXPECT_EQ(g_slept, 1950u);
  EXPECT_EQ(debt, 0);
  // A read slower than the device would be: no sleep, the balance is credit.
  g_now = 3500;
  g_slept = 0;
  EXPECT_EQ(vexo::throttle_wait(&debt, 100000, 2000, 100000, fake_clock, fake_sleep), 3500u);
  EXPECT_EQ(g_slept, 0u);
  EXPECT_EQ(debt, -500);
  // The next fast read spends the credit first: 800 ms owed, 300 slept.
  g_now = 3700;
  EXPECT_EQ(vexo::throttle_wait(&debt, 100000, 3500, 100000, fake_clock, fake_sleep), 4000u);
  EXPECT_EQ(g_slept, 300u);
  EXPECT_EQ(debt, 0);
  // The clock wraps; the arithmetic is modular.
  g_now = 0xFFFFFFF0u + 20;
  g_slept = 0;
  EXPECT_EQ(vexo::throttle_wait(&debt, 1000, 0xFFFFFFF0u, 10000, fake_clock, fake_sleep),
            0xFFFFFFF0u + 100);
  EXPECT_EQ(g_slept, 80u);
  // No simulated rate: nothing happens.
  g_slept = 0;
  EXPECT_EQ(vexo::throttle_wait(&debt, 1 << 30, 0, 0, fake_clock, fake_sleep), g_now);
  EXPECT_EQ(g_slept, 0u);
}

TEST(Throttle, OpenWithASimulatedRateSlowsDeviceReads) {
  std::vector<uint32_t> sizes(100, 2 * 4000);
  MovieLayout l = vexo_test::patterned_movie(sizes);
  TempFile file("throttle", vexo::container_finish(l));
  vexo::set_io_buffer_size(2 * CHUNK);
  vexo::set_simulated_rate(2000000);  // 2 MB/s: two chunks take at least 131 ms
  uint32_t t0 = vexo::timer_read();
  vexo::MovieHandle* h = vexo::open_movie(
      file.path.c_str(), vexo::OPEN_NO_IO_THREAD | vexo::OPEN_IO_SIZE | vexo::OPEN_SIMULATE);
  ASSERT_NE(h, nullptr);
  uint32_t elapsed = vexo::timer_read() - t0;
  Movie* m = vexo::movie_of(h);
  EXPECT_EQ(m->simulated_rate, 2000000u);
  EXPECT_GE(m->io.buffered, 2 * CHUNK - CHUNK);
  EXPECT_GE(elapsed, 100u);
  EXPECT_LE(m->throttle_debt, 1);
  vexo::close_movie(h);
}

}  // namespace
