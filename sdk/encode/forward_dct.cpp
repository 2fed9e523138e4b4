#include "sdk/encode/forward_dct.h"

#include "sdk/decode/video/quant_tables.h"

#include <cmath>
#include <smmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstdlib>

namespace vexo {
namespace {

// The inverse butterfly with every fixed-point constant taken as the real
// number it stands for.
void butterfly(const double* s, double* d) {
  const double k2896 = 2896.0 / 2048, k3784 = 3784.0 / 2048, k5352 = 5352.0 / 2048,
               k2217 = 2217.0 / 2048;
  double a0 = s[0] + s[4], a1 = s[0] - s[4], a2 = s[2] + s[6], a3 = k2896 * (s[2] - s[6]);
  double a4 = s[5] + s[3], a5 = s[5] - s[3], a6 = s[1] + s[7], a7 = s[1] - s[7];
  double b0 = a4 + a6, b1 = k3784 * (a5 + a7);
  double b2 = -k5352 * a5 - b0 + b1;
  double b3 = k2896 * (a6 - a4) - b2;
  double b4 = k2217 * a7 + b3 - b1;
  d[0] = a0 + a2 + b0;
  d[1] = a1 + a3 - a2 + b2;
  d[2] = a1 - a3 + a2 + b3;
  d[3] = a0 - a2 - b4;
  d[4] = a0 - a2 + b4;
  d[5] = a1 - a3 + a2 - b3;
  d[6] = a1 + a3 - a2 - b2;
  d[7] = a0 + a2 - b0;
}

struct Basis {
  double m[64];      // m[r * 8 + i]: output i for an impulse at input r
  float fwd[64];     // fwd[c * 8 + j]: weight of pixel j in coefficient c
  float fwd256[64];  // the same times 256
  float fwd_t[64];   // fwd transposed
  Basis() {
    for (int r = 0; r < 8; ++r) {
      double s[8] = {}, d[8];
      s[r] = 1.0;
      butterfly(s, d);
      for (int i = 0; i < 8; ++i) m[r * 8 + i] = d[i];
    }
    // The fixed-point constants make the basis only nearly orthogonal,
    // so the forward transform is its exact inverse (Gauss-Jordan).
    double a[8][16];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 16; ++j) a[i][j] = j < 8 ? m[i * 8 + j] : (j - 8 == i);
    for (int col = 0; col < 8; ++col) {
      int piv = col;
      for (int r = col + 1; r < 8; ++r)
        if (std::fabs(a[r][col]) > std::fabs(a[piv][col])) piv = r;
      for (int j = 0; j < 16; ++j) std::swap(a[col][j], a[piv][j]);
      double p = a[col][col];
      for (int j = 0; j < 16; ++j) a[col][j] /= p;
      for (int r = 0; r < 8; ++r)
        if (r != col) {
          double f = a[r][col];
          for (int j = 0; j < 16; ++j) a[r][j] -= f * a[col][j];
        }
    }
    // d = s · M, so s = d · M⁻¹: coefficient c takes pixel j with M⁻¹[j][c].
    for (int c = 0; c < 8; ++c)
      for (int j = 0; j < 8; ++j) {
        fwd[c * 8 + j] = static_cast<float>(a[j][8 + c]);
        fwd256[c * 8 + j] = static_cast<float>(256.0 * a[j][8 + c]);
      }
    for (int r = 0; r < 8; ++r)
      for (int j = 0; j < 8; ++j) fwd_t[j * 8 + r] = fwd[r * 8 + j];
  }
};

const Basis& basis() {
  static const Basis b;
  return b;
}

}  // namespace

const double* idct_basis_1d() { return basis().m; }

