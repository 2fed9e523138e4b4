// The audio bit reader: little-endian 32-bit words, least significant bit
// first. A word is loaded only when the bits buffered do not cover a read, and
// a load at or beyond the end fails. The block's consumption is the distance to
// the next word, so it always covers whole words.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {

struct AudioBitReader {
  uint64_t bits;        // buffered bits, next bit lowest
  uint32_t count;       // number of buffered bits
  const uint8_t* next;  // next word to load
  const uint8_t* end;   // loads at or beyond this fail
};

inline void audio_bits_start(AudioBitReader& r, const uint8_t* input, const uint8_t* end) {
  r.bits = 0;
  r.count = 0;
  r.next = input;
  r.end = end;
}

// Loads one more word; false when there is none.
inline bool audio_bits_load(AudioBitReader& r) {
  if (r.next >= r.end) return false;
  uint32_t word;
  std::memcpy(&word, r.next, 4);
  r.bits |= static_cast<uint64_t>(word) << r.count;
  r.count += 32;
  r.next += 4;
  return true;
}

// Reads k bits (1 <= k <= 29) into v; false when the data ends first.
inline bool audio_bits_read(AudioBitReader& r, uint32_t k, uint32_t& v) {
  if (r.count < k && !audio_bits_load(r)) return false;
  v = static_cast<uint32_t>(r.bits) & ((1u << k) - 1);
  r.bits >>= k;
  r.count -= k;
  return true;
}

}  // namespace vexo
