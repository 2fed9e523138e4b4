// The 128-bit vector trait (SSE2 instructions), shared by the SSE2 rows and,
// for the last 16 pixels of a run, by the AVX2 rows.
//
// Include only from the per-instruction-set files, after every other header
// (and after the target pragma): it has internal linkage so that each file
// keeps its own instantiation.
#pragma once

#include <emmintrin.h>

namespace {

struct V128 {
  using R = __m128i;
  static constexpr uint32_t kPixels = 16;
  static R zero() { return _mm_setzero_si128(); }
  static R set16(int32_t v) { return _mm_set1_epi16(int16_t(v)); }
  static R set32(int32_t v) { return _mm_set1_epi32(v); }
  static R load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // kPixels / 2 bytes widened to 16-bit lanes.
  static R load_half_widen(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero());
  }
  // kPixels / 2 Cb and Cr bytes interleaved: Cb0 Cr0 Cb1 Cr1 ...
  static R load_cbcr(const uint8_t* cb, const uint8_t* cr) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)));
  }
  static R add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R adds16(R a, R b) { return _mm_adds_epi16(a, b); }
  static R subs_u16(R a, R b) { return _mm_subs_epu16(a, b); }
  static R mulhi(R a, R b) { return _mm_mulhi_epi16(a, b); }
  static R slli16(int n, R a) { return _mm_slli_epi16(a, n); }
  static R srai16(int n, R a) { return _mm_srai_epi16(a, n); }
  static R srl16(R a, __m128i n) { return _mm_srl_epi16(a, n); }
  static R sll16(R a, __m128i n) { return _mm_sll_epi16(a, n); }
  static R or_(R a, R b) { return _mm_or_si128(a, b); }
  static R unpacklo8(R a, R b) { return _mm_unpacklo_epi8(a, b); }
  static R unpackhi8(R a, R b) { return _mm_unpackhi_epi8(a, b); }
  static R unpacklo16(R a, R b) { return _mm_unpacklo_epi16(a, b); }
  static R unpackhi16(R a, R b) { return _mm_unpackhi_epi16(a, b); }
  static R packus16(R a, R b) { return _mm_packus_epi16(a, b); }
  static void st(uint8_t* d, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }
  // Four registers of 4-byte pixels, in pixel order.
  static void store4(uint8_t* d, R p0, R p1, R p2, R p3) {
    st(d, p0);
    st(d + 16, p1);
    st(d + 32, p2);
    st(d + 48, p3);
  }
  static void store2(uint8_t* d, R lo, R hi) {
    st(d, lo);
    st(d + 16, hi);
  }
  static void store2_joined(uint8_t* d, R lo, R hi) { store2(d, lo, hi); }
  static void store1(uint8_t* d, R v) { st(d, v); }
};

}  // namespace
