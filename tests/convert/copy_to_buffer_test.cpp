// copy_to_buffer on a movie record built by hand: refusals, size rules, the
// movie's own flags, bottom-up buffers, the changed-block walk and the
// family chosen from the processor features.
#include <gtest/gtest.h>

#include <memory>

#include "platform/timer.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "tests/convert/hand_movie.h"

namespace convert_test {
namespace {

// Differs from the 255 that the white pictures below leave in their green bytes, so old and
// converted pixels can be told apart.
constexpr uint8_t kOld = 0x5A;

bool untouched(const std::vector<uint8_t>& b) {
  for (uint8_t v : b)
    if (v != kOld) return false;
  return true;
}

TEST(CopyToBuffer, RefusalsTouchNothing) {
  HandMovie hm(16, 8, false);
  std::vector<uint8_t> buf(16 * 4 * 8, kOld);
  EXPECT_EQ(copy_to_buffer(nullptr, buf.data(), 64, 8, 16, 8, SURFACE_BGRX32), 0u);
  EXPECT_EQ(copy_to_buffer(hm.m.get(), nullptr, 64, 8, 16, 8, SURFACE_BGRX32), 0u);
  EXPECT_EQ(hm.copy(buf, 64, 8, 0, 8, SURFACE_BGRX32), 0u);
  EXPECT_EQ(hm.copy(buf, 64, 8, 16, 0, SURFACE_BGRX32), 0u);
  // Comes last because the record stays unusable afterwards, and later calls would be refused for
  // this reason instead of their own.
  hm.m->frame_buffers = nullptr;
  EXPECT_EQ(hm.copy(buf, 64, 8, 16, 8, SURFACE_BGRX32), 0u);
  EXPECT_TRUE(untouched(buf));
  EXPECT_EQ(hm.m->last_copy_flags, 0u);
}

// A frame already judged as skipped is not judged again, so even COPY_NO_SKIP does not bring its
// conversion back here.
TEST(CopyToBuffer, SkippedFrameReturnsOneAtOnce) {
  HandMovie hm(16, 8, false);
  hm.m->skip_state = SKIP_SKIPPED;
  std::vector<uint8_t> buf(16 * 4 * 8, kOld);
  for (uint32_t flags : {0u, COPY_NO_SKIP}) {
    EXPECT_EQ(hm.copy(buf, 64, 8, 16, 8, SURFACE_BGRX32 | flags), 1u);
    EXPECT_TRUE(untouched(buf));
    EXPECT_EQ(hm.m->last_copy_flags, 0u);
  }
}

// The timer hook is a plain function without a context argument, so the time it reports has to
// live in a global.
uint32_t g_now = 0;
uint32_t test_clock() { return g_now; }

// A movie playing sound at 30 frames per second, its clock started at 1000 ms.
void make_playing(HandMovie& hm) {
  // A frame lasts 1000 / 30, about 33 ms. With the clock started at 1000, a time of 1040 is within
  // the 66 ms threshold, while 5000 is seconds beyond it.
  Movie* m = hm.m.get();
  m->played_track_count = 1;
  m->sound_playing = 1;
  m->rate_dividend = 30;
  m->rate_divider = 1;
  m->skip_threshold_ms = 66;
  m->frames_played = 1;
  m->pacing_start = 1000;
  m->pacing_frame = 0;
}

TEST(CopyToBuffer, LateFramesAreSkippedUnlessCopyingIsForced) {
  HandMovie hm(16, 4, false);
  hm.frame.fill(235, 128, 128);
  make_playing(hm);
  set_timer_hook(test_clock);
  std::vector<uint8_t> buf(16 * 4 * 4, kOld);
  // On time: converted.
  g_now = 1040;
  EXPECT_EQ(hm.copy(buf, 64, 4, 16, 4, SURFACE_BGRX32 | COPY_FULL), 0u);
  // White has a green of 255 in both converter families, so this check holds whichever one the
  // processor gets.
  EXPECT_EQ(buf[1], 255);
  // Far behind: skipped before any conversion, the flags of the last copy kept.
  std::fill(buf.begin(), buf.end(), kOld);
  // The earlier judgement has to be cleared for the next call to look at the clock again. Clearing
  // the copy flags as well lets the check below show that a skipped copy does not store them.
  hm.m->skip_state = SKIP_UNJUDGED;
  hm.m->last_copy_flags = 0;
  g_now = 5000;
  EXPECT_EQ(hm.copy(buf, 64, 4, 16, 4, SURFACE_BGRX32 | COPY_FULL), 1u);
  EXPECT_TRUE(untouched(buf));
  EXPECT_EQ(hm.m->frame_skipped, 1u);
  EXPECT_EQ(hm.m->last_copy_flags, 0u);
  // Forced: still reported late, but converted, and not marked skipped.
  hm.m->skip_state = SKIP_UNJUDGED;
  // A return of 1 therefore does not mean that the buffer is unchanged; frame_skipped tells the
  // two cases apart.
  EXPECT_EQ(hm.copy(buf, 64, 4, 16, 4, SURFACE_BGRX32 | COPY_FULL | COPY_NO_SKIP), 1u);
  EXPECT_EQ(buf[1], 255);
  EXPECT_EQ(hm.m->frame_skipped, 0u);
  EXPECT_EQ(hm.m->last_copy_flags, SURFACE_BGRX32 | COPY_FULL | COPY_NO_SKIP);
  // The hook outlives the movie, so it must be removed before other tests use the timer. The
  // checks above are EXPECT, not ASSERT, so a failed one still gets here.
  set_timer_hook(nullptr);
}

TEST(CopyToBuffer, SizesMapToTheStoredPicture) {
  // Half the output size copies the top-left quarter; more than the picture
  // is clamped to it.
  HandMovie hm(32, 16, false);
  hm.frame.fill(235, 128, 128);
  struct {
    uint32_t cw, ch, want_w, want_h;
  } cases[] = {{16, 8, 16, 8}, {32, 16, 32, 16}, {100, 100, 32, 16}, {1, 1, 1, 1}};
  for (auto& c : cases) {
    // The buffer is 8 columns and 4 rows larger than the picture, so a copy that was not clamped
    // would show in the margin.
    std::vector<uint8_t> buf(40 * 4 * 20, kOld);
    EXPECT_EQ(hm.copy(buf, 160, 20, c.cw, c.ch, SURFACE_BGRX32 | COPY_FULL), 0u);
    for (uint32_t y = 0; y < 20; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        bool in = x < c.want_w && y < c.want_h;
        ASSERT_EQ(buf[y * 160 + 4 * x + 1], in ? 255 : kOld) << c.cw << " " << x << "," << y;
      }
  }
}

TEST(CopyToBuffer, MovieScalingModeDoublesBothAxes) {
  HandMovie hm(8, 4, false);
  hm.frame.fill(235, 128, 128);
  // The scaling mode comes from the movie, not from the flags of the call. The stored picture
  // stays 8 x 4 while the movie reports the doubled size, and mode 4 repeats rows, so every output
  // pixel must be written.
  hm.m->open_flags = 4u << COPY_SCALE_MODE_SHIFT;
  hm.m->width = 16;
  hm.m->height = 8;
  std::vector<uint8_t> buf(16 * 4 * 8, kOld);
  EXPECT_EQ(hm.copy(buf, 64, 8, 16, 8, SURFACE_BGRX32 | COPY_FULL), 0u);
  for (size_t i = 0; i < buf.size(); i += 4) EXPECT_EQ(buf[i + 1], 255) << i;
  EXPECT_EQ((hm.m->last_copy_flags & COPY_SCALE_MODE) >> COPY_SCALE_MODE_SHIFT, 4u);
}

TEST(CopyToBuffer, BottomUpBufferGetsTheFirstRowLast) {
  HandMovie hm(4, 3, false);
  // YUY2 stores luma unchanged, so each row's value identifies it: memory rows 0, 1 and 2 must
  // hold 12, 11 and 10.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t x = 0; x < 4; ++x) hm.frame.Y(x, r) = uint8_t(10 + r);
  std::vector<uint8_t> buf(4 * 2 * 3, kOld);
  EXPECT_EQ(hm.copy(buf, -8, 3, 4, 3, SURFACE_YUY2 | COPY_FULL), 0u);
  for (uint32_t mem_row = 0; mem_row < 3; ++mem_row)
    EXPECT_EQ(buf[mem_row * 8], 10 + (2 - mem_row)) << mem_row;
}

TEST(CopyToBuffer, MovieFlagsSwapChromaAndGrey) {
  // The movie needs an alpha plane, because COPY_SHOW_ALPHA in the second copy would otherwise be
  // dropped from the recorded flags.
  HandMovie hm(8, 2, true);
  hm.frame.fill(128, 60, 200);
  std::vector<uint8_t> buf(8 * 2 * 2, kOld);
  // Revisions before 'h' store the chroma planes the other way round.
  hm.m->open_flags = OPEN_REVISION_PRE_H;
  hm.copy(buf, 16, 2, 8, 2, SURFACE_YUY2 | COPY_FULL);
  EXPECT_EQ(buf[1], 200);  // Cb position
  EXPECT_EQ(buf[3], 60);   // Cr position
  EXPECT_EQ(hm.m->last_copy_flags, SURFACE_YUY2 | COPY_FULL | COPY_SWAP_CHROMA);
  // Replaces the revision flag instead of adding to it, so the second copy must no longer record a
  // chroma swap.
  hm.m->open_flags = OPEN_GRAYSCALE;
  hm.copy(buf, 16, 2, 8, 2, SURFACE_YUY2 | COPY_FULL | COPY_SHOW_ALPHA);
  EXPECT_EQ(buf[1], 128);
  EXPECT_EQ(buf[3], 128);
  EXPECT_EQ(hm.m->last_copy_flags, SURFACE_YUY2 | COPY_FULL | COPY_GRAYSCALE | COPY_SHOW_ALPHA);
}

TEST(CopyToBuffer, ShowAlphaIsDroppedWithoutAnAlphaPlane) {
  HandMovie hm(8, 2, false);
  std::vector<uint8_t> buf(8 * 4 * 2, kOld);
  hm.copy(buf, 32, 2, 8, 2, SURFACE_BGRA32 | COPY_SHOW_ALPHA | COPY_FULL);
  // The recorded flags are those the copy really used, not those the caller passed.
  EXPECT_EQ(hm.m->last_copy_flags, SURFACE_BGRA32 | COPY_FULL);
}

TEST(CopyToBuffer, ChangedBlocksOnlyBelowThreshold) {
  HandMovie hm(64, 64, false);
  hm.frame.fill(235, 128, 128);
  // One byte per 16 x 16 block, 4 to a row, plus a spare byte at the end. The single marked block
  // accounts for the 256 pixels expected below.
  std::vector<uint8_t> mask(4 * 4 + 1, 0);
  mask[1 * 4 + 2] = 1;  // block column 2, block row 1
  hm.m->shown_mask = mask.data();
  auto changed_pixels = [&](uint32_t percent, uint32_t flags) {
    hm.m->changed_percent = percent;
    std::vector<uint8_t> buf(64 * 4 * 64, kOld);
    hm.copy(buf, 256, 64, 64, 64, SURFACE_BGRX32 | flags);
    uint32_t n = 0;
    // Counts converted pixels by their green byte; the old fill of 0x5A does not match.
    for (size_t i = 0; i < buf.size(); i += 4) n += buf[i + 1] == 255;
    return n;
  };
  EXPECT_EQ(changed_pixels(50, 0), 256u);
  EXPECT_EQ(changed_pixels(50, COPY_FULL), 64u * 64u);
  // At 75 percent the mask is ignored and the whole picture is copied, as with COPY_FULL, though
  // only one block is marked.
  EXPECT_EQ(changed_pixels(75, 0), 64u * 64u);
  // The first changed-block copy makes the masks as get_rects would.
  EXPECT_NE(hm.m->mask_plane_a, nullptr);
  EXPECT_EQ(hm.m->mask_plane_a, hm.m->mask_plane_b);
}

TEST(CopyToBuffer, MaskedSimdFeatureSelectsTheTableFamily) {
  HandMovie hm(16, 2, false);
  hm.frame.fill(235, 128, 128);
  std::vector<uint8_t> buf(16 * 4 * 2, kOld);
  // The disabled set is shared beyond this movie, so it is saved here and put back at the end.
  const uint32_t saved = cpu_disabled_features();
  set_cpu_disabled_features(saved | CPU_MMX);
  hm.copy(buf, 64, 2, 16, 2, SURFACE_RGBX32 | COPY_FULL);
  EXPECT_EQ(buf[0], 253);  // table-driven white
  // Clears the bit explicitly instead of restoring the saved word, so the SIMD half is tested even
  // if CPU_MMX was already disabled before the test.
  set_cpu_disabled_features(saved & ~CPU_MMX);
  hm.copy(buf, 64, 2, 16, 2, SURFACE_RGBX32 | COPY_FULL);
  EXPECT_EQ(buf[0], 254);  // SIMD white
  set_cpu_disabled_features(saved);
}

}  // namespace
}  // namespace convert_test
