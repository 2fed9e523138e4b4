#include "sdk/decode/video/transform.h"

#include <immintrin.h>

#include <cstring>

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

inline void idct_1d_x4(V8& s) {
    const __m128i a0 = _mm_add_epi32(s.v[0], s.v[4]);
    const __m128i a1 = _mm_sub_epi32(s.v[0], s.v[4]);
    const __m128i a2 = _mm_add_epi32(s.v[2], s.v[6]);
    const __m128i a3 = mul_sar11(_mm_sub_epi32(s.v[2], s.v[6]), 2896);
    const __m128i a4 = _mm_add_epi32(s.v[5], s.v[3]);
    const __m128i a5 = _mm_sub_epi32(s.v[5], s.v[3]);
    const __m128i a6 = _mm_add_epi32(s.v[1], s.v[7]);
    const __m128i a7 = _mm_sub_epi32(s.v[1], s.v[7]);
    const __m128i b0 = _mm_add_epi32(a4, a6);
    const __m128i b1 = mul_sar11(_mm_add_epi32(a5, a7), 3784);
    const __m128i b2 = _mm_add_epi32(_mm_sub_epi32(mul_sar11(a5, -5352), b0), b1);
    const __m128i b3 = _mm_sub_epi32(mul_sar11(_mm_sub_epi32(a6, a4), 2896), b2);
    const __m128i b4 = _mm_sub_epi32(_mm_add_epi32(mul_sar11(a7, 2217), b3), b1);
    const __m128i e0 = _mm_add_epi32(a0, a2);   // a0 + a2
    const __m128i e1 = _mm_sub_epi32(a0, a2);   // a0 - a2
    const __m128i f0 = _mm_sub_epi32(_mm_add_epi32(a1, a3), a2);  // a1 + a3 - a2
    const __m128i f1 = _mm_add_epi32(_mm_sub_epi32(a1, a3), a2);  // a1 - a3 + a2
    s.v[0] = _mm_add_epi32(e0, b0);
    s.v[1] = _mm_add_epi32(f0, b2);
    s.v[2] = _mm_add_epi32(f1, b3);
    s.v[3] = _mm_sub_epi32(e1, b4);
    s.v[4] = _mm_add_epi32(e1, b4);
    s.v[5] = _mm_sub_epi32(f1, b3);
    s.v[6] = _mm_sub_epi32(f0, b2);
    s.v[7] = _mm_sub_epi32(e0, b0);
}

inline void transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// lo/hi[i]: lanes 0-3 / 4-7 of line i  ->  lo/hi[j]: lanes 0-3 / 4-7 of column j.
inline void transpose8(V8& lo, V8& hi) {
    transpose4(lo.v[0], lo.v[1], lo.v[2], lo.v[3]);
    transpose4(hi.v[0], hi.v[1], hi.v[2], hi.v[3]);
    transpose4(lo.v[4], lo.v[5], lo.v[6], lo.v[7]);
    transpose4(hi.v[4], hi.v[5], hi.v[6], hi.v[7]);
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        const __m128i t = hi.v[i];   // line i/4 block (0..3, 4..7) transposed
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
    const __m256i a0 = _mm256_add_epi32(s.v[0], s.v[4]);
    const __m256i a1 = _mm256_sub_epi32(s.v[0], s.v[4]);
    const __m256i a2 = _mm256_add_epi32(s.v[2], s.v[6]);
    const __m256i a3 = mul_sar11_y(_mm256_sub_epi32(s.v[2], s.v[6]), 2896);
    const __m256i a4 = _mm256_add_epi32(s.v[5], s.v[3]);
    const __m256i a5 = _mm256_sub_epi32(s.v[5], s.v[3]);
    const __m256i a6 = _mm256_add_epi32(s.v[1], s.v[7]);
    const __m256i a7 = _mm256_sub_epi32(s.v[1], s.v[7]);
    const __m256i b0 = _mm256_add_epi32(a4, a6);
    const __m256i b1 = mul_sar11_y(_mm256_add_epi32(a5, a7), 3784);
    const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(mul_sar11_y(a5, -5352), b0), b1);
    const __m256i b3 = _mm256_sub_epi32(mul_sar11_y(_mm256_sub_epi32(a6, a4), 2896), b2);
    const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(mul_sar11_y(a7, 2217), b3), b1);
    const __m256i e0 = _mm256_add_epi32(a0, a2);
    const __m256i e1 = _mm256_sub_epi32(a0, a2);
    const __m256i f0 = _mm256_sub_epi32(_mm256_add_epi32(a1, a3), a2);
    const __m256i f1 = _mm256_add_epi32(_mm256_sub_epi32(a1, a3), a2);
    s.v[0] = _mm256_add_epi32(e0, b0);
    s.v[1] = _mm256_add_epi32(f0, b2);
    s.v[2] = _mm256_add_epi32(f1, b3);
    s.v[3] = _mm256_sub_epi32(e1, b4);
    s.v[4] = _mm256_add_epi32(e1, b4);
    s.v[5] = _mm256_sub_epi32(f1, b3);
    s.v[6] = _mm256_sub_epi32(f0, b2);
    s.v[7] = _mm256_sub_epi32(e0, b0);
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

