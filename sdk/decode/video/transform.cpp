#include "sdk/decode/video/transform.h"

#include <immintrin.h>

#include <cstring>

#include "platform/cpu.h"
#include "sdk/decode/video/quant_tables.h"

// All transform arithmetic is 32-bit and wraps; shifts of products are
// arithmetic. Unsigned types carry the wrapping sums, int32_t the shifts.

namespace vexo {

namespace {

inline int32_t sar(uint32_t v, int n) { return static_cast<int32_t>(v) >> n; }

inline int32_t dequant(int16_t x, uint32_t q) { return idct_dequantise(x, q); }

// One 1-D pass over s[0], s[stride], … s[7·stride], in place.
inline void idct_1d(int32_t* s, int stride) {
  const uint32_t s0 = s[0], s1 = s[stride], s2 = s[2 * stride], s3 = s[3 * stride];
  const uint32_t s4 = s[4 * stride], s5 = s[5 * stride], s6 = s[6 * stride], s7 = s[7 * stride];
  const uint32_t a0 = s0 + s4, a1 = s0 - s4, a2 = s2 + s6;
  const uint32_t a3 = sar(2896u * (s2 - s6), 11);
  const uint32_t a4 = s5 + s3, a5 = s5 - s3, a6 = s1 + s7, a7 = s1 - s7;
  const uint32_t b0 = a4 + a6;
  const uint32_t b1 = sar(3784u * (a5 + a7), 11);
  const uint32_t b2 = static_cast<uint32_t>(sar(static_cast<uint32_t>(-5352) * a5, 11)) - b0 + b1;
  const uint32_t b3 = static_cast<uint32_t>(sar(2896u * (a6 - a4), 11)) - b2;
  const uint32_t b4 = static_cast<uint32_t>(sar(2217u * a7, 11)) + b3 - b1;
  s[0] = static_cast<int32_t>(a0 + a2 + b0);
  s[stride] = static_cast<int32_t>(a1 + a3 - a2 + b2);
  s[2 * stride] = static_cast<int32_t>(a1 - a3 + a2 + b3);
  s[3 * stride] = static_cast<int32_t>(a0 - a2 - b4);
  s[4 * stride] = static_cast<int32_t>(a0 - a2 + b4);
  s[5 * stride] = static_cast<int32_t>(a1 - a3 + a2 - b3);
  s[6 * stride] = static_cast<int32_t>(a1 + a3 - a2 - b2);
  s[7 * stride] = static_cast<int32_t>(a0 + a2 - b0);
}

inline uint8_t output_byte(int32_t z) { return idct_output_pixel(z); }

// d = src + add row by row from the top (each source row is read before
// the destination row is written, so d and src may overlap).
inline void add_rows(const uint8_t* add, uint8_t* d, const uint8_t* src, uint32_t pitch) {
  for (int r = 0; r < 8; ++r) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + r * pitch));
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + 8 * r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + r * pitch), _mm_add_epi8(s, a));
  }
}

// Columns whose coefficient rows 1 to 7 are zero: the whole block then has
// eight identical intermediate rows, so one row transform serves all rows.
inline bool only_first_row(const int16_t* block) {
  const __m128i* v = reinterpret_cast<const __m128i*>(block + 8);
  __m128i acc = _mm_loadu_si128(v);
  for (int i = 1; i < 7; ++i) acc = _mm_or_si128(acc, _mm_loadu_si128(v + i));
  return _mm_testz_si128(acc, acc);
}

// --- SSE4.1: four columns (or rows) per vector, exact 32-bit lanes.

struct V8 {
  __m128i v[8];
};

[[gnu::always_inline]] inline __m128i mul_sar11(__m128i a, int32_t c) {
  return _mm_srai_epi32(_mm_mullo_epi32(a, _mm_set1_epi32(c)), 11);
}

