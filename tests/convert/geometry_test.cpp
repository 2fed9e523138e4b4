// Scaling modes, packed and planar YUV layouts, and the changed-block walk.
#include <gtest/gtest.h>

#include "tests/convert/convert_reference.h"

namespace convert_test {
namespace {

constexpr uint8_t kOld = 0x5A;  // what the buffer held before the copy

// The whole pitch is compared, padding included. A written row counts as touched only if some byte
// differs from kOld, so the test pictures need colours that do not convert to 0x5A throughout.
bool row_untouched(const Target& t, uint32_t row) {
  const uint8_t* p = t.buf.data() + size_t(row) * t.pitch;
  for (int32_t i = 0; i < t.pitch; ++i)
    if (p[i] != kOld) return false;
  return true;
}

TEST(ScaleModes, Mode2WritesEvenRowsOnly) {
  Frame f(20, 6, false);
  f.fill(200, 90, 160);
  for (uint32_t features : all_features()) {
    Target t = make_target(f, SURFACE_BGRX32, 2, kOld);
    run_copy(f, {SURFACE_BGRX32, 2, 0, false, 0}, features, t);
    // Six source rows spread over twelve output rows; the odd ones must keep every old byte.
    for (uint32_t r = 0; r < 12; ++r) EXPECT_EQ(row_untouched(t, r), (r & 1) == 1) << r;
  }
}

TEST(ScaleModes, Mode6TakesTheFirstFieldAndItsChroma) {
  // YUY2 passes Cr through, so each output row shows which chroma row it used.
  Frame f(8, 100, false);
  for (uint32_t r = 0; r < 50; ++r)
    for (uint32_t i = 0; i < 4; ++i) f.Cr(i, r) = uint8_t(r);
  for (uint32_t r = 0; r < 100; ++r)
    for (uint32_t x = 0; x < 8; ++x) f.Y(x, r) = uint8_t(r);
  for (uint32_t features : all_features()) {
    Target t = make_target(f, SURFACE_YUY2, 6, kOld);
    run_copy(f, {SURFACE_YUY2, 6, 0, false, 0}, features, t);
    for (uint32_t out = 0; out < 100; ++out) {
      if (out & 1) {
        EXPECT_TRUE(row_untouched(t, out)) << out;
        continue;
      }
      const uint8_t* p = t.buf.data() + size_t(out) * t.pitch;
      const uint32_t k = out / 2;
      EXPECT_EQ(p[0], out) << "luma of output row " << out;
      // Byte 3 of a YUY2 pair is Cr, which holds its chroma row number. Output row 6 has k = 3:
      // luma comes from source row 6 and chroma from row 2, not 3, because odd chroma rows belong
      // to the other field. At output row 90 the luma equals kOld, and the chroma value 44 still
      // shows that the row was written.
      EXPECT_EQ(p[3], 2 * (k / 2)) << "chroma row of output row " << out;
    }
    EXPECT_TRUE(row_untouched(t, 100));
  }
}

TEST(ScaleModes, Mode1RowsAreIdenticalPairs) {
  Frame f(37, 5, false);
  std::mt19937 rng(11);
  f.randomise(rng);
  for (uint32_t type : {SURFACE_RGB24, SURFACE_RGBX32, SURFACE_RGB565, SURFACE_UYVY})
    for (uint32_t features : all_features()) {
      Target t = make_target(f, type, 1, kOld);
      run_copy(f, {type, 1, 0, false, 0}, features, t);
      // Five source rows give ten output rows. Comparing the full pitch also covers the padding,
      // where both rows of a pair must still hold kOld.
      for (uint32_t r = 0; r < 10; r += 2)
        EXPECT_EQ(
            0, std::memcmp(&t.buf[size_t(r) * t.pitch], &t.buf[size_t(r + 1) * t.pitch], t.pitch))
            << "type " << type << " row " << r;
    }
}

TEST(PackedYuv, UyvyThreePixelRow) {
  Frame f(3, 1, false);
  f.Y(0, 0) = 10, f.Y(1, 0) = 11, f.Y(2, 0) = 12;
  f.Cb(0, 0) = 100, f.Cr(0, 0) = 200, f.Cb(1, 0) = 101, f.Cr(1, 0) = 201;
  for (uint32_t features : all_features()) {
    Target t = make_target(f, SURFACE_UYVY, 0, kOld);
    run_copy(f, {SURFACE_UYVY, 0, 0, false, 0}, features, t);
    // The odd third pixel opens a second pair but gets only its Cb and Y, 101 and 12. The copy
    // ends after 6 bytes, so Cr 201 never appears and the seventh byte stays old.
    const uint8_t expect[] = {100, 10, 200, 11, 101, 12, kOld};
    EXPECT_EQ(0, std::memcmp(t.buf.data(), expect, sizeof expect)) << features;
  }
}

TEST(PackedYuv, Yuy2InMode3DoublesEachPixel) {
  Frame f(2, 1, false);
  f.Y(0, 0) = 10, f.Y(1, 0) = 11, f.Cb(0, 0) = 100, f.Cr(0, 0) = 200;
  for (uint32_t features : all_features()) {
    Target t = make_target(f, SURFACE_YUY2, 3, kOld);
    run_copy(f, {SURFACE_YUY2, 3, 0, false, 0}, features, t);
    // Each source pixel fills a whole Y Cb Y Cr group. Both groups carry 100 and 200, since the
    // two source pixels share one chroma sample.
    const uint8_t expect[] = {10, 100, 10, 200, 11, 100, 11, 200, kOld};
    EXPECT_EQ(0, std::memcmp(t.buf.data(), expect, sizeof expect)) << features;
  }
}

// YV12 target of the documented shape: luma pitch x dest_height, then two
// chroma planes of dest_height / 2 rows and pitch / 2 bytes, plus a guard.
struct Yv12Buffer {
  std::vector<uint8_t> buf;
  int32_t pitch;
  uint32_t rows;
  // Pitch 8 and 4 rows give 32 + 2 * 2 * 4 = 48 bytes. An odd row count rounds down for chroma:
  // pitch 6 and 5 rows give 30 + 2 * 2 * 3 = 42.
  size_t size() const { return size_t(pitch) * rows + 2 * size_t(rows / 2) * (pitch / 2); }
  // size() reads pitch and rows, so both must be set before the body runs. The 64 extra bytes are
  // the guard that the tests check for overruns.
  Yv12Buffer(int32_t p, uint32_t r) : pitch(p), rows(r) { buf.assign(size() + 64, kOld); }
};

void yv12_copy(Frame& f, Yv12Buffer& b, uint32_t mode, uint32_t flags, bool bottom_up = false) {
  ConverterSelection sel{};
  const uint32_t all = SURFACE_YV12 | (mode << COPY_SCALE_MODE_SHIFT) | flags;
  // Selects with kFeaturesC alone, so unlike the packed tests these do not loop over
  // all_features().
  select_converter(&sel, all, 0, kFeaturesC);
  uint8_t* dest = b.buf.data();
  intptr_t pitch = b.pitch;
  if (bottom_up) {
    pitch = -pitch;
    // A bottom-up copy starts at the last luma row and steps back: with pitch 4 and 4 rows, dest
    // is offset 12 and the pitch is -4.
    dest += size_t(b.rows - 1) * b.pitch;
  }
  full_walk(&sel, {dest, pitch, b.rows, &f.set, f.w, f.h, all});
}

TEST(Yv12, FiveByFourLayout) {
  Frame f(5, 4, false);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t x = 0; x < 5; ++x) f.Y(x, r) = uint8_t(10 * r + x);
  // Luma stays below 40, Cr lies in 100 to 112 and Cb in 200 to 212, so a byte from the wrong
  // plane cannot pass.
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t i = 0; i < 3; ++i)
      f.Cr(i, r) = uint8_t(100 + 10 * r + i), f.Cb(i, r) = uint8_t(200 + 10 * r + i);
  Yv12Buffer b(8, 4);
  yv12_copy(f, b, 0, 0);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(b.buf[8 * r + x], x < 5 ? 10 * r + x : kOld) << r << "," << x;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t i = 0; i < 4; ++i) {
      // Five luma columns need three chroma samples, so the fourth byte of each chroma row stays
      // old. Cr starts at 8 * 4 = 32, Cb at 32 + 2 * 4 = 40, and the guard at 48.
      EXPECT_EQ(b.buf[32 + 4 * r + i], i < 3 ? 100 + 10 * r + i : kOld);
      EXPECT_EQ(b.buf[40 + 4 * r + i], i < 3 ? 200 + 10 * r + i : kOld);
    }
  EXPECT_EQ(b.buf[48], kOld);
}

