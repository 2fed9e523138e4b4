// Frames decoded on the decode threads: two movies sharing one thread, the
// split across two threads, and a picture as wide as the container allows
// on a decode thread's own stack.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/playback/movie.h"
#include "sdk/encode/movie_encoder.h"

namespace vexo {
namespace {

// A moving gradient movie in memory.
std::vector<uint8_t> make_movie(uint32_t w, uint32_t h, uint32_t frames, uint32_t seed) {
  EncoderConfig c;
  c.width = w;
  c.height = h;
  c.rate_dividend = 30;
  c.rate_divider = 1;
  MovieEncoder* e = open_encoder(c);
  EXPECT_NE(e, nullptr) << encoder_error();
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(size_t(w) * h), cb(size_t(cw) * ch), cr(size_t(cw) * ch);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) y[size_t(j) * w + i] = uint8_t(i * 3 + j * 7 + f * seed);
    for (size_t k = 0; k < cb.size(); ++k) {
      cb[k] = uint8_t(k * 5 + f + seed);
      cr[k] = uint8_t(200 - k - f);
    }
    EXPECT_TRUE(encoder_add_picture(e, {y.data(), w, cb.data(), cr.data(), cw, nullptr, 0}));
  }
  std::vector<uint8_t> image;
  EXPECT_TRUE(encoder_finish(e, image));
  close_encoder(e);
  return image;
}

// The current plane set, every plane whole.
std::vector<uint8_t> planes_of(MovieHandle* h) {
  const DecodedPlanes* p = movie_of(h)->frame_buffers;
  std::vector<uint8_t> out;
  const auto& set = p->sets[p->current].planes;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t w = i ? p->chroma_width : p->luma_width;  // whole rounded planes
    const uint32_t rows = i ? p->chroma_height : p->luma_height;
    for (uint32_t r = 0; r < rows; ++r)
      out.insert(out.end(), set[i].pixels + size_t(r) * set[i].pitch,
                 set[i].pixels + size_t(r) * set[i].pitch + w);
  }
  return out;
}

// Every frame's planes, decoded with the given second thread (0: none).
std::vector<std::vector<uint8_t>> decode_all(const std::vector<uint8_t>& image, uint32_t second) {
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  EXPECT_NE(m, nullptr) << get_last_error();
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t i = 1; i <= m->frame_count; ++i) {
    EXPECT_EQ(start_async_decode(m, second), 1u) << get_last_error();
    wait_async_decode(m);
    frames.push_back(planes_of(m));
    next_frame(m);
  }
  close_movie(m);
  return frames;
}

class AsyncDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_async_thread(0);
    start_async_thread(1);
  }
};

TEST_F(AsyncDecode, SplitAcrossTwoThreadsGivesTheSameFrames) {
  const std::vector<uint8_t> image = make_movie(72, 40, 8, 3);
  EXPECT_EQ(decode_all(image, 1), decode_all(image, 0));
}

TEST_F(AsyncDecode, TwoMoviesOnOneThreadBothComplete) {
  const std::vector<uint8_t> a = make_movie(64, 48, 10, 1), b = make_movie(48, 32, 10, 9);
  const auto want_a = decode_all(a, 0), want_b = decode_all(b, 0);
  MovieHandle* ma = open_movie(a.data(), OPEN_FROM_MEMORY);
  MovieHandle* mb = open_movie(b.data(), OPEN_FROM_MEMORY);
  ASSERT_TRUE(ma && mb);
  for (uint32_t i = 0; i < 10; ++i) {
    // Both jobs wait on thread 0's queues; either waiter may collect both
    // results, and both must return with their own frame finished.
    ASSERT_EQ(start_async_decode(ma, 0), 1u);
    ASSERT_EQ(start_async_decode(mb, 0), 1u);
    if (i % 2) {
      wait_async_decode(mb);
      wait_async_decode(ma);
    } else {
      wait_async_decode(ma);
      wait_async_decode(mb);
    }
    EXPECT_EQ(planes_of(ma), want_a[i]) << "frame " << i + 1;
    EXPECT_EQ(planes_of(mb), want_b[i]) << "frame " << i + 1;
    next_frame(ma);
    next_frame(mb);
  }
  close_movie(ma);
  close_movie(mb);
}

TEST_F(AsyncDecode, SecondJobAgainIsRefusedAndASecondThreadThatDoesNotRunLeavesItsSlot) {
  const std::vector<uint8_t> image = make_movie(32, 32, 2, 5);
  MovieHandle* m = open_movie(image.data(), OPEN_FROM_MEMORY);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(start_async_decode(m, 0), 1u);
  EXPECT_EQ(start_async_decode(m, 0), 0u);
  EXPECT_STREQ(get_last_error(),
               "There is already an async decompression in progress on this HVEXO.");
  wait_async_decode(m);
  next_frame(m);
  // Thread 6 was never started: the luma half is posted, the other is not.
  EXPECT_EQ(start_async_decode(m, 6), 1u);
  EXPECT_EQ(movie_of(m)->async_job_b, 0u);
  EXPECT_STREQ(get_last_error(), "Invalid thread number.");
  wait_async_decode(m);
  close_movie(m);
}

TEST_F(AsyncDecode, WidestPictureDecodesOnADecodeThreadsOwnStack) {
  // 32767 pixels across: every per-row store lives off the 80 KB stack.
  const std::vector<uint8_t> image = make_movie(32767, 16, 2, 7);
  const auto split = decode_all(image, 1);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].size(), size_t(32768) * 16 + 2 * size_t(16384) * 8);
  EXPECT_EQ(split, decode_all(image, 0));
}

}  // namespace
}  // namespace vexo
