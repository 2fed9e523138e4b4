// Scalar forms of the fixed-point colour arithmetic. The SIMD family's
// 16-bit lane arithmetic is the reference; these produce the same values one
// pixel at a time.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

constexpr int32_t kLumaFactor = 19081;
constexpr int32_t kChromaFactor = 26640;
constexpr int32_t kBias = 28672;
constexpr int32_t kOffsetRed = 25040;
constexpr int32_t kOffsetGreen = 30887;
constexpr int32_t kOffsetBlue = 24205;

// Signed 16 x 16 multiplies keeping the high half; all inputs are positive.
inline int32_t luma_term(uint32_t y) { return int32_t((y * 64u * uint32_t(kLumaFactor)) >> 16); }
inline int32_t cb_term(uint32_t cb) { return int32_t((cb * 16u * uint32_t(kChromaFactor)) >> 16); }
inline int32_t cr_term(uint32_t cr) { return int32_t((cr * 32u * uint32_t(kChromaFactor)) >> 16); }

// Saturating add to 32767, unsigned saturating subtract of the bias, then
// keep the top `bits` of the 12-bit result.
inline uint32_t channel_value(int32_t s, int32_t k, int32_t d, uint32_t bits) {
  int32_t t = s + k + d;
  if (t > 32767) t = 32767;
  t -= kBias;
  if (t < 0) t = 0;
  return uint32_t(t) >> (12u - bits);
}

// The three channel sums of one pixel: red, green, blue.
struct ChannelSums {
  int32_t red, green, blue;
};

inline ChannelSums channel_sums(uint32_t y, uint32_t cb, uint32_t cr) {
  int32_t yy = luma_term(y), u = cb_term(cb), v = cr_term(cr);
  return {2 * v + yy, yy - u - v, 5 * u + yy};
}

// Dither offset of 12-bit units for a channel of `bits` bits at row phase
// (0 even, 1 odd) and column parity: quarter steps of the pattern 0 2 / 1 3.
inline int16_t simd_dither(uint32_t bits, uint32_t phase, uint32_t parity) {
  static constexpr uint32_t kQuarters[2][2] = {{0, 2}, {1, 3}};
  uint32_t l = 1u << (12u - bits);
  return int16_t((l * kQuarters[phase][parity]) / 4u);
}

// Same pattern, for a step of 2^m in an 8-bit index (table-driven family).
inline int16_t table_dither(uint32_t m, uint32_t phase, uint32_t parity) {
  static constexpr uint32_t kQuarters[2][2] = {{0, 2}, {1, 3}};
  return int16_t(((1u << m) * kQuarters[phase][parity]) >> 2);
}

// One pixel through the reference arithmetic: the packed value for layout l
// with dither offsets d[channel][parity] (null = none) at column parity p.
inline uint32_t reference_pixel(const ChannelLayout& l, const int16_t (*d)[2], uint32_t p,
                                uint32_t y, uint32_t cb, uint32_t cr) {
  ChannelSums s = channel_sums(y, cb, cr);
  uint32_t r = channel_value(s.red, kOffsetRed, d ? d[CH_RED][p] : 0, 8u - l.drop[CH_RED]);
  uint32_t g = channel_value(s.green, kOffsetGreen, d ? d[CH_GREEN][p] : 0, 8u - l.drop[CH_GREEN]);
  uint32_t b = channel_value(s.blue, kOffsetBlue, d ? d[CH_BLUE][p] : 0, 8u - l.drop[CH_BLUE]);
  return (r << l.shift[CH_RED]) | (g << l.shift[CH_GREEN]) | (b << l.shift[CH_BLUE]);
}

inline uint32_t alpha_bits(const ChannelLayout& l, uint32_t a) {
  return (a >> l.drop[CH_ALPHA]) << l.shift[CH_ALPHA];
}

// Pixels the SIMD family converts of a run of n at column x: short runs stop
// at an even column; long ones run to a multiple of 8, then whole groups of 8.
inline uint32_t simd_run_count(uint32_t x, uint32_t n) {
  if (n < 8) return paired_count(x, n);
  uint32_t head = (0u - x) & 7u;
  return head + ((n - head) & ~7u);
}

}  // namespace vexo