// Blocks whose coefficients all lie in the top-left 4×4: the inputs s4 … s7
// of every 1-D pass are zero, and the formulas shrink exactly (a5 = −s3, so
// −5352 × a5 = 5352 × s3 modulo 2^32).
[[gnu::always_inline]] inline void idct_1d_low_x4(const __m128i* in, __m128i* out) {
    const __m128i s0 = in[0], s1 = in[1], s2 = in[2], s3 = in[3];
    const __m128i a3 = mul_sar11(s2, 2896);
    const __m128i d13 = _mm_sub_epi32(s1, s3);
    const __m128i b0 = _mm_add_epi32(s1, s3);
    const __m128i b1 = mul_sar11(d13, 3784);
    const __m128i b2 = _mm_add_epi32(_mm_sub_epi32(mul_sar11(s3, 5352), b0), b1);
    const __m128i b3 = _mm_sub_epi32(mul_sar11(d13, 2896), b2);
    const __m128i b4 = _mm_sub_epi32(_mm_add_epi32(mul_sar11(s1, 2217), b3), b1);
    const __m128i e0 = _mm_add_epi32(s0, s2), e1 = _mm_sub_epi32(s0, s2);
    const __m128i f0 = _mm_sub_epi32(_mm_add_epi32(s0, a3), s2);
    const __m128i f1 = _mm_add_epi32(_mm_sub_epi32(s0, a3), s2);
    out[0] = _mm_add_epi32(e0, b0);
    out[1] = _mm_add_epi32(f0, b2);
    out[2] = _mm_add_epi32(f1, b3);
    out[3] = _mm_sub_epi32(e1, b4);
    out[4] = _mm_add_epi32(e1, b4);
    out[5] = _mm_sub_epi32(f1, b3);
    out[6] = _mm_sub_epi32(f0, b2);
    out[7] = _mm_sub_epi32(e0, b0);
}

VEXO_AVX2_INLINE void idct_1d_low_x8(Y8& s) {
    const __m256i s0 = s.v[0], s1 = s.v[1], s2 = s.v[2], s3 = s.v[3];
    const __m256i a3 = mul_sar11_y(s2, 2896);
    const __m256i d13 = _mm256_sub_epi32(s1, s3);
    const __m256i b0 = _mm256_add_epi32(s1, s3);
    const __m256i b1 = mul_sar11_y(d13, 3784);
    const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(mul_sar11_y(s3, 5352), b0), b1);
    const __m256i b3 = _mm256_sub_epi32(mul_sar11_y(d13, 2896), b2);
    const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(mul_sar11_y(s1, 2217), b3), b1);
    const __m256i e0 = _mm256_add_epi32(s0, s2), e1 = _mm256_sub_epi32(s0, s2);
    const __m256i f0 = _mm256_sub_epi32(_mm256_add_epi32(s0, a3), s2);
    const __m256i f1 = _mm256_add_epi32(_mm256_sub_epi32(s0, a3), s2);
    s.v[0] = _mm256_add_epi32(e0, b0);
    s.v[1] = _mm256_add_epi32(f0, b2);
    s.v[2] = _mm256_add_epi32(f1, b3);
    s.v[3] = _mm256_sub_epi32(e1, b4);
    s.v[4] = _mm256_add_epi32(e1, b4);
    s.v[5] = _mm256_sub_epi32(f1, b3);
    s.v[6] = _mm256_sub_epi32(f0, b2);
    s.v[7] = _mm256_sub_epi32(e0, b0);
}

