/*
 * Checks how find_changed_rects turns a map with one byte per 16 x 16 block into pixel rectangles.
 * Each test marks blocks in a Mask, takes a RectSearch from it and passes that to run, which
 * returns the rectangles found as a vector. The fixed cases compare rectangles by index, so they
 * depend on the output order as well, while the random case checks count, cover and order.
 */
#include "sdk/decode/playback/changed_rects.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vexo {
namespace {

// A mask for a stored picture of w x h pixels, pitch rounded up to 16 blocks.
struct Mask {
  // w and h are stored pixels, pitch and rows count blocks: 320 x 240 gives 20 x 15 blocks and a
  // pitch of 32.
  uint32_t w, h, pitch, rows;
  std::vector<uint8_t> bytes;
  Mask(uint32_t width, uint32_t height)
      : w(width),
        h(height),
        pitch(((width + 15) / 16 + 15) & ~15u),
        rows((height + 15) / 16),
        bytes(size_t(pitch) * rows + 1, 0) {}
  void set(uint32_t bx, uint32_t by) { bytes[size_t(by) * pitch + bx] = 1; }
  // The result points into bytes, so the Mask must outlive it. The output size is the stored size,
  // doubled along the axes that the mode stretches.
  RectSearch search(uint32_t mode = 0, bool bbox = false) const {
    const uint32_t sx = (mode == 3 || mode == 4 || mode == 5) ? 2 : 1;
    const uint32_t sy = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
    return {bytes.data(), pitch, w, h, mode, w * sx, h * sy, bbox};
  }
};

std::vector<MovieRect> run(const RectSearch& s) {
  MovieRect out[kMaxRects];
  uint32_t n = find_changed_rects(s, out);
  return std::vector<MovieRect>(out, out + n);
}

bool same(const MovieRect& a, const MovieRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ChangedRects, NoChangedBlockGivesNoRectangle) {
  Mask m(320, 240);
  EXPECT_TRUE(run(m.search()).empty());
}

TEST(ChangedRects, OppositeCornersGiveTwoSmallRectangles) {
  Mask m(320, 240);
  m.set(0, 0);
  m.set(19, 14);
  auto r = run(m.search());
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(same(r[0], {0, 0, 16, 16}));
  EXPECT_TRUE(same(r[1], {304, 224, 16, 16}));
}

TEST(ChangedRects, StretchingBlitGetsBoundingBoxOnly) {
  Mask m(320, 240);
  m.set(1, 2);
  m.set(10, 9);
  auto r = run(m.search(0, true));
  ASSERT_EQ(r.size(), 1u);
  // Columns 1 to 10 and rows 2 to 9 are spanned: 10 x 8 blocks, or 160 x 128 pixels from (16, 32).
  EXPECT_TRUE(same(r[0], {16, 32, 160, 128}));
}

TEST(ChangedRects, NeverMoreThanEightAndEveryChangedBlockCovered) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    Mask m(16 * (1 + rng() % 40), 16 * (1 + rng() % 30));
    const uint32_t bw = (m.w + 15) / 16, bh = (m.h + 15) / 16;
    for (uint32_t y = 0; y < bh; ++y)
      for (uint32_t x = 0; x < bw; ++x)
        if (rng() % 7 == 0) m.set(x, y);
    auto r = run(m.search());
    ASSERT_LE(r.size(), kMaxRects);
    for (uint32_t y = 0; y < bh; ++y)
      for (uint32_t x = 0; x < bw; ++x) {
        if (!m.bytes[size_t(y) * m.pitch + x]) continue;
        bool covered = false;
        for (auto& q : r)
          covered |=
              x * 16 >= q.x && x * 16 < q.x + q.width && y * 16 >= q.y && y * 16 < q.y + q.height;
        ASSERT_TRUE(covered) << "block " << x << "," << y << " round " << round;
      }
    // Strictly ascending by y, then x, so no two rectangles may share a top-left corner.
    for (size_t i = 1; i < r.size(); ++i)
      ASSERT_TRUE(r[i - 1].y < r[i].y || (r[i - 1].y == r[i].y && r[i - 1].x < r[i].x));
  }
}

TEST(ChangedRects, SplitPrefersVerticalOnTie) {
  // An L of three blocks: both splits gain one block; the vertical one wins.
  Mask m(32, 32);
  m.set(0, 0);
  m.set(1, 0);
  m.set(0, 1);
  auto r = run(m.search());
  ASSERT_EQ(r.size(), 2u);
  // Splitting into rows instead would give 32 x 16 first, then 16 x 16 below it.
  EXPECT_TRUE(same(r[0], {0, 0, 16, 32}));
  EXPECT_TRUE(same(r[1], {16, 0, 16, 16}));
}

TEST(ChangedRects, DisplayModesDoubleTheirAxesAndClipToOutput) {
  // 40 x 24 stored: the last block column and row reach past the picture.
  struct Case {
    uint32_t mode;
    MovieRect want;
  };
  const Case cases[] = {
      {0, {32, 16, 8, 8}},  {1, {32, 32, 8, 16}},  {2, {32, 32, 8, 16}},
      {3, {64, 16, 16, 8}}, {4, {64, 32, 16, 16}}, {5, {64, 32, 16, 16}},
  };
  for (const Case& c : cases) {
    Mask m(40, 24);
    // Block (2, 1) starts at pixel (32, 16), leaving 8 x 8 inside the picture; mode 3 doubles x
    // only, giving (64, 16) and 16 x 8.
    m.set(2, 1);
    auto r = run(m.search(c.mode));
    ASSERT_EQ(r.size(), 1u) << "mode " << c.mode;
    EXPECT_TRUE(same(r[0], c.want)) << "mode " << c.mode << " got " << r[0].x << "," << r[0].y
                                    << " " << r[0].width << "x" << r[0].height;
  }
}

}  // namespace
}  // namespace vexo
