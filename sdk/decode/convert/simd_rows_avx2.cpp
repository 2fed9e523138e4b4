// AVX2 rows of the SIMD family: 32 pixels per step. Lane-wise operations
// match the SSE2 rows lane for lane; the stores put the two halves in order.
#include <immintrin.h>

#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/convert/simd_rows.h"

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

// Everything below is compiled for AVX2 and only called when the processor
// reports it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

struct V256 {
  using R = __m256i;
  static constexpr uint32_t kPixels = 32;
  static R zero() { return _mm256_setzero_si256(); }
  static R set16(int32_t v) { return _mm256_set1_epi16(int16_t(v)); }
  static R set32(int32_t v) { return _mm256_set1_epi32(v); }
  static R load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // 16 bytes widened: samples 0-7 in the low lane, 8-15 in the high lane.
  static R load_half_widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static R load_cbcr(const uint8_t* cb, const uint8_t* cr) {
    R b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb)));
    R r = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr)));
    return _mm256_or_si256(b, _mm256_slli_epi16(r, 8));
  }
  static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R adds16(R a, R b) { return _mm256_adds_epi16(a, b); }
  static R subs_u16(R a, R b) { return _mm256_subs_epu16(a, b); }
  static R mulhi(R a, R b) { return _mm256_mulhi_epi16(a, b); }
  static R slli16(int n, R a) { return _mm256_slli_epi16(a, n); }
  static R srai16(int n, R a) { return _mm256_srai_epi16(a, n); }
  static R srl16(R a, __m128i n) { return _mm256_srl_epi16(a, n); }
  static R sll16(R a, __m128i n) { return _mm256_sll_epi16(a, n); }
  static R or_(R a, R b) { return _mm256_or_si256(a, b); }
  static R unpacklo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
  static R unpackhi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
  static R unpacklo16(R a, R b) { return _mm256_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm256_unpackhi_epi16(a, b); }
  static R packus16(R a, R b) { return _mm256_packus_epi16(a, b); }
  static void st(uint8_t* d, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }
  // p0..p3 hold pixels 0-3|16-19, 4-7|20-23, 8-11|24-27, 12-15|28-31: each
  // 128-bit half goes to its place (no cross-lane shuffles).
  static void st_halves(uint8_t* d, R v, uint32_t high_offset) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + high_offset), _mm256_extracti128_si256(v, 1));
  }
  static void store4(uint8_t* d, R p0, R p1, R p2, R p3) {
    st_halves(d, p0, 64);
    st_halves(d + 16, p1, 64);
    st_halves(d + 32, p2, 64);
    st_halves(d + 48, p3, 64);
  }
  // lo holds pixels 0-7|16-23, hi 8-15|24-31. Four 128-bit stores leave the
  // shuffle port to the unpacks.
  static void store2(uint8_t* d, R lo, R hi) {
    st_halves(d, lo, 32);
    st_halves(d + 16, hi, 32);
  }
  // The same pixels joined across lanes first: two full stores, for rows
  // whose output, not their arithmetic, is the bottleneck.
  static void store2_joined(uint8_t* d, R lo, R hi) {
    st(d, _mm256_permute2x128_si256(lo, hi, 0x20));
    st(d + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  static void store1(uint8_t* d, R v) { st(d, v); }
};

}  // namespace

#include "sdk/decode/convert/simd_v128.h"
#include "sdk/decode/convert/simd_kernels.h"

namespace {

// Packed YUV in 256 bits: luma qwords in the order 0, 2 | 1, 3 and chroma
// dwords 0, 2 | 1, 3 make the in-lane interleaves come out in pixel order,
// so only the luma permute crosses the lanes.
template <bool kUyvy>
struct PackedRow<V256, kUyvy> {
  static constexpr uint32_t kOutBytes = 2;
  static inline void step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t*,
                          uint8_t* d, const NoConsts&) {
    const __m256i pick =
        _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, 7, 12,
                         13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i yq = _mm256_permute4x64_epi64(V256::load(y), 0xD8);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))), pick);
    const __m256i r = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))), pick);
    const __m256i z = _mm256_unpacklo_epi8(b, r);
    if (kUyvy) {
      V256::st(d, _mm256_unpacklo_epi8(z, yq));
      V256::st(d + 32, _mm256_unpackhi_epi8(z, yq));
    } else {
      V256::st(d, _mm256_unpacklo_epi8(yq, z));
      V256::st(d + 32, _mm256_unpackhi_epi8(yq, z));
    }
  }
};

}  // namespace

namespace {

// Staged 32-bit pixels to 24-bit: 16 pixels make three full stores; the
// rest byte by byte, so nothing beyond the run is written.
uint8_t* pack24_avx2(RowContext*, uint8_t* dest, const uint8_t* s, const uint8_t* end) {
  const __m128i m = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (; end - s >= 64; s += 64, dest += 48) {
    const __m128i a = _mm_shuffle_epi8(V128::load(s), m);
    const __m128i b = _mm_shuffle_epi8(V128::load(s + 16), m);
    const __m128i c = _mm_shuffle_epi8(V128::load(s + 32), m);
    const __m128i d = _mm_shuffle_epi8(V128::load(s + 48), m);
    V128::st(dest, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    V128::st(dest + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    V128::st(dest + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  for (; s < end; s += 4, dest += 3) {
    dest[0] = s[0];
    dest[1] = s[1];
    dest[2] = s[2];
  }
  return dest;
}

// Width doubling of 4- and 2-byte pixels: each unit interleaved with itself.
template <uint32_t kBytes>
uint8_t* double_avx2(RowContext*, uint8_t* dest, const uint8_t* s, const uint8_t* end) {
  for (; end - s >= 32; s += 32, dest += 64) {
    const __m256i v = _mm256_permute4x64_epi64(V256::load(s), 0xD8);
    const __m256i lo = kBytes == 4 ? _mm256_unpacklo_epi32(v, v) : _mm256_unpacklo_epi16(v, v);
    const __m256i hi = kBytes == 4 ? _mm256_unpackhi_epi32(v, v) : _mm256_unpackhi_epi16(v, v);
    V256::st(dest, lo);
    V256::st(dest + 32, hi);
  }
  for (; s < end; s += kBytes, dest += 2 * kBytes) {
    __builtin_memcpy(dest, s, kBytes);
    __builtin_memcpy(dest + kBytes, s, kBytes);
  }
  return dest;
}

}  // namespace

namespace vexo {
const SimdRows kSimdRowsAvx2 =
    make_rows<V256, V128>("avx2", pack24_avx2, double_avx2<4>, double_avx2<2>);
}  // namespace vexo

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