TEST(Yv12, GrayscaleWritesNeutralChroma) {
  Frame f(6, 4, false);
  // Chroma 3 and 250 lie far from 128, so copying them instead of writing the neutral value would
  // fail.
  f.fill(50, 3, 250);
  Yv12Buffer b(6, 4);
  yv12_copy(f, b, 0, COPY_GRAYSCALE);
  for (size_t i = 24; i < 36; ++i) EXPECT_EQ(b.buf[i], 128) << i;
  EXPECT_EQ(b.buf[36], kOld);
}

TEST(Yv12, OddHeightsStayInsideTheChromaPlanes) {
  // Mode 1 on 5 rows makes 10 output rows, 5 chroma rows per plane; the copy
  // must not write a sixth row past the Cb plane.
  Frame f(6, 5, false);
  f.fill(1, 2, 3);
  for (uint32_t mode : {0u, 1u, 4u}) {
    uint32_t rows = (mode == 0) ? 5 : 10;
    Yv12Buffer b((mode == 4) ? 12 : 6, rows);
    yv12_copy(f, b, mode, 0);
    // The guard starts at offset 42 for mode 0, 90 for mode 1 and 180 for mode 4, which doubles
    // the width as well.
    for (size_t i = b.size(); i < b.buf.size(); ++i) ASSERT_EQ(b.buf[i], kOld) << mode;
  }
}

