// The encoder's reconstruction must be exactly what the engine's decoder
// rebuilds from the coded video parts, frame after frame (no drift).
#include <gtest/gtest.h>

#include "tests/encode/synthetic.h"
#include "tests/encode/video_decode_check.h"

namespace {

struct Case {
  char revision;
  bool alpha, gray;
  uint32_t w, h, quality;
};

// Each instance codes one sequence and decodes every part straight away. Comparing after each
// frame shows the first one that drifts, before later prediction spreads the error.
class VideoRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(VideoRoundTrip, DecoderRebuildsTheReconstruction) {
  const Case c = GetParam();
  vexo::VideoEncoder enc;
  vexo::video_encoder_init(enc, c.w, c.h, c.revision, c.alpha, c.gray, c.quality, 4);
  const uint32_t frames = 6;
  vexo_test::EngineFrames dec(c.w, c.h, frames, c.revision, c.alpha, c.gray);
  for (uint32_t n = 0; n < frames; ++n) {
    // Motion, then a cut at frame 4.
    vexo_test::Frame420 f = vexo_test::make_frame(c.w, c.h, int(n) * 3, int(n), n >= 4 ? 7 : 1);
    // Reversing the packed luma plane turns it by 180 degrees. With the changed seed, frame 4 then
    // has little in common with frame 3; chroma is not reversed.
    if (n >= 4) std::reverse(f.y.begin(), f.y.end());
    // Alpha is passed only when the encoder was set up for it; otherwise the pointer is null,
    // although make_frame always fills f.a.
    vexo::EncoderPicture pic{f.y.data(),  c.w,           f.cb.data(),
                             f.cr.data(), (c.w + 1) / 2, c.alpha ? f.a.data() : nullptr,
                             c.w};
    std::vector<uint8_t> part;
    bool key = false;
    vexo::video_encode_frame(enc, pic, false, part, key);
    EXPECT_EQ(key, n == 0 || n == 4) << "frame " << n;
    // Parts must be decoded in order, since inter frames build on earlier planes. decode() also
    // switches the current set when there are two, so slot() has to be called after it.
    dec.decode(part);
    EXPECT_EQ(
        vexo_test::plane_mismatches(dec.slot(vexo::PLANE_LUMA), vexo::video_recon(enc, vexo::EP_Y)),
        0u)
        << "luma, frame " << n;
    if (!c.gray) {
      // The decoder's chroma planes are named by position, the encoder's by content. Revisions 'f'
      // and 'g' have Cb first, 'h' and 'i' have Cr first, so for 'i' PLANE_CHROMA_FIRST is
      // compared with EP_CR.
      bool cb_first = c.revision == 'f' || c.revision == 'g';
      EXPECT_EQ(
          vexo_test::plane_mismatches(dec.slot(vexo::PLANE_CHROMA_FIRST),
                                      vexo::video_recon(enc, cb_first ? vexo::EP_CB : vexo::EP_CR)),
          0u)
          << "first chroma, frame " << n;
      EXPECT_EQ(
          vexo_test::plane_mismatches(dec.slot(vexo::PLANE_CHROMA_SECOND),
                                      vexo::video_recon(enc, cb_first ? vexo::EP_CR : vexo::EP_CB)),
          0u)
          << "second chroma, frame " << n;
    }
    if (c.alpha) {
      EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_ALPHA),
                                            vexo::video_recon(enc, vexo::EP_ALPHA)),
                0u)
          << "alpha, frame " << n;
    }
  }
  // On pictures with room for variety the decisions used a mix of types.
  uint32_t used = 0;
  // Adds 1 for each of the ten block types with a nonzero count, however often it was used.
  for (uint32_t t = 0; t < 10; ++t) used += enc.stats.blocks[t] != 0;
  // 1024 pixels are 16 luma blocks of 8 × 8. The 40 × 24 case has 960 and is exempt, as are 17 ×
  // 9, 8 × 8 and 1 × 1.
  if (c.w * c.h >= 1024) {
    EXPECT_GE(used, 5u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, VideoRoundTrip,
    ::testing::Values(Case{'i', false, false, 96, 64, 75}, Case{'h', false, false, 96, 64, 75},
                      Case{'g', false, false, 96, 64, 40}, Case{'f', true, false, 90, 70, 90},
                      Case{'i', true, false, 83, 45, 20}, Case{'i', false, true, 64, 48, 100},
                      Case{'h', true, true, 40, 24, 60}, Case{'i', false, false, 8, 8, 75},
                      Case{'i', true, false, 1, 1, 75}, Case{'g', false, false, 17, 9, 30}));

}  // namespace