// The output stage shared by the AVX2 paths: m.v[j] holds output column j
// (rows 0-7 in the lanes). top receives output rows 0-3 (8 bytes each),
// bottom rows 4-7. An output byte is bits 8-15 of z + 127, so each column's
// byte is masked into its place in a row's dword instead of transposing the
// 32-bit values back.
VEXO_AVX2_INLINE __m256i row_quads_y(__m256i c0, __m256i c1, __m256i c2, __m256i c3) {
    const __m256i m0 = _mm256_and_si256(_mm256_srli_epi32(c0, 8), _mm256_set1_epi32(0xFF));
    const __m256i m1 = _mm256_and_si256(c1, _mm256_set1_epi32(0xFF00));
    const __m256i m2 = _mm256_and_si256(_mm256_slli_epi32(c2, 8), _mm256_set1_epi32(0xFF0000));
    const __m256i m3 = _mm256_and_si256(_mm256_slli_epi32(c3, 16), _mm256_set1_epi32(int32_t(0xFF000000u)));
    return _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
}

VEXO_AVX2_INLINE void output_rows_y(Y8& m, __m256i& top, __m256i& bottom) {
    const __m256i bias = _mm256_set1_epi32(127);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) m.v[j] = _mm256_add_epi32(m.v[j], bias);
    const __m256i left = row_quads_y(m.v[0], m.v[1], m.v[2], m.v[3]);   // lane r: row r, columns 0-3
    const __m256i right = row_quads_y(m.v[4], m.v[5], m.v[6], m.v[7]);  // columns 4-7
    const __m256i even = _mm256_unpacklo_epi32(left, right);  // rows 0, 1 | rows 4, 5
    const __m256i odd = _mm256_unpackhi_epi32(left, right);   // rows 2, 3 | rows 6, 7
    top = _mm256_permute2x128_si256(even, odd, 0x20);
    bottom = _mm256_permute2x128_si256(even, odd, 0x31);
}

// 4×4 transposes of 32-bit values within each 128-bit half.
VEXO_AVX2_INLINE void transpose4_y(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
    const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
    const __m256i t1 = _mm256_unpacklo_epi32(r2, r3);
    const __m256i t2 = _mm256_unpackhi_epi32(r0, r1);
    const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
    r0 = _mm256_unpacklo_epi64(t0, t1);
    r1 = _mm256_unpackhi_epi64(t0, t1);
    r2 = _mm256_unpacklo_epi64(t2, t3);
    r3 = _mm256_unpackhi_epi64(t2, t3);
}

VEXO_AVX2_INLINE void idct_rows_low_avx2(const int16_t* block, const uint32_t* quant, __m256i& top,
                                         __m256i& bottom) {
    __m128i y[4], col[8];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        const __m128i x = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 8 * r)));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r));
        y[r] = _mm_srai_epi32(_mm_mullo_epi32(x, q), 11);
    }
    idct_1d_low_x4(y, col);  // col[r]: columns 0-3 of intermediate row r
    Y8 m;  // m.v[c]: column c over rows 0-7; columns 4-7 are zero
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) m.v[r] = _mm256_set_m128i(col[r + 4], col[r]);  // rows r | r + 4
    transpose4_y(m.v[0], m.v[1], m.v[2], m.v[3]);
    idct_1d_low_x8(m);
    output_rows_y(m, top, bottom);
}