TEST(Yv12, BottomUpBufferKeepsChromaAfterTheLumaPlane) {
  Frame f(4, 4, false);
  f.fill(7, 20, 30);
  Yv12Buffer b(4, 4);
  yv12_copy(f, b, 0, 0, true);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(b.buf[i], 7);
  // Chroma must follow the luma plane in memory whatever the row direction. Computing its start as
  // dest + pitch * rows would give 12 - 16 = -4, ahead of the buffer.
  for (size_t i = 16; i < 20; ++i) EXPECT_EQ(b.buf[i], 30);  // Cr plane
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(b.buf[i], 20);  // Cb plane
  for (size_t i = 24; i < b.buf.size(); ++i) EXPECT_EQ(b.buf[i], kOld);
}

TEST(ChangedBlocks, OnlyTheMarkedBlockChanges) {
  Frame f(80, 80, false);
  f.fill(200, 60, 190);
  std::vector<uint8_t> mask(5 * 5 + 1, 0);
  // One mask byte stands for a 16x16 block, five to a row. This one is column 2, row 3: x 32 to 47
  // and y 48 to 63.
  mask[3 * 5 + 2] = 1;
  for (uint32_t mode : {0u, 3u})
    for (uint32_t features : all_features()) {
      Target t = make_target(f, SURFACE_BGRX32, mode, kOld);
      run_copy(f, {SURFACE_BGRX32, mode, 0, false, 0}, features, t, mask.data(), 5);
      // Mode 3 doubles the width only, so the block moves to x 64 to 95 while its rows stay the
      // same.
      const uint32_t x0 = mode == 3 ? 64 : 32, x1 = mode == 3 ? 96 : 48;
      for (uint32_t y = 0; y < t.rows; ++y)
        for (uint32_t x = 0; x < uint32_t(t.pitch) / 4; ++x) {
          bool inside = y >= 48 && y < 64 && x >= x0 && x < x1;
          bool touched = std::memcmp(&t.buf[size_t(y) * t.pitch + 4 * x], "\x5A\x5A\x5A\x5A", 4);
          ASSERT_EQ(touched, inside) << "mode " << mode << " at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace convert_test