namespace {

// Each block type (and each doubled sub-type) on its own, so that every
// writer path is checked against the decoder, not only the ones the rate
// decisions happen to prefer.
struct ModeCase {
  const char* name;
  uint32_t allowed;       // bit t: block type t
  uint32_t want;          // block type that must have been used
  // Since 0 switches the check off, sub-type 0 cannot be demanded here.
  uint32_t want_doubled;  // doubled sub-type that must have been used (0: none)
};

class SingleMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SingleMode, DecoderRebuildsTheReconstruction) {
  const ModeCase m = GetParam();
  for (char revision : {'i', 'h'}) {
    const uint32_t w = 72, h = 48, frames = 3;
    vexo::VideoEncoder enc;
    vexo::video_encoder_init(enc, w, h, revision, false, false, 70, 0);
    // Raw blocks, type 9, stay allowed so that a block the tested type cannot represent can still
    // be coded; "same" therefore runs with 1 | 512 = 513. This is also why "doubled_raw" lists
    // only B(1). Set it before the first frame is coded.
    enc.allowed_types = m.allowed | (1u << 9);
    vexo_test::EngineFrames dec(w, h, frames, revision, false, false);
    for (uint32_t n = 0; n < frames; ++n) {
      // The seed stays the same and the shift is small, (2, -1) per frame, so there is no cut and
      // the types that refer to the previous picture get their chance in frames 1 and 2.
      vexo_test::Frame420 f = vexo_test::make_frame(w, h, int(n) * 2, -int(n), 3);
      vexo::EncoderPicture pic{f.y.data(), w, f.cb.data(), f.cr.data(), (w + 1) / 2, nullptr, 0};
      std::vector<uint8_t> part;
      bool key = false;
      vexo::video_encode_frame(enc, pic, false, part, key);
      dec.decode(part);
      EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_LUMA),
                                            vexo::video_recon(enc, vexo::EP_Y)),
                0u)
          << m.name << " " << revision << " frame " << n;
      // Cb is the second chroma plane for both revisions tested here, so no choice by revision is
      // needed.
      EXPECT_EQ(vexo_test::plane_mismatches(dec.slot(vexo::PLANE_CHROMA_SECOND),
                                            vexo::video_recon(enc, vexo::EP_CB)),
                0u)
          << m.name << " " << revision << " frame " << n;
    }
    // Without this a case could pass on raw blocks alone, never having run the writer path it is
    // named after.
    EXPECT_GT(enc.stats.blocks[m.want], 0u) << m.name;
    if (m.want_doubled) {
      EXPECT_GT(enc.stats.doubled[m.want_doubled], 0u) << m.name;
    }
  }
}

// Turns a block type into its bit in allowed_types: B(1) | B(8) is 2 | 256 = 258, which permits
// doubled blocks and their two-colour sub-type.
constexpr uint32_t B(uint32_t t) { return 1u << t; }

INSTANTIATE_TEST_SUITE_P(
    BlockTypes, SingleMode,
    ::testing::Values(ModeCase{"same", B(0), 0, 0}, ModeCase{"moved", B(2), 2, 0},
                      ModeCase{"runs", B(3), 3, 0}, ModeCase{"moved_residue", B(4), 4, 0},
                      ModeCase{"dct", B(5), 5, 0}, ModeCase{"solid", B(6), 6, 0},
                      ModeCase{"moved_dct", B(7), 7, 0}, ModeCase{"two_colour", B(8), 8, 0},
                      ModeCase{"raw", B(9), 9, 0}, ModeCase{"doubled_runs", B(1) | B(3), 1, 3},
                      ModeCase{"doubled_dct", B(1) | B(5), 1, 5},
                      ModeCase{"doubled_solid", B(1) | B(6), 1, 6},
                      ModeCase{"doubled_two_colour", B(1) | B(8), 1, 8},
                      ModeCase{"doubled_raw", B(1), 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