// The 1-D transform of idct_1d over the eight vectors s[0] … s[7], in place,
// with the vector width's ADD, SUB and MUL_SAR11 (a product shifted right by
// 11). A macro, so that each width compiles it in a function of its own
// instruction set.
#define VEXO_IDCT_1D_VECTORS(V, s, ADD, SUB, MUL_SAR11)   \
  do {                                                    \
    const V a0 = ADD(s[0], s[4]);                         \
    const V a1 = SUB(s[0], s[4]);                         \
    const V a2 = ADD(s[2], s[6]);                         \
    const V a3 = MUL_SAR11(SUB(s[2], s[6]), 2896);        \
    const V a4 = ADD(s[5], s[3]);                         \
    const V a5 = SUB(s[5], s[3]);                         \
    const V a6 = ADD(s[1], s[7]);                         \
    const V a7 = SUB(s[1], s[7]);                         \
    const V b0 = ADD(a4, a6);                             \
    const V b1 = MUL_SAR11(ADD(a5, a7), 3784);            \
    const V b2 = ADD(SUB(MUL_SAR11(a5, -5352), b0), b1);  \
    const V b3 = SUB(MUL_SAR11(SUB(a6, a4), 2896), b2);   \
    const V b4 = SUB(ADD(MUL_SAR11(a7, 2217), b3), b1);   \
    const V e0 = ADD(a0, a2);          /* a0 + a2 */      \
    const V e1 = SUB(a0, a2);          /* a0 - a2 */      \
    const V f0 = SUB(ADD(a1, a3), a2); /* a1 + a3 - a2 */ \
    const V f1 = ADD(SUB(a1, a3), a2); /* a1 - a3 + a2 */ \
    s[0] = ADD(e0, b0);                                   \
    s[1] = ADD(f0, b2);                                   \
    s[2] = ADD(f1, b3);                                   \
    s[3] = SUB(e1, b4);                                   \
    s[4] = ADD(e1, b4);                                   \
    s[5] = SUB(f1, b3);                                   \
    s[6] = SUB(f0, b2);                                   \
    s[7] = SUB(e0, b0);                                   \
  } while (0)

inline void idct_1d_x4(V8& s) {
  VEXO_IDCT_1D_VECTORS(__m128i, s.v, _mm_add_epi32, _mm_sub_epi32, mul_sar11);
}

// 4×4 transposes of 32-bit values within each 128-bit part of r0 … r3, with
// the vector width's unpack intrinsics (prefix P: _mm or _mm256).
#define VEXO_TRANSPOSE4_VECTORS(V, P, r0, r1, r2, r3) \
  do {                                                \
    const V t0 = P##_unpacklo_epi32(r0, r1);          \
    const V t1 = P##_unpacklo_epi32(r2, r3);          \
    const V t2 = P##_unpackhi_epi32(r0, r1);          \
    const V t3 = P##_unpackhi_epi32(r2, r3);          \
    r0 = P##_unpacklo_epi64(t0, t1);                  \
    r1 = P##_unpackhi_epi64(t0, t1);                  \
    r2 = P##_unpacklo_epi64(t2, t3);                  \
    r3 = P##_unpackhi_epi64(t2, t3);                  \
  } while (0)

inline void transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  VEXO_TRANSPOSE4_VECTORS(__m128i, _mm, r0, r1, r2, r3);
}

// lo/hi[i]: lanes 0-3 / 4-7 of line i  ->  lo/hi[j]: lanes 0-3 / 4-7 of column j.
inline void transpose8(V8& lo, V8& hi) {
  transpose4(lo.v[0], lo.v[1], lo.v[2], lo.v[3]);
  transpose4(hi.v[0], hi.v[1], hi.v[2], hi.v[3]);
  transpose4(lo.v[4], lo.v[5], lo.v[6], lo.v[7]);
  transpose4(hi.v[4], hi.v[5], hi.v[6], hi.v[7]);
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    const __m128i t = hi.v[i];  // line i/4 block (0..3, 4..7) transposed
    hi.v[i] = lo.v[i + 4];
    lo.v[i + 4] = t;
  }
}

