#include "sdk/decode/video/transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sdk/decode/video/quant_tables.h"

namespace vexo {
namespace {

struct Flat {
  uint32_t q[64];
  explicit Flat(uint32_t v) {
    for (uint32_t& x : q) x = v;
  }
};

struct DcCase {
  int16_t dc;
  uint32_t q0;
  uint8_t pixel;
};

// DC-only blocks: (dequantised DC + 127) >> 8, low 8 bits, no clamping.
TEST(Transform, DcOnlyBlocks) {
  const DcCase cases[] = {
      {64, 65536, 8},                               // 64 × 65536 >> 11 = 2048
      {-1, 1, 0},                                   // dequantised −1
      {-129, 2048, 255},                            // dequantised −129 wraps to 255, not 0
      {128, 2048, 0},                               // (128 + 127) >> 8
      {129, 2048, 1},    {32767, 2048 * 256, 255},  // the product wraps to −2^19: dequantised −256
  };
  for (const DcCase& c : cases) {
    int16_t block[64] = {};
    block[0] = c.dc;
    Flat q(c.q0);
    uint8_t out[64], ref[64];
    idct_block(block, q.q, out);
    idct_block_reference(block, q.q, ref);
    for (int k = 0; k < 64; ++k) {
      ASSERT_EQ(out[k], c.pixel) << "dc=" << c.dc << " k=" << k;
      ASSERT_EQ(ref[k], c.pixel) << "dc=" << c.dc << " k=" << k;
    }
  }
}

// Worked by hand: one coefficient 16 with multiplier 2^19 dequantises to 4096;
// its 1-D transform is 4096 3472 2320 814 −814 −2320 −3472 −4096.
const uint8_t kOneCoefficientLine[8] = {16, 14, 9, 3, 253, 247, 242, 240};

TEST(Transform, SingleCoefficientAlongRowAndColumn) {
  Flat q(1u << 19);
  for (int pos : {1, 8}) {
    int16_t block[64] = {};
    block[pos] = 16;
    uint8_t out[64], ref[64];
    idct_block(block, q.q, out);
    idct_block_reference(block, q.q, ref);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint8_t want = pos == 1 ? kOneCoefficientLine[c] : kOneCoefficientLine[r];
        ASSERT_EQ(out[8 * r + c], want) << "pos=" << pos << " r=" << r << " c=" << c;
        ASSERT_EQ(ref[8 * r + c], want) << "pos=" << pos << " r=" << r << " c=" << c;
      }
  }
}

// The fast paths (first-row shortcut, SSE4.1 and, where present, AVX2) equal the reference on
// random blocks of every sparsity, including values whose products wrap.
TEST(Transform, FastPathEqualsReferenceOnRandomBlocks) {
  std::mt19937 rng(12345);
  const uint32_t* tables[] = {INTRA_QUANT[0], INTRA_QUANT[7], INTRA_QUANT[15],
                              INTER_QUANT[0], INTER_QUANT[9], INTER_QUANT[15]};
  for (int iter = 0; iter < 20000; ++iter) {
    int16_t block[64] = {};
    const int kind = iter % 6;  // 4: first row only, 5: top-left 4×4 only
    const int count = kind == 0 ? 1 : kind == 1 ? 4 : kind == 2 ? 12 : kind == 5 ? 6 : 64;
    const int range = (iter / 6) % 3 == 0 ? 32768 : (iter / 6) % 3 == 1 ? 64 : 4;
    for (int i = 0; i < count; ++i) {
      const int pos = kind == 4   ? int(rng() % 8)
                      : kind == 5 ? int(rng() % 4) * 8 + int(rng() % 4)
                                  : int(rng() % 64);
      block[pos] = static_cast<int16_t>(int(rng() % (2 * range)) - range);
    }
    uint32_t qrandom[64];
    for (uint32_t& v : qrandom) v = rng();
    const uint32_t* q = iter % 7 == 6 ? qrandom : tables[iter % 6];
    uint8_t out[64], base[64], ref[64];
    idct_block(block, q, out);
    idct_block_sse41(block, q, base);
    idct_block_reference(block, q, ref);
    ASSERT_EQ(0, std::memcmp(out, ref, 64)) << "iteration " << iter;
    ASSERT_EQ(0, std::memcmp(base, ref, 64)) << "iteration " << iter;
  }
}

struct Picture {
  uint32_t pitch;
  std::vector<uint8_t> px;
  Picture(uint32_t w, uint32_t h, uint32_t seed) : pitch(w), px(size_t(w) * h) {
    std::mt19937 rng(seed);
    for (uint8_t& p : px) p = uint8_t(rng());
  }
  uint8_t* at(uint32_t x, uint32_t y) { return px.data() + y * pitch + x; }
};

// Every shortcut (DC only, first row only, top-left 4×4, full block) through
// each output.
TEST(Transform, OutputsWriteAddAndDoubleTheBlock) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    std::mt19937 rng(7 + uint32_t(kind));
    int16_t block[64] = {};
    for (int k = 0; k < 64; ++k) {
      const bool used = kind == 0   ? k == 0
                        : kind == 1 ? k < 8
                        : kind == 2 ? (k / 8 < 4 && k % 8 < 4)
                                    : true;
      if (used) block[k] = int16_t(int(rng() % 41) - 20);
    }
    const uint32_t* q = INTRA_QUANT[3];
    uint8_t ref[64];
    idct_block_reference(block, q, ref);