VEXO_AVX2_INLINE void idct_rows_full_avx2(const int16_t* block, const uint32_t* quant, __m256i& top,
                                          __m256i& bottom) {
    Y8 m;
    #pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quant + 8 * r));
        m.v[r] = _mm256_srai_epi32(_mm256_mullo_epi32(x, q), 11);
    }
    idct_1d_x8(m);     // columns
    transpose8_y(m);
    idct_1d_x8(m);     // rows; m.v[j] now holds output column j
    output_rows_y(m, top, bottom);
}

// A block whose rows 1 to 7 are zero: one row transform serves every row.
// Inline, so that it is compiled into the AVX2 callers as well.
[[gnu::always_inline]] inline uint64_t first_row_line(const int16_t* block, const uint32_t* quant) {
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

// The 64 output bytes of any block in two registers, the shortcut chosen
// from one look at the coefficients.
VEXO_AVX2_INLINE void idct_rows_avx2(const int16_t* block, const uint32_t* quant, __m256i& top,
                                     __m256i& bottom) {
    const __m256i rows01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i rows23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16));
    const __m256i rows45 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i rows67 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 48));
    const __m256i lower = _mm256_or_si256(rows45, rows67);
    const __m256i row1 = _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i below = _mm256_or_si256(_mm256_and_si256(rows01, row1), _mm256_or_si256(rows23, lower));
    if (_mm256_testz_si256(below, below)) {
        top = bottom = _mm256_set1_epi64x(int64_t(first_row_line(block, quant)));
        return;
    }
    const __m256i right = _mm256_setr_epi16(0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1);
    const __m256i outside = _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(rows01, rows23), right), lower);
    if (_mm256_testz_si256(outside, outside))
        idct_rows_low_avx2(block, quant, top, bottom);
    else
        idct_rows_full_avx2(block, quant, top, bottom);
}

// The same from the positions the reader wrote (bit k: natural position k).
VEXO_AVX2_INLINE void idct_rows_written_avx2(const int16_t* block, const uint32_t* quant, uint64_t written,
                                             __m256i& top, __m256i& bottom) {
    if ((written & ~uint64_t(0xFF)) == 0)
        top = bottom = _mm256_set1_epi64x(int64_t(first_row_line(block, quant)));
    else if ((written & ~uint64_t(0x0F0F0F0F)) == 0)
        idct_rows_low_avx2(block, quant, top, bottom);
    else
        idct_rows_full_avx2(block, quant, top, bottom);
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

VEXO_AVX2 void idct_put_avx2(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
    __m256i top, bottom;
    idct_rows_avx2(block, quant, top, bottom);
    store_rows4(top, d, pitch);
    store_rows4(bottom, d + 4 * size_t(pitch), pitch);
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

VEXO_AVX2 void idct_put_doubled_avx2(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
    __m256i top, bottom;
    idct_rows_avx2(block, quant, top, bottom);
    const size_t p4 = 4 * size_t(pitch);
    store_doubled_rows2(_mm256_castsi256_si128(top), d, pitch);
    store_doubled_rows2(_mm256_extracti128_si256(top, 1), d + p4, pitch);
    store_doubled_rows2(_mm256_castsi256_si128(bottom), d + 2 * p4, pitch);
    store_doubled_rows2(_mm256_extracti128_si256(bottom, 1), d + 3 * p4, pitch);
}

// Rows of src plus the bytes of top (rows 0-3) and bottom (rows 4-7) to d,
// one row at a time from the top, as idct_add must for overlapping blocks.
VEXO_AVX2_INLINE void add_rows4(__m256i v, uint8_t* d, const uint8_t* src, uint32_t pitch) {
    alignas(32) uint8_t add[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(add), v);
    for (uint32_t r = 0; r < 4; ++r) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + size_t(r) * pitch));
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + 8 * r));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + size_t(r) * pitch), _mm_add_epi8(s, a));
    }
}

VEXO_AVX2 void idct_write_avx2(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                               const uint8_t* src, uint32_t pitch, uint64_t written) {
    __m256i top, bottom;
    idct_rows_written_avx2(block, quant, written, top, bottom);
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
        case TRANSFORM_ADD:
            add_rows4(top, d, src, pitch);
            add_rows4(bottom, d + p4, src + p4, pitch);
            break;
        default:
            break;
    }
}