void idct_block_full(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  V8 lo, hi;  // lo.v[r]: columns 0-3 of row r, hi.v[r]: columns 4-7
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    const __m128i xl = _mm_cvtepi16_epi32(x);
    const __m128i xh = _mm_cvtepi16_epi32(_mm_srli_si128(x, 8));
    const __m128i ql = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r));
    const __m128i qh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r + 4));
    lo.v[r] = _mm_srai_epi32(_mm_mullo_epi32(xl, ql), 11);
    hi.v[r] = _mm_srai_epi32(_mm_mullo_epi32(xh, qh), 11);
  }
  idct_1d_x4(lo);
  idct_1d_x4(hi);
  transpose8(lo, hi);  // now lo.v[c]: rows 0-3 of column c, hi.v[c]: rows 4-7
  idct_1d_x4(lo);
  idct_1d_x4(hi);
  const __m128i bias = _mm_set1_epi32(127);
  const __m128i low8 = _mm_set1_epi32(0xFF);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    lo.v[j] = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(lo.v[j], bias), 8), low8);
    hi.v[j] = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(hi.v[j], bias), 8), low8);
  }
  transpose8(lo, hi);  // back to rows: lo.v[r] columns 0-3, hi.v[r] columns 4-7
#pragma GCC unroll 8
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_packus_epi32(lo.v[r], hi.v[r]);
    const __m128i b = _mm_packus_epi32(lo.v[r + 1], hi.v[r + 1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), _mm_packus_epi16(a, b));
  }
}

// --- AVX2: a whole row (or column) of eight lanes per vector.

#define VEXO_AVX2 __attribute__((target("avx2")))
// Helpers inline whole into their AVX2 callers (results stay in registers).
#define VEXO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

struct Y8 {
  __m256i v[8];
};

VEXO_AVX2_INLINE __m256i mul_sar11_y(__m256i a, int32_t c) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(c)), 11);
}

VEXO_AVX2_INLINE void idct_1d_x8(Y8& s) {
  VEXO_IDCT_1D_VECTORS(__m256i, s.v, _mm256_add_epi32, _mm256_sub_epi32, mul_sar11_y);
}