    Picture put(40, 40, 1), before = put;
    Picture dbl(40, 40, 2), dbl_before = dbl;
    Picture add(40, 40, 3), add_before = add;
    idct_put(block, q, put.at(9, 5), put.pitch);
    idct_put_doubled(block, q, dbl.at(3, 7), dbl.pitch);
    idct_add(block, q, add.at(16, 16), add.at(5, 2), add.pitch);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const bool in_put = x >= 9 && x < 17 && y >= 5 && y < 13;
        ASSERT_EQ(*put.at(x, y), in_put ? ref[(y - 5) * 8 + (x - 9)] : *before.at(x, y));
        const bool in_dbl = x >= 3 && x < 19 && y >= 7 && y < 23;
        ASSERT_EQ(*dbl.at(x, y),
                  in_dbl ? ref[(y - 7) / 2 * 8 + (x - 3) / 2] : *dbl_before.at(x, y));
        const bool in_add = x >= 16 && x < 24 && y >= 16 && y < 24;
        if (in_add)
          ASSERT_EQ(*add.at(x, y),
                    uint8_t(*add_before.at(x - 11, y - 14) + ref[(y - 16) * 8 + (x - 16)]));
        else
          ASSERT_EQ(*add.at(x, y), *add_before.at(x, y));
      }
  }
}

TEST(Transform, AddingAZeroBlockCopiesTheSource) {
  const int16_t zero[64] = {};
  for (int q = 0; q < 16; ++q) {
    Picture p(24, 24, 10 + q), before = p;
    idct_add(zero, INTER_QUANT[q], p.at(0, 0), p.at(13, 11), p.pitch);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(*p.at(x, y), *before.at(13 + x, 11 + y)) << q;
  }
}

TEST(Transform, ResidueIsAddedInScanOrderModulo256) {
  int8_t residue[64];
  for (int k = 0; k < 64; ++k) residue[k] = int8_t(k * 37 - 100);
  Picture p(32, 16, 4), before = p;
  residue_add(residue, p.at(8, 8), p.at(20, 1), p.pitch);
  for (int k = 0; k < 64; ++k) {
    const uint32_t r = COEFF_SCAN[k] / 8, c = COEFF_SCAN[k] % 8;
    EXPECT_EQ(*p.at(8 + c, 8 + r), uint8_t(*before.at(20 + c, 1 + r) + residue[k])) << k;
  }
}

// In-place decodes may add onto an overlapping source: each source row is
// read before its destination row is written, top row first.
// The source one row below the destination: each source row is read before
// the row above it is written over it, by every adding output.
TEST(Transform, OverlappingSourceIsReadRowByRow) {
  int16_t block[64] = {};
  block[0] = 64;  // adds 8 to every pixel with INTRA_QUANT[0]
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    Picture p(16, 24, 5), before = p;
    if (way == 0) idct_add(block, INTRA_QUANT[0], p.at(4, 4), p.at(2, 5), p.pitch);
    if (way == 1)
      add_constant(idct_dc_pixel(64, INTRA_QUANT[0][0]), p.at(4, 4), p.at(2, 5), p.pitch);
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c)
        ASSERT_EQ(*p.at(4 + c, 4 + r), uint8_t(*before.at(2 + c, 5 + r) + 8)) << r << "," << c;
  }
}

}  // namespace
}  // namespace vexo
