/*
 * Checks the quantiser tables and the scan order against known values and against the formula
 * behind them. The first tests pin sample entries and each table's maximum; the formula test then
 * rebuilds every entry from a scale per q, a cosine factor per axis and a weight taken from row q
 * = 0. The last test needs no arithmetic and looks only at the order of positions.
 */
#include "sdk/decode/video/quant_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vexo {
namespace {

struct CheckRow {
  const char* name;
  const uint32_t (*table)[64];
  int q;
  uint32_t first8[8];
};

TEST(QuantTables, CheckRowsMatch) {
  const CheckRow rows[] = {
      {"intra 0", INTRA_QUANT, 0, {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862}},
      {"intra 15",
       INTRA_QUANT,
       15,
       {2883584, 3999646, 3767584, 4026499, 2883584, 2690421, 2145804, 1093921}},
      {"inter 0", INTER_QUANT, 0, {65536, 96582, 90979, 86695, 73728, 57928, 42118, 21472}},
      {"inter 15",
       INTER_QUANT,
       15,
       {2883584, 4249624, 4003058, 3814578, 3244032, 2548820, 1853194, 944750}},
  };
  for (const CheckRow& row : rows)
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(row.table[row.q][k], row.first8[k]) << row.name << " k=" << k;
}

// Taking the array by reference keeps both dimensions in the type, so the loops cover all 16 × 64
// entries.
uint32_t largest(const uint32_t (&t)[16][64]) {
  uint32_t m = 0;
  for (const auto& row : t)
    for (uint32_t v : row) m = std::max(m, v);
  return m;
}

TEST(QuantTables, LargestEntries) {
  EXPECT_EQ(largest(INTRA_QUANT), 8818519u);
  EXPECT_EQ(largest(INTER_QUANT), 6858849u);
}

// Every entry is the rounded product or one more; DC entries are 65536 × scale.
TEST(QuantTables, EntriesFollowTheProductFormula) {
  const double scale[16] = {1, 4.0 / 3, 5.0 / 3, 2,  8.0 / 3, 3.5, 4,  5,
                            6, 8,       12,      17, 22,      28,  34, 44};
  // a(0) and a(4) are both 1, so at those positions only the weight and scale remain: intra 0 has
  // 65536 at k = 0 and k = 4, which is 4096 × 16.
  auto a = [](int i) { return i == 0 ? 1.0 : std::sqrt(2.0) * std::cos(i * M_PI / 16.0); };
  int intra_bumps = 0, inter_bumps = 0;
  for (int q = 0; q < 16; ++q) {
    EXPECT_EQ(INTRA_QUANT[q][0], static_cast<uint32_t>(std::lround(65536 * scale[q])));
    EXPECT_EQ(INTER_QUANT[q][0], static_cast<uint32_t>(std::lround(65536 * scale[q])));
    for (int k = 0; k < 64; ++k) {
      // At q = 0 the smallest basis is about 312, at k = 63, so an entry one too high moves the
      // quotient by under 0.01 and still rounds to the same weight.
      const double basis = 4096.0 * scale[q] * a(k / 8) * a(k % 8);
      // The weights are recovered from the q = 0 tables: 4096 × w × A × A.
      const double wi = std::round(INTRA_QUANT[0][k] / (4096.0 * a(k / 8) * a(k % 8)));
      const double we = std::round(INTER_QUANT[0][k] / (4096.0 * a(k / 8) * a(k % 8)));
      const int64_t ri = std::llround(basis * wi), re = std::llround(basis * we);
      const int64_t di = int64_t(INTRA_QUANT[q][k]) - ri, de = int64_t(INTER_QUANT[q][k]) - re;
      ASSERT_TRUE(di == 0 || di == 1) << "intra q=" << q << " k=" << k;
      ASSERT_TRUE(de == 0 || de == 1) << "inter q=" << q << " k=" << k;
      intra_bumps += int(di);
      inter_bumps += int(de);
    }
  }
  // The totals fix how many entries sit one above the product, which the per-entry check alone
  // would let drift.
  EXPECT_EQ(intra_bumps, 46);
  EXPECT_EQ(inter_bumps, 38);
  // Spot checks of corrected entries (q/k): intra 14/1, inter 0/18.
  EXPECT_EQ(int64_t(INTRA_QUANT[14][1]), std::llround(4096.0 * 34 * 16 * a(0) * a(1)) + 1);
  EXPECT_EQ(int64_t(INTER_QUANT[0][18]), std::llround(4096.0 * 1 * 21 * a(2) * a(2)) + 1);
}

TEST(QuantTables, ScanIsAPermutationOfSquares) {
  bool seen[64] = {};
  for (int k = 0; k < 64; ++k) {
    ASSERT_FALSE(seen[COEFF_SCAN[k]]);
    seen[COEFF_SCAN[k]] = true;
  }
  // Each group of four is a 2×2 square in an 8-wide block: p = 18 must be followed by 19, 26 and
  // 27.
  for (int g = 0; g < 64; g += 4) {
    const int p = COEFF_SCAN[g];
    EXPECT_EQ(COEFF_SCAN[g + 1], p + 1);
    EXPECT_EQ(COEFF_SCAN[g + 2], p + 8);
    EXPECT_EQ(COEFF_SCAN[g + 3], p + 9);
  }
}

}  // namespace
}  // namespace vexo