VEXO_AVX2_INLINE void transpose8_y(Y8& m) {
  __m256i t[8], u[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(m.v[i], m.v[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(m.v[i], m.v[i + 1]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    m.v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    m.v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// The rounding term 127 of every output, added once to the dequantised DC:
// every output of both 1-D passes takes s0 once with a plus sign and no
// product takes it, so the term reaches each output unchanged (mod 2^32).
VEXO_AVX2_INLINE __m128i with_rounding(__m128i dequantised_row0) {
  return _mm_add_epi32(dequantised_row0, _mm_cvtsi32_si128(127));
}

VEXO_AVX2_INLINE __m256i with_rounding_y(__m256i dequantised_row0) {
  return _mm256_add_epi32(dequantised_row0, _mm256_zextsi128_si256(_mm_cvtsi32_si128(127)));
}

// The output stage shared by the AVX2 paths: m.v[j] holds output column j
// (rows 0-7 in the lanes), the rounding term already in. top receives output
// rows 0-3 (8 bytes each), bottom rows 4-7. An output byte is bits 8-15 of
// its value, so each column's byte is masked into its place in a row's dword
// instead of transposing the 32-bit values back.
VEXO_AVX2_INLINE __m256i row_quads_y(__m256i c0, __m256i c1, __m256i c2, __m256i c3) {
  const __m256i m0 = _mm256_and_si256(_mm256_srli_epi32(c0, 8), _mm256_set1_epi32(0xFF));
  const __m256i m1 = _mm256_and_si256(c1, _mm256_set1_epi32(0xFF00));
  const __m256i m2 = _mm256_and_si256(_mm256_slli_epi32(c2, 8), _mm256_set1_epi32(0xFF0000));
  const __m256i m3 =
      _mm256_and_si256(_mm256_slli_epi32(c3, 16), _mm256_set1_epi32(int32_t(0xFF000000u)));
  return _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
}

VEXO_AVX2_INLINE void output_rows_y(Y8& m, __m256i& top, __m256i& bottom) {
  const __m256i left = row_quads_y(m.v[0], m.v[1], m.v[2], m.v[3]);   // lane r: row r, columns 0-3
  const __m256i right = row_quads_y(m.v[4], m.v[5], m.v[6], m.v[7]);  // columns 4-7
  const __m256i even = _mm256_unpacklo_epi32(left, right);            // rows 0, 1 | rows 4, 5
  const __m256i odd = _mm256_unpackhi_epi32(left, right);             // rows 2, 3 | rows 6, 7
  top = _mm256_permute2x128_si256(even, odd, 0x20);
  bottom = _mm256_permute2x128_si256(even, odd, 0x31);
}

VEXO_AVX2_INLINE void transpose4_y(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  VEXO_TRANSPOSE4_VECTORS(__m256i, _mm256, r0, r1, r2, r3);
}

// The coefficient rows of a block in registers: rows 2j and 2j + 1 in the
// halves of v[j].
struct RowPairs {
  __m256i v[4];
};

VEXO_AVX2_INLINE RowPairs load_row_pairs(const int16_t* block) {
  RowPairs rows;
  for (int j = 0; j < 4; ++j)
    rows.v[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * j));
  return rows;
}

VEXO_AVX2_INLINE __m128i coefficient_row(const RowPairs& rows, int r) {
  return (r & 1) ? _mm256_extracti128_si256(rows.v[r >> 1], 1)
                 : _mm256_castsi256_si128(rows.v[r >> 1]);
}

VEXO_AVX2_INLINE void idct_rows_low_avx2(const RowPairs& rows, const uint32_t* quant, __m256i& top,
                                         __m256i& bottom) {
  __m128i y[4];
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    const __m128i x = _mm_cvtepi16_epi32(coefficient_row(rows, r));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r));
    y[r] = _mm_srai_epi32(_mm_mullo_epi32(x, q), 11);
  }
  y[0] = with_rounding(y[0]);
  // Rows 4-7 and columns 4-7 are zero: the 1-D passes get zero inputs s4 …
  // s7, which the compiler folds away.
  V8 col;  // col.v[r]: columns 0-3 of intermediate row r
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    col.v[r] = y[r];
    col.v[r + 4] = _mm_setzero_si128();
  }
  idct_1d_x4(col);
  Y8 m;  // m.v[c]: column c over rows 0-7
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    m.v[r] = _mm256_set_m128i(col.v[r + 4], col.v[r]);  // rows r | r + 4
    m.v[r + 4] = _mm256_setzero_si256();
  }
  transpose4_y(m.v[0], m.v[1], m.v[2], m.v[3]);
  idct_1d_x8(m);
  output_rows_y(m, top, bottom);
}

VEXO_AVX2_INLINE void idct_rows_full_avx2(const RowPairs& rows, const uint32_t* quant, __m256i& top,
                                          __m256i& bottom) {
  Y8 m;
#pragma GCC unroll 8
  for (int r = 0; r < 8; ++r) {
    const __m256i x = _mm256_cvtepi16_epi32(coefficient_row(rows, r));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quant + 8 * r));
    m.v[r] = _mm256_srai_epi32(_mm256_mullo_epi32(x, q), 11);
  }
  m.v[0] = with_rounding_y(m.v[0]);
  idct_1d_x8(m);  // columns
  transpose8_y(m);
  idct_1d_x8(m);  // rows; m.v[j] now holds output column j
  output_rows_y(m, top, bottom);
}