using BlockTransform = void (*)(const int16_t*, const uint32_t*, uint8_t*);
using PutTransform = void (*)(const int16_t*, const uint32_t*, uint8_t*, uint32_t);
using WriteTransform = void (*)(uint32_t, const int16_t*, const uint32_t*, uint8_t*, const uint8_t*, uint32_t,
                                uint64_t);

void idct_block_baseline(const int16_t* block, const uint32_t* quant, uint8_t* out);
void idct_put_baseline(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch);
void idct_put_doubled_baseline(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch);
void idct_write_baseline(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                         const uint8_t* src, uint32_t pitch, uint64_t written);

// Start on the baseline paths (valid even before start-up code has run) and
// move to AVX2 at start-up where the processor has it.
BlockTransform g_block = idct_block_baseline;
PutTransform g_put = idct_put_baseline;
PutTransform g_put_doubled = idct_put_doubled_baseline;
WriteTransform g_write = idct_write_baseline;

struct PickTransform {
    PickTransform() {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            g_block = idct_block_avx2;
            g_put = idct_put_avx2;
            g_put_doubled = idct_put_doubled_avx2;
            g_write = idct_write_avx2;
        }
    }
} g_pick_transform;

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

void idct_put_baseline(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
    alignas(16) uint8_t out[64];
    idct_block_baseline(block, quant, out);
    for (int r = 0; r < 8; ++r) std::memcpy(d + r * pitch, out + 8 * r, 8);
}

void idct_put_doubled_baseline(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
    alignas(16) uint8_t out[64];
    idct_block_baseline(block, quant, out);
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + 8 * r));
        const __m128i w = _mm_unpacklo_epi8(v, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * r) * pitch), w);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + (2 * r + 1) * pitch), w);
    }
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

inline void add_rows(const uint8_t* add, uint8_t* d, const uint8_t* src, uint32_t pitch) {
    for (int r = 0; r < 8; ++r) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + r * pitch));
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + 8 * r));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + r * pitch), _mm_add_epi8(s, a));
    }
}

}  // namespace

void idct_block_reference(const int16_t* block, const uint32_t* quant, uint8_t* out) {
    int32_t t[64];
    for (int k = 0; k < 64; ++k) t[k] = dequant(block[k], quant[k]);
    for (int c = 0; c < 8; ++c) idct_1d(t + c, 8);
    for (int r = 0; r < 8; ++r) idct_1d(t + 8 * r, 1);
    for (int k = 0; k < 64; ++k) out[k] = output_byte(t[k]);
}

void idct_block(const int16_t* block, const uint32_t* quant, uint8_t* out) { g_block(block, quant, out); }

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
    g_put(block, quant, d, pitch);
}

void idct_put_doubled(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch) {
    g_put_doubled(block, quant, d, pitch);
}

namespace {

// The baseline outputs take their own look at the coefficients.
void idct_write_baseline(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                         const uint8_t* src, uint32_t pitch, uint64_t) {
    switch (kind) {
        case TRANSFORM_PUT: idct_put_baseline(block, quant, d, pitch); break;
        case TRANSFORM_PUT_DOUBLED: idct_put_doubled_baseline(block, quant, d, pitch); break;
        case TRANSFORM_ADD: idct_add(block, quant, d, src, pitch); break;
        default: break;
    }
}

}  // namespace

void idct_write(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d, const uint8_t* src,
                uint32_t pitch, uint64_t written) {
    g_write(kind, block, quant, d, src, pitch, written);
}

void idct_add(const int16_t* block, const uint32_t* quant, uint8_t* d, const uint8_t* src,
              uint32_t pitch) {
    alignas(16) uint8_t out[64];
    idct_block(block, quant, out);
    add_rows(out, d, src, pitch);
}

void residue_add(const int8_t* residue, uint8_t* d, const uint8_t* src, uint32_t pitch) {
    alignas(16) uint8_t natural[64];
    for (int k = 0; k < 64; ++k) natural[k] = static_cast<uint8_t>(residue[kNaturalToScan.at[k]]);
    add_rows(natural, d, src, pitch);
}

}  // namespace vexo
