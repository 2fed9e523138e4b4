/*
 * Builds the intra and inter multiplier tables from 16 scales, two sets of 64 weights and a cosine
 * factor per row and column. Each rounded product is then corrected by a short list of entries
 * that need one more. The results are compile-time constants, checked by assertions and exposed
 * through two references.
 */
#include "sdk/decode/video/quant_tables.h"

#include <cstddef>

namespace vexo {

// The multipliers are derived at compile time: 4096 × scale[q] × weight[k] ×
// A(row) × A(column), rounded to nearest, with A(0) = 1 and
// A(i) = √2 · cos(i·π/16); a handful of entries are one higher than that.
namespace {

constexpr double QUANT_SCALE[16] = {1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0,  8.0 / 3.0, 3.5,  4.0,  5.0,
                                    6.0, 8.0,       12.0,      17.0, 22.0,      28.0, 34.0, 44.0};

// Indexed by natural position, row × 8 + column, not by scan index; derive() splits k the same
// way.
constexpr uint8_t INTRA_WEIGHTS[64] = {
    16, 16, 16, 19, 16, 19, 22, 22,  //
    22, 22, 26, 24, 26, 22, 22, 27,  //
    27, 27, 26, 26, 26, 29, 29, 29,  //
    27, 27, 27, 26, 34, 34, 34, 29,  //
    29, 29, 27, 27, 37, 34, 34, 32,  //
    32, 29, 29, 38, 37, 35, 35, 34,  //
    35, 40, 40, 40, 38, 38, 48, 48,  //
    46, 46, 58, 56, 56, 69, 69, 83,
};

constexpr uint8_t INTER_WEIGHTS[64] = {
    16, 17, 17, 18, 18, 18, 19, 19,  //
    19, 19, 20, 20, 20, 20, 20, 21,  //
    21, 21, 21, 21, 21, 22, 22, 22,  //
    22, 22, 22, 22, 23, 23, 23, 23,  //
    23, 23, 23, 23, 24, 24, 24, 25,  //
    24, 24, 24, 25, 26, 26, 26, 26,  //
    25, 27, 27, 27, 27, 27, 28, 28,  //
    28, 28, 30, 30, 30, 31, 31, 33,
};

// Names one table entry, scale index q and natural position k, that gets 1 added after rounding. A
// pair listed twice would be raised twice.
struct Bump {
  uint8_t q, k;
};

constexpr Bump INTRA_BUMPS[] = {
    {5, 33},  {6, 48},  {6, 53},  {7, 10},  {7, 21},  {7, 42},  {9, 8},   {9, 24},
    {9, 35},  {10, 25}, {10, 48}, {11, 2},  {11, 6},  {11, 20}, {11, 24}, {11, 28},
    {11, 33}, {11, 35}, {12, 37}, {12, 40}, {12, 51}, {12, 59}, {13, 2},  {13, 11},
    {13, 12}, {13, 20}, {13, 29}, {13, 31}, {13, 48}, {13, 60}, {14, 1},  {14, 10},
    {14, 11}, {14, 17}, {14, 18}, {14, 19}, {14, 21}, {14, 25}, {14, 26}, {14, 29},
    {14, 42}, {15, 21}, {15, 42}, {15, 44}, {15, 46}, {15, 48},
};

constexpr Bump INTER_BUMPS[] = {
    {0, 18},  {1, 27},  {3, 33},  {4, 34},  {7, 18},  {8, 33},  {9, 34},  {9, 61},
    {10, 3},  {10, 37}, {10, 40}, {11, 13}, {11, 16}, {11, 18}, {11, 20}, {11, 25},
    {11, 43}, {12, 14}, {12, 19}, {12, 26}, {12, 30}, {12, 33}, {13, 43}, {13, 48},
    {13, 49}, {14, 10}, {14, 19}, {14, 22}, {14, 26}, {14, 33}, {14, 54}, {15, 12},
    {15, 17}, {15, 22}, {15, 25}, {15, 27}, {15, 41}, {15, 55},
};

// Taylor series; |x| ≤ 7π/16 here, where 30 terms are exact to double precision.
constexpr double cos_series(double x) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 30; ++k) {
    // Each term comes from the one before: k = 1 gives -x²/2, and k = 2 multiplies that by -x²/12
    // to give x⁴/24.
    term *= -x * x / static_cast<double>((2 * k - 1) * (2 * k));
    sum += term;
  }
  return sum;
}

constexpr double basis(int i) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kSqrt2 = 1.41421356237309504880;
  return i == 0 ? 1.0 : kSqrt2 * cos_series(i * kPi / 16.0);
}

struct Tables {
  uint32_t t[16][64];
};

template <size_t N>
constexpr Tables derive(const uint8_t (&weights)[64], const Bump (&bumps)[N]) {
  Tables out{};
  for (int q = 0; q < 16; ++q) {
    for (int k = 0; k < 64; ++k) {
      double v = 4096.0 * QUANT_SCALE[q] * weights[k] * basis(k / 8) * basis(k % 8);
      // Adding 0.5 before truncation rounds to nearest, as all products are positive. Intra q 0, k
      // 7 is 4096 × 22 × 0.2759, about 24861.8, and becomes 24862.
      out.t[q][k] = static_cast<uint32_t>(v + 0.5);
    }
  }
  // Inter q 0, k 18 comes to about 146838.497 and rounds to 146838; its bump makes it 146839. The
  // bumps assume exactly the rounding above, so a change to the constants or the formula can leave
  // them wrong.
  for (const Bump& b : bumps) out.t[b.q][b.k] += 1;
  return out;
}

// A row of 64 multipliers takes 256 bytes, so with this alignment every q row starts on a 64-byte
// boundary.
alignas(64) constexpr Tables kIntra = derive(INTRA_WEIGHTS, INTRA_BUMPS);
alignas(64) constexpr Tables kInter = derive(INTER_WEIGHTS, INTER_BUMPS);

constexpr uint32_t largest(const Tables& t) {
  uint32_t m = 0;
  for (const auto& row : t.t)
    for (uint32_t v : row) m = v > m ? v : m;
  return m;
}

// These checks sample a few entries and the maxima only; an altered weight or bump elsewhere can
// pass them unnoticed.
static_assert(kIntra.t[0][1] == 90901 && kIntra.t[0][7] == 24862 && kIntra.t[15][3] == 4026499);
static_assert(kInter.t[0][1] == 96582 && kInter.t[15][7] == 944750);
static_assert(largest(kIntra) == 8818519 && largest(kInter) == 6858849);

}  // namespace

// Binding to an object with static storage is constant initialisation, so other static
// initialisers can already use the tables.
const uint32_t (&INTRA_QUANT)[16][64] = kIntra.t;
const uint32_t (&INTER_QUANT)[16][64] = kInter.t;

}  // namespace vexo