void forward_dct(const float* in, float* out) {
  // tmp = in · Fᵀ, then out = 256 · F · tmp; both as sums of scaled rows.
  const Basis& b = basis();
  float tmp[64];
  for (int i = 0; i < 8; ++i) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int j = 0; j < 8; ++j) {
      __m128 v = _mm_set1_ps(in[i * 8 + j]);
      lo = _mm_add_ps(lo, _mm_mul_ps(v, _mm_loadu_ps(b.fwd_t + j * 8)));
      hi = _mm_add_ps(hi, _mm_mul_ps(v, _mm_loadu_ps(b.fwd_t + j * 8 + 4)));
    }
    _mm_storeu_ps(tmp + i * 8, lo);
    _mm_storeu_ps(tmp + i * 8 + 4, hi);
  }
  // The pixel values come out of the decoder divided by 256 (its final
  // shift); the factor is folded into fwd256.
  for (int r = 0; r < 8; ++r) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int i = 0; i < 8; ++i) {
      __m128 v = _mm_set1_ps(b.fwd256[r * 8 + i]);
      lo = _mm_add_ps(lo, _mm_mul_ps(v, _mm_loadu_ps(tmp + i * 8)));
      hi = _mm_add_ps(hi, _mm_mul_ps(v, _mm_loadu_ps(tmp + i * 8 + 4)));
    }
    _mm_storeu_ps(out + r * 8, lo);
    _mm_storeu_ps(out + r * 8 + 4, hi);
  }
}

namespace {

// Per quantiser table: the factor from projection to coefficient, and the
// largest magnitude whose dequantised product stays below 2^31.
struct QuantFactors {
  float scale[2][16][64];
  int32_t limit[2][16][64];
  QuantFactors() {
    for (int t = 0; t < 2; ++t)
      for (int q = 0; q < 16; ++q)
        for (int k = 0; k < 64; ++k) {
          uint32_t m = (t ? INTER_QUANT : INTRA_QUANT)[q][k];
          scale[t][q][k] = 2048.0f / static_cast<float>(m);
          limit[t][q][k] = static_cast<int32_t>(std::min<uint64_t>(32767, 0x7FFFFFFFull / m));
        }
  }
};

const QuantFactors& factors() {
  static const QuantFactors f;
  return f;
}

}  // namespace

uint32_t quantise_block(const float* projected, const uint32_t* quant, float dead_zone,
                        int16_t* coeffs) {
  const QuantFactors& f = factors();
  uint32_t t = 0, q = 0;
  if (quant >= INTER_QUANT[0] && quant <= INTER_QUANT[15])
    t = 1, q = uint32_t((quant - INTER_QUANT[0]) / 64);
  else
    q = uint32_t((quant - INTRA_QUANT[0]) / 64);
  const float* scale = f.scale[t][q & 15];
  const int32_t* limit = f.limit[t][q & 15];
  // y = x * quant >> 11 must equal the projected value: x = p * 2048 / quant,
  // rounded with the dead zone taken off the ACs, and bounded.
  const __m128 sign_bit = _mm_set1_ps(-0.0f);
  const __m128 ac_round = _mm_set1_ps(0.5f - dead_zone);
  const __m128i low_halves =
      _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  __m128i nonzero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 4) {
    const __m128 v = _mm_mul_ps(_mm_loadu_ps(projected + k), _mm_loadu_ps(scale + k));
    __m128 round = ac_round;
    if (k == 0) round = _mm_move_ss(round, _mm_set_ss(0.5f));
    const __m128 a = _mm_add_ps(_mm_andnot_ps(sign_bit, v), round);
    const __m128i m = _mm_min_epi32(_mm_cvttps_epi32(a),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit + k)));
    // -m where v < 0 (the sign of v, as the scalar comparison takes it).
    const __m128i neg = _mm_castps_si128(_mm_cmplt_ps(v, _mm_setzero_ps()));
    const __m128i c = _mm_sub_epi32(_mm_xor_si128(m, neg), neg);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(coeffs + k), _mm_shuffle_epi8(c, low_halves));
    nonzero = _mm_sub_epi32(
        nonzero, _mm_xor_si128(_mm_cmpeq_epi32(m, _mm_setzero_si128()), _mm_set1_epi32(-1)));
  }
  nonzero = _mm_add_epi32(nonzero, _mm_shuffle_epi32(nonzero, 0x4E));
  nonzero = _mm_add_epi32(nonzero, _mm_shuffle_epi32(nonzero, 0xB1));
  // The DC does not count.
  return static_cast<uint32_t>(_mm_cvtsi128_si32(nonzero)) - (coeffs[0] != 0);
}

}  // namespace vexo