// A block whose rows 1 to 7 are zero: every intermediate row is row 0, so
// one row transform gives every output row. Each of the 1-D transform's
// inputs is spread over all lanes of a vector, and lane 0 of the results
// makes the row.
VEXO_AVX2_INLINE __m256i idct_first_row_avx2(const RowPairs& rows, const uint32_t* quant) {
  const __m256i x = _mm256_cvtepi16_epi32(coefficient_row(rows, 0));
  const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quant));
  const __m256i y = _mm256_srai_epi32(_mm256_mullo_epi32(x, q), 11);
  const __m128i lo = with_rounding(_mm256_castsi256_si128(y));
  const __m128i hi = _mm256_extracti128_si256(y, 1);
  V8 s;
  s.v[0] = _mm_shuffle_epi32(lo, 0x00);
  s.v[1] = _mm_shuffle_epi32(lo, 0x55);
  s.v[2] = _mm_shuffle_epi32(lo, 0xAA);
  s.v[3] = _mm_shuffle_epi32(lo, 0xFF);
  s.v[4] = _mm_shuffle_epi32(hi, 0x00);
  s.v[5] = _mm_shuffle_epi32(hi, 0x55);
  s.v[6] = _mm_shuffle_epi32(hi, 0xAA);
  s.v[7] = _mm_shuffle_epi32(hi, 0xFF);
  idct_1d_x4(s);
  const __m128i c03 =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(s.v[0], s.v[1]), _mm_unpacklo_epi32(s.v[2], s.v[3]));
  const __m128i c47 =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(s.v[4], s.v[5]), _mm_unpacklo_epi32(s.v[6], s.v[7]));
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i b03 = _mm_and_si128(_mm_srai_epi32(c03, 8), low8);
  const __m128i b47 = _mm_and_si128(_mm_srai_epi32(c47, 8), low8);
  const __m128i w = _mm_packus_epi32(b03, b47);
  return _mm256_broadcastq_epi64(_mm_packus_epi16(w, w));
}

// The 64 output bytes of a block in two registers, the shortcut chosen by
// where its coefficients are not 0 (bitwise tests, no shuffles).
VEXO_AVX2_INLINE void idct_rows_avx2(const int16_t* block, const uint32_t* quant, __m256i& top,
                                     __m256i& bottom) {
  const RowPairs rows = load_row_pairs(block);
  const __m256i row1 = _mm256_setr_epi64x(0, 0, -1, -1);         // the second row of a row pair
  const __m256i right = _mm256_setr_epi64x(0, -1, 0, -1);        // columns 4 to 7 of a row pair
  const __m256i below4 = _mm256_or_si256(rows.v[2], rows.v[3]);  // rows 4 to 7
  const __m256i below1 =
      _mm256_or_si256(_mm256_and_si256(rows.v[0], row1), _mm256_or_si256(rows.v[1], below4));
  const __m256i outside_low =
      _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(rows.v[0], rows.v[1]), right), below4);
  if (_mm256_testz_si256(below1, below1))
    top = bottom = idct_first_row_avx2(rows, quant);
  else if (_mm256_testz_si256(outside_low, outside_low))
    idct_rows_low_avx2(rows, quant, top, bottom);
  else
    idct_rows_full_avx2(rows, quant, top, bottom);
}

VEXO_AVX2 void idct_block_avx2(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  __m256i top, bottom;
  idct_rows_avx2(block, quant, top, bottom);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), top);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), bottom);
}

// Four 8-byte rows of v to d, d + pitch, … (the high halves through the
// builtin store, which has no alignment requirement).
VEXO_AVX2_INLINE void store_rows4(__m256i v, uint8_t* d, uint32_t pitch) {
  const __m128i a = _mm256_castsi256_si128(v);
  const __m128i b = _mm256_extracti128_si256(v, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), a);
  _mm_storeh_pi(reinterpret_cast<__m64*>(d + pitch), _mm_castsi128_ps(a));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 2 * pitch), b);
  _mm_storeh_pi(reinterpret_cast<__m64*>(d + 3 * pitch), _mm_castsi128_ps(b));
}

// Two rows of 8 pixels (the halves of v) doubled into four 16-pixel rows.
VEXO_AVX2_INLINE void store_doubled_rows2(__m128i v, uint8_t* d, uint32_t pitch) {
  const __m128i r0 = _mm_unpacklo_epi8(v, v);
  const __m128i r1 = _mm_unpackhi_epi8(v, v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), r0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + pitch), r0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * size_t(pitch)), r1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * size_t(pitch)), r1);
}

