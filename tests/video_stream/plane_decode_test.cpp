// decode_plane on streams made by the plane writer: every block type and
// doubled sub-type, motion validity, runs, the changed-block mask and
// unchanged_count, exhausted bundles and running out of data.
#include <gtest/gtest.h>

#include <numeric>

#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"
#include "sdk/decode/video/scan_patterns.h"
#include "tests/video_stream/plane_fixture.h"

namespace vexo {
namespace {

using test::decode_test_plane;
using test::plane_stream;
using test::TestPlane;

constexpr uint8_t UNTOUCHED = 0xEE;  // what TestPlane's dst starts with

struct Plane {
  PlaneContent content;
  Plane(uint32_t width, uint32_t rows, bool pre_i = false) {
    plane_content_init(content, width, rows, pre_i);
  }
  PlaneRow& row(uint32_t r) { return content.rows[r]; }
  std::vector<uint8_t> stream() {
    std::vector<uint8_t> s = plane_stream(content);
    EXPECT_FALSE(s.empty()) << "plane could not be written";
    return s;
  }
};

// Checks the 8×8 (or size×size) block at (x, y) against f(col, row).
template <typename F>
void expect_block(TestPlane& p, uint32_t x, uint32_t y, F f, uint32_t size = 8) {
  for (uint32_t r = 0; r < size; ++r)
    for (uint32_t c = 0; c < size; ++c)
      ASSERT_EQ(p.at(x + c, y + r), uint8_t(f(c, r)))
          << "block " << x << "," << y << " pixel " << c << "," << r;
}

void expect_untouched(TestPlane& p, uint32_t x, uint32_t y, uint32_t size = 8) {
  expect_block(
      p, x, y, [](uint32_t, uint32_t) { return UNTOUCHED; }, size);
}

uint8_t raw_value(uint32_t i) { return uint8_t(i * 37 + 11); }

TEST(PlaneDecode, IntraBlockTypes) {
  Plane pl(48, 1);
  uint8_t raw[64], rows[8] = {0x01, 0x80, 0xFF, 0x00, 0x5A, 0xA5, 0x0F, 0xF0};
  for (uint32_t i = 0; i < 64; ++i) raw[i] = raw_value(i);
  add_solid(pl.row(0), 0x42);
  add_raw(pl.row(0), raw);
  add_two_colour(pl.row(0), 0x10, 0xE0, rows);
  add_block_type(pl.row(0), BLOCK_DCT);
  dc_only_content(pl.row(0), false, 64, 0);  // 64 × 65536 >> 11 = 2048: pixels 8
  add_block_type(pl.row(0), BLOCK_DCT);
  dc_only_content(pl.row(0), false, 2047, 15);
  add_solid(pl.row(0), 0x00);
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(48, 8);
  PlaneDecodeResult r = decode_test_plane(s, p);
  expect_block(p, 0, 0, [](uint32_t, uint32_t) { return 0x42; });
  expect_block(p, 8, 0, [](uint32_t c, uint32_t r) { return raw_value(r * 8 + c); });
  expect_block(p, 16, 0, [&](uint32_t c, uint32_t r) { return (rows[r] >> c) & 1 ? 0xE0 : 0x10; });
  expect_block(p, 24, 0, [](uint32_t, uint32_t) { return 8; });
  // A DC-only block is flat: every pixel equals the first.
  uint8_t flat = p.at(32, 0);
  expect_block(p, 32, 0, [&](uint32_t, uint32_t) { return flat; });
  expect_block(p, 40, 0, [](uint32_t, uint32_t) { return 0; });
  EXPECT_EQ(r.next, s.size());  // the reader stops at the plane's last word
}

// Runs along each scan pattern: fills and single colours, 63 positions
// completed by one extra colour.
TEST(PlaneDecode, RunBlocksFollowTheirScanPattern) {
  Plane pl(128, 1);
  uint8_t colours[64];
  for (uint32_t i = 0; i < 64; ++i) colours[i] = uint8_t(100 + i);
  const uint8_t fill_a = 7, last = 250;
  for (uint32_t pattern = 0; pattern < 16; ++pattern) {
    // 5 single colours, a fill of 16, runs of 10 and 16 single colours,
    // 16 positions filled, 63 in all; the extra colour ends at scan 63.
    RunDesc runs[] = {{5, false, colours},
                      {16, true, &fill_a},
                      {10, false, colours + 5},
                      {16, false, colours + 15},
                      {16, true, colours + 40}};
    add_block_type(pl.row(0), BLOCK_RUNS);
    runs_content(pl.row(0), pattern, runs, 5, &last);
  }
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(128, 8);
  PlaneDecodeResult r = decode_test_plane(s, p);
  for (uint32_t pattern = 0; pattern < 16; ++pattern) {
    uint8_t expect[64];
    const uint8_t* scan = RUN_SCAN_PATTERNS[pattern];
    for (uint32_t i = 0; i < 64; ++i) {
      uint8_t v = i < 5    ? colours[i]
                  : i < 21 ? fill_a
                  : i < 31 ? colours[5 + i - 21]
                  : i < 47 ? colours[15 + i - 31]
                  : i < 63 ? colours[40]
                           : last;
      expect[scan[i]] = v;
    }
    expect_block(p, pattern * 8, 0, [&](uint32_t c, uint32_t r) { return expect[r * 8 + c]; });
  }
  EXPECT_EQ(r.next, s.size());
}

// Runs covering 64 positions take no extra colour; a run value that does not
// fit the positions left ends the block without a flag bit, and positions not
// reached keep the previous run block's pixels.
TEST(PlaneDecode, RunEndings) {
  Plane pl(32, 1);
  const uint8_t a = 1, b = 2, c = 3, fills[4] = {40, 41, 42, 43};
  uint8_t singles[8];
  for (uint32_t i = 0; i < 8; ++i) singles[i] = uint8_t(20 + i);
  RunDesc full[] = {{16, true, &a}, {16, true, &b}, {16, true, &a}, {16, true, &b}};
  RunDesc partial[] = {{16, true, &c}, {16, true, &c}, {16, true, &c}, {8, false, singles}};
  RunDesc after[] = {
      {16, true, fills}, {16, true, fills + 1}, {16, true, fills + 2}, {16, true, fills + 3}};
  add_block_type(pl.row(0), BLOCK_RUNS);
  runs_content(pl.row(0), 5, full, 4, nullptr);
  add_solid(pl.row(0), 9);  // would take a wrong colour after an extra one
  add_block_type(pl.row(0), BLOCK_RUNS);
  runs_content(pl.row(0), 5, partial, 4, nullptr, true, 15);  // 16 > 8 left
  add_block_type(pl.row(0), BLOCK_RUNS);
  runs_content(pl.row(0), 0, after, 4, nullptr);  // misread after a stray flag bit
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(32, 8);
  PlaneDecodeResult r = decode_test_plane(s, p);
  const uint8_t* scan5 = RUN_SCAN_PATTERNS[5];
  const uint8_t* scan0 = RUN_SCAN_PATTERNS[0];
  uint8_t first[64], second[64], last[64];
  for (uint32_t i = 0; i < 64; ++i) {
    first[scan5[i]] = (i / 16) % 2 ? b : a;
    second[scan5[i]] = i < 48 ? c : i < 56 ? singles[i - 48] : first[scan5[i]];
    last[scan0[i]] = fills[i / 16];
  }
  expect_block(p, 0, 0, [&](uint32_t x, uint32_t y) { return first[y * 8 + x]; });
  expect_block(p, 8, 0, [](uint32_t, uint32_t) { return 9; });
  expect_block(p, 16, 0, [&](uint32_t x, uint32_t y) { return second[y * 8 + x]; });
  expect_block(p, 24, 0, [&](uint32_t x, uint32_t y) { return last[y * 8 + x]; });
  EXPECT_EQ(r.next, s.size());
}

// Displaced blocks: copies, residues and transform differences; a source is
// valid up to ref + pitch × (height − 8) + width − 8 as a linear address, so a
// source crossing the right edge reads the row padding.
TEST(PlaneDecode, MotionAndItsValidity) {
  const uint32_t W = 32, H = 24, PITCH = 40;
  Plane pl(W, 3);
  add_moved(pl.row(0), 3, 0);   // (0,0) from (3,0)
  add_moved(pl.row(0), -1, 0);  // (8,0): linear offset 7, valid (row 0, column 7)
  add_moved(pl.row(0), 0, -1);  // (16,0): above the plane: invalid, untouched
  add_moved(pl.row(0), 4, 0);   // (24,0): columns 28..35, 32..35 are padding
  // (0,8): residue +1 at the top-left pixel (m = 0: one operation).
  add_block_type(pl.row(1), BLOCK_MOVED_RESIDUE);
  motion_content(pl.row(1), 2, -8);
  put_bits(pl.row(1).bits, 0, 7);  // m
  put_bits(pl.row(1).bits, 0, 3);  // s: mask 1
  for (uint32_t bit : {0, 0, 0, 1, 0, 0}) put_bit(pl.row(1).bits, bit);
  // (8,8): transform difference with only a DC.
  add_block_type(pl.row(1), BLOCK_MOVED_DCT);
  motion_content(pl.row(1), -5, 3);
  dc_only_content(pl.row(1), true, -300, 6);
  add_same(pl.row(1));
  add_same(pl.row(1));
  // (16,16): one byte beyond the last valid source: only its offsets are
  // read. (24,16) with zero offsets is exactly the last valid source; its
  // residue bits would be misread after any stray read.
  add_same(pl.row(2));
  add_same(pl.row(2));
  add_block_type(pl.row(2), BLOCK_MOVED_DCT);
  motion_content(pl.row(2), 9, 0);
  add_block_type(pl.row(2), BLOCK_MOVED_RESIDUE);
  motion_content(pl.row(2), 0, 0);
  put_bits(pl.row(2).bits, 0, 7);
  put_bits(pl.row(2).bits, 0, 3);
  for (uint32_t bit : {0, 0, 0, 1, 0, 1}) put_bit(pl.row(2).bits, bit);  // -1
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(W, H, PITCH);
  PlaneDecodeResult r = decode_test_plane(s, p);
  auto ref_lin = [&](int64_t off) { return p.ref[size_t(off)]; };
  expect_block(p, 0, 0, [&](uint32_t c, uint32_t y) { return p.ref_at(3 + c, y); });
  expect_block(p, 8, 0, [&](uint32_t c, uint32_t y) { return p.ref_at(7 + c, y); });
  expect_untouched(p, 16, 0);
  expect_block(p, 24, 0, [&](uint32_t c, uint32_t y) { return ref_lin(y * PITCH + 28 + c); });
  expect_block(p, 0, 8, [&](uint32_t c, uint32_t y) {
    return uint8_t(p.ref_at(2 + c, y) + (c == 0 && y == 0));
  });
  int16_t coeffs[64] = {-300};
  uint8_t diff[64];
  idct_block(coeffs, INTER_QUANT[6], diff);
  expect_block(p, 8, 8, [&](uint32_t c, uint32_t y) {
    return uint8_t(p.ref_at(3 + c, 11 + y) + diff[y * 8 + c]);
  });
  expect_block(p, 16, 8, [&](uint32_t c, uint32_t y) { return p.ref_at(16 + c, 8 + y); });
  expect_untouched(p, 16, 16);
  expect_block(p, 24, 16, [&](uint32_t c, uint32_t y) {
    return uint8_t(p.ref_at(24 + c, 16 + y) - (c == 0 && y == 0));
  });
  EXPECT_EQ(r.next, s.size());
}

TEST(PlaneDecode, DoubledSubTypes) {
  Plane pl(48, 4);
  uint8_t raw[64], rows[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
  for (uint32_t i = 0; i < 64; ++i) raw[i] = raw_value(i);
  uint8_t run_colour = 0x99;
  RunDesc runs[] = {
      {16, true, &run_colour}, {16, false, raw}, {16, true, raw + 20}, {16, false, raw + 30}};
  add_doubled(pl.row(0), BLOCK_SOLID);
  solid_content(pl.row(0), 0x33);
  add_doubled(pl.row(0), BLOCK_RAW);
  raw_content(pl.row(0), raw);
  add_doubled(pl.row(0), BLOCK_TWO_COLOUR);
  two_colour_content(pl.row(0), 0x05, 0xF5, rows);
  add_doubled(pl.row(2), BLOCK_RUNS);
  runs_content(pl.row(2), 11, runs, 4, nullptr);
  add_doubled(pl.row(2), BLOCK_DCT);
  dc_only_content(pl.row(2), false, 1000, 3);
  add_doubled(pl.row(2), 2);  // writes nothing, still covers 16×16
  for (uint32_t odd : {1u, 3u})
    for (int i = 0; i < 3; ++i) add_block_type(pl.row(odd), BLOCK_DOUBLED);
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(48, 32);
  p.use_mask(1, 48, 32);
  PlaneDecodeResult r = decode_test_plane(s, p);
  expect_block(
      p, 0, 0, [](uint32_t, uint32_t) { return 0x33; }, 16);
  expect_block(
      p, 16, 0, [&](uint32_t c, uint32_t y) { return raw[(y / 2) * 8 + c / 2]; }, 16);
  expect_block(
      p, 32, 0, [&](uint32_t c, uint32_t y) { return (rows[y / 2] >> (c / 2)) & 1 ? 0xF5 : 0x05; },
      16);
  uint8_t scratch[64];
  const uint8_t* scan = RUN_SCAN_PATTERNS[11];
  for (uint32_t i = 0; i < 64; ++i)
    scratch[scan[i]] = i < 16   ? run_colour
                       : i < 32 ? raw[i - 16]
                       : i < 48 ? raw[20]
                                : raw[30 + i - 48];
  expect_block(
      p, 0, 16, [&](uint32_t c, uint32_t y) { return scratch[(y / 2) * 8 + c / 2]; }, 16);
  int16_t coeffs[64] = {1000};
  uint8_t dct[64];
  idct_block(coeffs, INTRA_QUANT[3], dct);
  expect_block(
      p, 16, 16, [&](uint32_t c, uint32_t y) { return dct[(y / 2) * 8 + c / 2]; }, 16);
  expect_untouched(p, 32, 16, 16);
  // Every 16×16 area is marked, the sub-type that writes nothing too.
  EXPECT_EQ(std::accumulate(p.mask.begin(), p.mask.end(), 0), 6);
  EXPECT_EQ(r.next, s.size());
}

// A doubled code without room for 16 pixels consumes only itself; one without
// 16 rows below consumes its sub-type and writes nothing; on odd rows a
// doubled code reads nothing and covers 16 pixels.
TEST(PlaneDecode, DoubledAtTheEdges) {
  Plane pl(24, 3);
  add_doubled(pl.row(0), BLOCK_SOLID);
  solid_content(pl.row(0), 0x50);
  add_block_type(pl.row(0), BLOCK_DOUBLED);  // 8 pixels left
  add_block_type(pl.row(1), BLOCK_DOUBLED);  // odd row: covers 0..15
  add_solid(pl.row(1), 0x60);
  add_doubled(pl.row(2), BLOCK_SOLID);  // 8 rows left: sub-type consumed
  add_solid(pl.row(2), 0x70);
  add_solid(pl.row(2), 0x71);
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(24, 24);
  p.use_mask(1, 24, 24);
  decode_test_plane(s, p);
  expect_block(
      p, 0, 0, [](uint32_t, uint32_t) { return 0x50; }, 16);
  expect_untouched(p, 16, 0);
  expect_block(p, 16, 8, [](uint32_t, uint32_t) { return 0x60; });
  expect_untouched(p, 0, 16);
  expect_block(p, 8, 16, [](uint32_t, uint32_t) { return 0x70; });
  expect_block(p, 16, 16, [](uint32_t, uint32_t) { return 0x71; });
  // mask_pitch 2: the edge codes mark nothing of their own.
  EXPECT_EQ(p.mask, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// unchanged_count counts BLOCK_SAME blocks whose 16×16 area is not marked
// yet; luma shares a mask row between two block rows, chroma (step 2) has
// one byte per block and one mask row per block row.
TEST(PlaneDecode, ChangedBlockMaskAndUnchangedCount) {
  Plane luma(32, 4);
  add_solid(luma.row(0), 1);
  for (int i = 0; i < 3; ++i) add_same(luma.row(0));  // (8,0) shares the marked area
  add_same(luma.row(1));
  add_same(luma.row(1));
  add_solid(luma.row(1), 2);  // marks area 1 after two of its blocks were counted
  add_same(luma.row(1));
  for (uint32_t y : {2u, 3u})
    for (int i = 0; i < 4; ++i) add_same(luma.row(y));
  std::vector<uint8_t> s = luma.stream();
  TestPlane p(32, 32);
  p.use_mask(1, 32, 32);
  PlaneDecodeResult r = decode_test_plane(s, p);
  EXPECT_EQ(r.unchanged_count, 2u + 8u);
  EXPECT_EQ(p.mask, (std::vector<uint8_t>{1, 1, 0, 0}));
  expect_block(p, 24, 24, [&](uint32_t c, uint32_t y) { return p.ref_at(24 + c, 24 + y); });

  Plane chroma(16, 2);
  add_solid(chroma.row(0), 1);
  add_same(chroma.row(0));
  add_same(chroma.row(1));
  add_solid(chroma.row(1), 2);
  s = chroma.stream();
  TestPlane c(16, 16);
  c.use_mask(2, 32, 32);
  r = decode_test_plane(s, c);
  EXPECT_EQ(r.unchanged_count, 2u);
  EXPECT_EQ(c.mask, (std::vector<uint8_t>{1, 0, 0, 1}));

  // Without a mask every BLOCK_SAME counts.
  TestPlane none(32, 32);
  r = decode_test_plane(luma.stream(), none);
  EXPECT_EQ(r.unchanged_count, 3u + 3u + 8u);
}

// Codes 10 to 15 read nothing more and leave the block untouched. 12 to 15
// can only come from a fill (in a list they are repeat codes).
TEST(PlaneDecode, UnusedCodesLeaveBlocksUntouched) {
  for (uint32_t code = 10; code < 16; ++code) {
    Plane pl(32, 2);
    for (int i = 0; i < 4; ++i) add_block_type(pl.row(0), code);
    uint8_t c = uint8_t(code);
    RunDesc runs[] = {{16, true, &c}, {16, true, &c}, {16, true, &c}, {16, true, &c}};
    add_block_type(pl.row(1), BLOCK_RUNS);
    runs_content(pl.row(1), 7, runs, 4, nullptr);  // misread after any stray read
    add_solid(pl.row(1), 0x11);
    std::vector<uint8_t> s = pl.stream();
    TestPlane p(32, 16);
    p.use_mask(1, 32, 16);
    decode_test_plane(s, p);
    for (uint32_t x = 0; x < 32; x += 8) expect_untouched(p, x, 0);
    expect_block(p, 0, 8, [&](uint32_t, uint32_t) { return code; });
    expect_block(p, 8, 8, [](uint32_t, uint32_t) { return 0x11; });
    EXPECT_EQ(p.mask, (std::vector<uint8_t>{1, 0})) << code;
  }
}

// A block that finds its bundle exhausted takes values from 4 bytes into the
// storage: here the fifth colour of the plane's earlier batch, and zero
// offsets from a storage no batch of this plane has written.
TEST(PlaneDecode, RestartRuleForExhaustedBundles) {
  Plane pl(16, 2);
  uint8_t raw[64];
  for (uint32_t i = 0; i < 64; ++i) raw[i] = raw_value(i);
  add_solid(pl.row(0), 0x21);
  add_raw(pl.row(0), raw);
  add_block_type(pl.row(1), BLOCK_SOLID);  // colours has no further batch
  add_block_type(pl.row(1), BLOCK_MOVED);  // offsets never had one
  std::vector<uint8_t> s = pl.stream();
  TestPlane p(16, 16);
  decode_test_plane(s, p);
  expect_block(p, 0, 8, [&](uint32_t, uint32_t) { return raw[3]; });
  expect_block(p, 8, 8, [&](uint32_t c, uint32_t y) { return p.ref_at(8 + c, 8 + y); });
}

// When the data runs out in the middle of a row, no block from the first one
// that finds the reader at or beyond data_limit onwards reads or writes.
TEST(PlaneDecode, DataRunningOutStopsThePlane) {
  const uint32_t W = 512;
  Plane pl(W, 2);
  uint8_t colours[64];
  for (uint32_t i = 0; i < 64; ++i) colours[i] = uint8_t(i * 3 + 1);
  RunDesc runs[32];
  for (uint32_t i = 0; i < 32; ++i) runs[i] = {2, true, colours + (i * 5) % 64};
  for (uint32_t b = 0; b < W / 8; ++b) {
    add_block_type(pl.row(0), BLOCK_RUNS);
    runs_content(pl.row(0), b % 16, runs, 32, nullptr);  // 4 + 32 direct bits
    add_solid(pl.row(1), 0x44);
  }
  BitWriter w;
  bit_writer_init(w);
  ASSERT_TRUE(put_plane(w, pl.content));
  std::vector<uint8_t> s = bit_writer_finish(w);
  // Bit offset of the first block's direct bits: the row bits come last.
  const uint64_t row_bits = pl.row(0).bits.total_bits + pl.row(1).bits.total_bits;
  // Row 1's refills sit between the two rows' direct bits; its colours have
  // their own batch, so find where block 0's bits start by rebuilding the
  // stream without row 0's direct bits.
  Plane head(W, 2);
  head.content = pl.content;
  bit_writer_init(head.content.rows[0].bits);
  bit_writer_init(head.content.rows[1].bits);
  BitWriter hw;
  bit_writer_init(hw);
  head.content.rows.resize(1);
  ASSERT_TRUE(put_plane(hw, head.content));
  const uint64_t first = hw.total_bits;
  ASSERT_GT(row_bits, 0u);
  for (size_t keep : {size_t(first / 8 + 40), size_t(first / 8 + 150)}) {
    TestPlane p(W, 16);
    decode_test_plane(s, p, false, keep);
    const uint64_t limit = uint64_t(keep) + 4;
    uint32_t decoded = 0;
    for (uint32_t b = 0; b < W / 8; ++b) {
      uint64_t start_bit = first + 36ull * b;
      if ((start_bit + 31) / 32 * 4 >= limit) break;  // reader at or past the limit
      ++decoded;
      if (start_bit + 36 <= 8ull * keep) {
        ASSERT_NE(p.at(b * 8, 0), UNTOUCHED) << b;  // whole block inside the data
      }
    }
    ASSERT_LT(decoded, W / 8);
    for (uint32_t b = decoded; b < W / 8; ++b) expect_untouched(p, b * 8, 0);
    for (uint32_t b = 0; b < W / 8; ++b) expect_untouched(p, b * 8, 8);
  }
}

}  // namespace
}  // namespace vexo
