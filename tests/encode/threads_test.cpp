// The coded bytes, the reconstruction and the block counts do not depend on
// how many threads code a frame: every band reads only what no other band of
// the frame writes, and the plane's tallies are summed in band order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sdk/decode/video/blocks.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/encode/synthetic.h"
#include "tests/encode/video_decode_check.h"

namespace {

struct Case {
  const char* name;
  uint32_t w, h;
  char revision;
  bool alpha, gray;
  uint32_t quality;
};

// A slow pan over the texture, a cut at frame 5 (a keyframe in the middle),
// then the pan again; from frame 3 a patch of noise in the top left quarter
// must be intra coded inside inter frames.
vexo_test::Frame420 sequence_frame(uint32_t w, uint32_t h, uint32_t n) {
  vexo_test::Frame420 f = vexo_test::make_frame(w, h, int(n), int(n / 2), n >= 5 ? 9 : 2);
  if (n >= 5) std::reverse(f.y.begin(), f.y.end());
  uint32_t s = n * 2654435761u + 7;
  if (n >= 3)
    for (uint32_t y = 0; y < h / 4; ++y)
      for (uint32_t x = 0; x < w / 4; ++x) {
        s = s * 1103515245u + 12345u;
        uint8_t& px = f.y[size_t(y) * w + x];
        px = uint8_t(std::clamp(int(px) + int((s >> 16) % 61) - 30, 0, 255));
      }
  return f;
}

class ThreadCount : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadCount, SameBytesForOneTwoAndSixteenThreads) {
  const Case c = GetParam();
  const uint32_t counts[] = {1, 2, 16}, frames = 8;
  vexo::VideoEncoder enc[3];
  for (uint32_t i = 0; i < 3; ++i) {
    vexo::video_encoder_init(enc[i], c.w, c.h, c.revision, c.alpha, c.gray, c.quality, 0);
    vexo::video_encoder_set_threads(enc[i], counts[i]);
  }
  vexo_test::EngineFrames dec(c.w, c.h, frames, c.revision, c.alpha, c.gray);
  uint32_t keys = 0;
  for (uint32_t n = 0; n < frames; ++n) {
    vexo_test::Frame420 f = sequence_frame(c.w, c.h, n);
    vexo::EncoderPicture pic{f.y.data(),  c.w,           f.cb.data(),
                             f.cr.data(), (c.w + 1) / 2, c.alpha ? f.a.data() : nullptr,
                             c.w};
    std::vector<uint8_t> part[3];
    bool key[3] = {};
    for (uint32_t i = 0; i < 3; ++i) vexo::video_encode_frame(enc[i], pic, false, part[i], key[i]);
    keys += key[0];
    for (uint32_t i = 1; i < 3; ++i) {
      EXPECT_EQ(key[i], key[0]) << counts[i] << " threads, frame " << n;
      ASSERT_EQ(part[i], part[0]) << counts[i] << " threads, frame " << n;
      for (uint32_t p = 0; p < vexo::EP_COUNT; ++p)
        EXPECT_EQ(vexo::video_recon(enc[i], vexo::EncoderPlane(p)).pixels,
                  vexo::video_recon(enc[0], vexo::EncoderPlane(p)).pixels)
            << counts[i] << " threads, plane " << p << ", frame " << n;
    }
    // The stream the threads made is one the decoder rebuilds exactly.
    dec.decode(part[2]);
    EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_LUMA),
                                          vexo::video_recon(enc[2], vexo::EP_Y)),
              0u)
        << "frame " << n;
  }
  // The first frame and the cut (too few blocks say nothing about a cut).
  EXPECT_GE(keys, c.w * c.h >= 16 * 64 ? 2u : 1u);
  for (uint32_t i = 1; i < 3; ++i)
    for (uint32_t t = 0; t < 10; ++t) {
      EXPECT_EQ(enc[i].stats.blocks[t], enc[0].stats.blocks[t]) << "type " << t;
      EXPECT_EQ(enc[i].stats.doubled[t], enc[0].stats.doubled[t]) << "doubled type " << t;
    }
  // Inter frames moved blocks: vectors were searched and predicted.
  EXPECT_GT(enc[0].stats.blocks[vexo::BLOCK_MOVED] +
                enc[0].stats.blocks[vexo::BLOCK_MOVED_RESIDUE] +
                enc[0].stats.blocks[vexo::BLOCK_MOVED_DCT],
            0u);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ThreadCount,
                         ::testing::Values(Case{"cif", 352, 288, 'i', false, false, 75},
                                           Case{"ragged_alpha", 250, 146, 'i', true, false, 60},
                                           Case{"wide_gray", 720, 40, 'h', false, true, 90},
                                           Case{"narrow_old_revision", 40, 200, 'f', true, false,
                                                30},
                                           Case{"tiny", 24, 17, 'i', false, false, 75}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the movie interface: one thread and one per processor write the
// same file, and a thread count can change between frames.
TEST(MovieThreads, SameContainerWhateverTheThreads) {
  const uint32_t w = 160, h = 96;
  std::vector<uint8_t> image[3];
  for (uint32_t run = 0; run < 3; ++run) {
    vexo::EncoderConfig cfg{};
    cfg.width = w;
    cfg.height = h;
    cfg.rate_dividend = 30;
    cfg.rate_divider = 1;
    cfg.threads = run == 0 ? 1 : 0;
    vexo::MovieEncoder* e = vexo::open_encoder(cfg);
    ASSERT_NE(e, nullptr) << vexo::encoder_error();
    for (uint32_t n = 0; n < 6; ++n) {
      if (run == 2) vexo::encoder_set_threads(e, n % 2 ? 3 : 1);
      vexo_test::Frame420 f = sequence_frame(w, h, n);
      vexo::EncoderPicture pic{f.y.data(), w, f.cb.data(), f.cr.data(), w / 2, nullptr, 0};
      ASSERT_TRUE(vexo::encoder_add_picture(e, pic)) << vexo::encoder_error();
    }
    ASSERT_TRUE(vexo::encoder_finish(e, image[run])) << vexo::encoder_error();
    vexo::close_encoder(e);
  }
  EXPECT_FALSE(image[0].empty());
  EXPECT_EQ(image[1], image[0]);
  EXPECT_EQ(image[2], image[0]);
}

}  // namespace