VEXO_AVX2 void idct_write_avx2(uint32_t kind, const int16_t* block, const uint32_t* quant,
                               uint8_t* d, const uint8_t* src, uint32_t pitch) {
  __m256i top, bottom;
  idct_rows_avx2(block, quant, top, bottom);
  const size_t p4 = 4 * size_t(pitch);
  switch (kind) {
    case TRANSFORM_PUT:
      store_rows4(top, d, pitch);
      store_rows4(bottom, d + p4, pitch);
      break;
    case TRANSFORM_PUT_DOUBLED:
      store_doubled_rows2(_mm256_castsi256_si128(top), d, pitch);
      store_doubled_rows2(_mm256_extracti128_si256(top, 1), d + p4, pitch);
      store_doubled_rows2(_mm256_castsi256_si128(bottom), d + 2 * p4, pitch);
      store_doubled_rows2(_mm256_extracti128_si256(bottom, 1), d + 3 * p4, pitch);
      break;
    case TRANSFORM_ADD: {
      alignas(32) uint8_t out[64];
      _mm256_store_si256(reinterpret_cast<__m256i*>(out), top);
      _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32), bottom);
      add_rows(out, d, src, pitch);
      break;
    }
    default:
      break;
  }
}

void idct_block_baseline(const int16_t* block, const uint32_t* quant, uint8_t* out);
void idct_write_baseline(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                         const uint8_t* src, uint32_t pitch);
void idct_write_c(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                  const uint8_t* src, uint32_t pitch);

constexpr TransformPaths kTransformAvx2 = {idct_block_avx2, idct_write_avx2};
constexpr TransformPaths kTransformSse41 = {idct_block_baseline, idct_write_baseline};
constexpr TransformPaths kTransformC = {idct_block_reference, idct_write_c};

constexpr CpuVariant<TransformPaths> kTransformVariants[] = {
    {"avx2", CPU_LEVEL_AVX2, &kTransformAvx2},
    {"sse4.1", CPU_LEVEL_SSE41, &kTransformSse41},
    {"c", 0, &kTransformC},
};

constinit CpuDispatch<TransformPaths> g_transform{"video transform", kTransformVariants};
const CpuDispatchRegistration g_transform_registration{g_transform};

// A block whose rows 1 to 7 are zero: one row transform serves every row.
uint64_t first_row_line(const int16_t* block, const uint32_t* quant) {
  uint64_t ac;  // coefficients 1 to 3 of row 0 (and 4 to 7 below)
  std::memcpy(&ac, block, 8);
  uint64_t ac_high;
  std::memcpy(&ac_high, block + 4, 8);
  if ((ac >> 16) == 0 && ac_high == 0) {
    // DC only: every intermediate equals the dequantised DC.
    return 0x0101010101010101ull * output_byte(dequant(block[0], quant[0]));
  }
  int32_t row[8];
  for (int c = 0; c < 8; ++c) row[c] = dequant(block[c], quant[c]);
  idct_1d(row, 1);
  uint8_t bytes[8];
  for (int c = 0; c < 8; ++c) bytes[c] = output_byte(row[c]);
  uint64_t line;
  std::memcpy(&line, bytes, 8);
  return line;
}

void idct_block_first_row(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  const uint64_t line = first_row_line(block, quant);
  for (int r = 0; r < 8; ++r) std::memcpy(out + 8 * r, &line, 8);
}

void idct_block_baseline(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  if (only_first_row(block))
    idct_block_first_row(block, quant, out);
  else
    idct_block_full(block, quant, out);
}

// Inverse scan: natural position -> scan index.
struct InverseScan {
  uint8_t at[64];
};
constexpr InverseScan make_inverse_scan() {
  InverseScan s{};
  for (int k = 0; k < 64; ++k) s.at[COEFF_SCAN[k]] = static_cast<uint8_t>(k);
  return s;
}
constexpr InverseScan kNaturalToScan = make_inverse_scan();

}  // namespace

