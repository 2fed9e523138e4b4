// The audio bit reader: little-endian 32-bit words, least significant bit
// first; words at or beyond the end cannot be loaded.
//
// Words are loaded ahead of need while any are left, which reads no byte a
// word-at-a-time reader would not: a read fails exactly when the bits it
// needs lie past the last loadable word. The words a block uses are the ones
// its bits touch, so buffered whole words are not counted as consumed.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {

struct AudioBitReader {
  uint64_t bits;         // buffered bits, next bit lowest
  uint32_t count;        // number of buffered bits
  const uint8_t* start;  // the block's first word
  const uint8_t* next;   // next word to load
  const uint8_t* end;    // loads at or beyond this fail
};

inline void audio_bits_start(AudioBitReader& r, const uint8_t* input, const uint8_t* end) {
  r.bits = 0;
  r.count = 0;
  r.start = input;
  r.next = input;
  r.end = end;
}

// Tops the buffer up to more than 32 bits while words are left.
inline void audio_bits_refill(AudioBitReader& r) {
  if (r.count <= 32 && r.next < r.end) {
    uint32_t word;
    std::memcpy(&word, r.next, 4);
    r.bits |= static_cast<uint64_t>(word) << r.count;
    r.count += 32;
    r.next += 4;
  }
}

inline void audio_bits_skip(AudioBitReader& r, uint32_t k) {
  r.bits >>= k;
  r.count -= k;
}

// Reads k bits (1 <= k <= 29) into v; false when the data ends first.
inline bool audio_bits_read(AudioBitReader& r, uint32_t k, uint32_t& v) {
  audio_bits_refill(r);
  if (r.count < k) return false;
  v = static_cast<uint32_t>(r.bits) & ((1u << k) - 1);
  audio_bits_skip(r, k);
  return true;
}

// Bytes of input the bits read so far touch, in whole words.
inline uint32_t audio_bits_consumed(const AudioBitReader& r) {
  return static_cast<uint32_t>(r.next - r.start) - 4 * (r.count / 32);
}

}  // namespace vexo
