// A faster view of the plane's bit reader for loops that read many fields:
// a byte pointer and a 64-bit buffer refilled to at least 56 bits without a
// branch. The plane reader's cache becomes the buffer as it is and the
// buffered bits become its cache again on the way back, so neither
// direction loads anything.
//
// The loads run up to 8 bytes past p, so a loop works on the data itself only
// while it stays far enough from the data's end; otherwise it reads a
// zero-padded copy (enter with another base) or goes back to the plane reader.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"

namespace vexo {

// The position of buffer bit 0 in the stream is p * 8 - n. Bits above n are
// either the stream's next bits or zero, so OR-ing the next load over them
// is exact.
struct FastBits {
  const uint8_t* p;  // byte whose bit 0 follows the n buffered bits
  uint64_t buf;
  uint32_t n;
};

[[gnu::always_inline]] inline void refill(FastBits& s) {
  uint64_t w;
  std::memcpy(&w, s.p, 8);  // little-endian host
  s.buf |= w << s.n;
  s.p += (63 - s.n) >> 3;
  s.n |= 56;
}

[[gnu::always_inline]] inline void consume(FastBits& s, uint32_t k) {
  s.buf >>= k;
  s.n -= k;
}

// The plane reader's next bits, read from base: the bytes at r.pos or a copy
// of them.
[[gnu::always_inline]] inline FastBits fast_bits_enter(const BitReader& r, const uint8_t* base) {
  return FastBits{base, r.cache, r.bits};
}

// Back to the plane reader at the same next bit, held the way its word loads
// would hold it: the words it loaded before, or as many more as reach the
// next bit. base is the one given on entry; refills once, so that the
// buffer holds more bits than the reader will.
[[gnu::always_inline]] inline void fast_bits_leave(BitReader& r, FastBits& s, const uint8_t* base) {
  refill(s);
  // Bits read past the words loaded before (none when the next bit is
  // still among them): whole words more, without a branch, since either
  // case is common.
  const int64_t beyond = int64_t(s.p - base) * 8 - int64_t(s.n);
  const uint64_t positive = uint64_t(beyond) & ~uint64_t(beyond >> 63);
  const uint64_t words = (positive + 31) / 32;
  r.pos += uintptr_t(words * 4);
  const uint32_t held = uint32_t(int64_t(words * 32) - beyond);
  r.cache = s.buf & ((uint64_t(1) << held) - 1);  // held <= 63
  r.bits = held;
}

}  // namespace vexo
