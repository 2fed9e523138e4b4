// Vector costs learned from the vectors a plane coded: after inter frames of
// a steady pan, the pan's vector is the most frequent one and its offset
// magnitudes are the cheapest, so later frames prefer vectors the trees code
// in few bits.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/encode/video_encoder.h"
#include "tests/encode/synthetic.h"

namespace {

TEST(VectorCosts, FollowTheMotionThePlaneCoded) {
  const uint32_t w = 96, h = 64;
  vexo::VideoEncoder enc;
  vexo::video_encoder_init(enc, w, h, 'i', false, false, 70, 0);
  const vexo::MotionField& mf = enc.motion[vexo::EP_Y];
  const float untrained = mf.offset_bits[0][2];
  for (int n = 0; n < 3; ++n) {
    // Each frame shows the pattern 2 pixels further right and 1 up: the
    // block at (x, y) is found at (x + 2, y - 1) in the previous frame.
    vexo_test::Frame420 f = vexo_test::make_frame(w, h, 2 * n, -n, 3);
    vexo::EncoderPicture pic{f.y.data(), w, f.cb.data(), f.cr.data(), (w + 1) / 2, nullptr, 0};
    std::vector<uint8_t> part;
    bool key = false;
    vexo::video_encode_frame(enc, pic, false, part, key);
    ASSERT_EQ(key, n == 0);
    if (n == 0) {
      EXPECT_EQ(mf.offset_bits[0][2], untrained) << "a keyframe codes no vectors";
      continue;
    }
    EXPECT_EQ(mf.common.dx, 2) << "frame " << n;
    EXPECT_EQ(mf.common.dy, -1) << "frame " << n;
    for (uint32_t m = 0; m < 16; ++m) {
      if (m != 2) {
        EXPECT_LT(mf.offset_bits[0][2], mf.offset_bits[0][m]) << "x magnitude " << m;
      }
      if (m != 1) {
        EXPECT_LT(mf.offset_bits[1][1], mf.offset_bits[1][m]) << "y magnitude " << m;
      }
    }
    EXPECT_LT(mf.offset_bits[0][2], untrained);
  }
}

// Too few vectors leave the costs as they were; enough of them price each
// magnitude within what a code tree can give (one to eight bits, plus the
// sign of a non-zero value).
TEST(VectorCosts, NeedEnoughVectorsAndStayInTreeRange) {
  vexo::MotionField mf;
  uint32_t few[2][16] = {};
  few[0][3] = 15;
  few[1][0] = 15;
  vexo::update_offset_costs(mf, few);
  for (uint32_t m = 0; m < 16; ++m) {
    EXPECT_EQ(mf.offset_bits[0][m], 4.0f);
    EXPECT_EQ(mf.offset_bits[1][m], 4.0f);
  }
  uint32_t many[2][16] = {};
  many[0][0] = 100000;  // nearly every x offset is 0
  many[1][5] = 60, many[1][1] = 30, many[1][0] = 10;
  vexo::update_offset_costs(mf, many);
  EXPECT_EQ(mf.offset_bits[0][0], 1.0f) << "no value codes in under a bit";
  EXPECT_EQ(mf.offset_bits[0][9], 9.0f) << "eight bits and a sign at most";
  EXPECT_LT(mf.offset_bits[1][5], mf.offset_bits[1][1]);
  EXPECT_LT(mf.offset_bits[1][1] - 1.0f, mf.offset_bits[1][0]) << "the sign bit counts too";
  EXPECT_GT(mf.offset_bits[1][1] - 1.0f, 1.0f);
}

}  // namespace