void idct_block_reference(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  int32_t t[64];
  for (int k = 0; k < 64; ++k) t[k] = dequant(block[k], quant[k]);
  for (int c = 0; c < 8; ++c) idct_1d(t + c, 8);
  for (int r = 0; r < 8; ++r) idct_1d(t + 8 * r, 1);
  for (int k = 0; k < 64; ++k) out[k] = output_byte(t[k]);
}

void idct_block(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  g_transform().block(block, quant, out);
}

const CpuDispatch<TransformPaths>& transform_paths() { return g_transform; }

void add_constant(uint8_t v, uint8_t* d, const uint8_t* src, uint32_t pitch) {
  const __m128i a = _mm_set1_epi8(static_cast<char>(v));
  for (uint32_t r = 0; r < 8; ++r) {
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + size_t(r) * pitch));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + size_t(r) * pitch), _mm_add_epi8(s, a));
  }
}

void idct_block_sse41(const int16_t* block, const uint32_t* quant, uint8_t* out) {
  idct_block_baseline(block, quant, out);
}

void idct_put(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
  idct_write(TRANSFORM_PUT, block, quant, d, nullptr, pitch);
}

void idct_put_doubled(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
  idct_write(TRANSFORM_PUT_DOUBLED, block, quant, d, nullptr, pitch);
}

namespace {

void idct_write_baseline(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                         const uint8_t* src, uint32_t pitch) {
  alignas(16) uint8_t out[64];
  idct_block_baseline(block, quant, out);
  switch (kind) {
    case TRANSFORM_PUT:
      for (uint32_t r = 0; r < 8; ++r) std::memcpy(d + size_t(r) * pitch, out + 8 * r, 8);
      break;
    case TRANSFORM_PUT_DOUBLED:
      for (uint32_t r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 8 * r));
        const __m128i w = _mm_unpacklo_epi8(v, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(2 * r) * pitch), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t(2 * r + 1) * pitch), w);
      }
      break;
    case TRANSFORM_ADD:
      add_rows(out, d, src, pitch);
      break;
    default:
      break;
  }
}

// The reference arithmetic and byte loops; a source row is read whole into
// a copy before its destination row is written.
void idct_write_c(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                  const uint8_t* src, uint32_t pitch) {
  uint8_t out[64];
  idct_block_reference(block, quant, out);
  for (uint32_t r = 0; r < 8; ++r) {
    const uint8_t* line = out + 8 * r;
    switch (kind) {
      case TRANSFORM_PUT:
        for (uint32_t c = 0; c < 8; ++c) d[size_t(r) * pitch + c] = line[c];
        break;
      case TRANSFORM_PUT_DOUBLED:
        for (uint32_t c = 0; c < 16; ++c) {
          d[size_t(2 * r) * pitch + c] = line[c / 2];
          d[size_t(2 * r + 1) * pitch + c] = line[c / 2];
        }
        break;
      case TRANSFORM_ADD: {
        uint8_t row[8];
        for (uint32_t c = 0; c < 8; ++c) row[c] = src[size_t(r) * pitch + c];
        for (uint32_t c = 0; c < 8; ++c) d[size_t(r) * pitch + c] = uint8_t(row[c] + line[c]);
        break;
      }
      default:
        return;
    }
  }
}

}  // namespace

void idct_write(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                const uint8_t* src, uint32_t pitch) {
  g_transform().write(kind, block, quant, d, src, pitch);
}

void idct_add(const int16_t* block, const uint32_t* quant, uint8_t* d, const uint8_t* src,
              uint32_t pitch) {
  idct_write(TRANSFORM_ADD, block, quant, d, src, pitch);
}

void residue_add(const int8_t* residue, uint8_t* d, const uint8_t* src, uint32_t pitch) {
  alignas(16) uint8_t natural[64];
  for (int k = 0; k < 64; ++k) natural[k] = static_cast<uint8_t>(residue[kNaturalToScan.at[k]]);
  add_rows(natural, d, src, pitch);
}

}  // namespace vexo
