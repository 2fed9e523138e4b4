// Pixel stores shared by the block handlers: fills, two-colour rows and the
// 2×2 doubling, as word stores.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace vexo {

inline void store8(uint8_t* d, uint64_t v) { std::memcpy(d, &v, 8); }

inline uint64_t splat8(uint32_t v) { return 0x0101010101010101ull * (v & 0xFFu); }

inline void fill_block(uint8_t* d, uint32_t pitch, uint32_t v, uint32_t size) {
  uint64_t w = splat8(v);
#pragma GCC unroll 16
  for (uint32_t row = 0; row < size; ++row)
    for (uint32_t col = 0; col < size; col += 8) store8(d + size_t(row) * pitch + col, w);
}

// Byte masks of a pattern nibble: bit c set -> byte c is 0xFF.
struct NibbleMasks {
  uint32_t single[16];   // 4 pixels
  uint64_t doubled[16];  // 8 pixels, each bit covering two
};

inline constexpr NibbleMasks make_nibble_masks() {
  NibbleMasks m{};
  for (uint32_t n = 0; n < 16; ++n)
    for (uint32_t c = 0; c < 4; ++c)
      if (n & (1u << c)) {
        m.single[n] |= 0xFFu << (8 * c);
        m.doubled[n] |= 0xFFFFull << (16 * c);
      }
  return m;
}

inline constexpr NibbleMasks NIBBLE_MASKS = make_nibble_masks();

// One row of a two-colour block: c1 where the pattern bit is set, else c0.
inline uint64_t two_colour_row(uint32_t bits, uint64_t c0, uint64_t c1) {
  uint64_t m = uint64_t(NIBBLE_MASKS.single[bits & 15]) |
               (uint64_t(NIBBLE_MASKS.single[(bits >> 4) & 15]) << 32);
  return c0 ^ ((c0 ^ c1) & m);
}

// Writes 8 pixels as 16, each twice, to two rows (a 2×2 square per pixel).
inline void store_doubled_row(uint8_t* d, uint32_t pitch, const uint8_t* src8) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src8));
  v = _mm_unpacklo_epi8(v, v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + pitch), v);
}

// Writes an 8×8 block doubled into the 16×16 area at d.
inline void store_doubled_block(uint8_t* d, uint32_t pitch, const uint8_t* src,
                                uint32_t src_pitch) {
  for (uint32_t row = 0; row < 8; ++row)
    store_doubled_row(d + size_t(2 * row) * pitch, pitch, src + size_t(row) * src_pitch);
}

}  // namespace vexo
