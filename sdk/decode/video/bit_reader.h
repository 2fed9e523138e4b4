// Bit reader of one plane's stream: consecutive little-endian 32-bit words,
// least significant bit first. Hot path: everything here is inline.
//
// The reader loads a word only when the bits it holds are not enough, exactly
// like a reader with a single 32-bit buffer, but keeps up to 63 bits in a
// 64-bit cache so that a value spanning two words is one shift and one OR.
// A symbol peek may load a word whose bits are not consumed yet; stream_pos()
// gives the position the single-buffer reader would have (the address after
// the last word it needed), which is what the data_limit tests and the
// plane's end address are defined on.
//
// Memory safety: the reader never touches a byte at or beyond `end` (the end of
// the frame's video data). Bytes there read as zero, so a word that straddles
// `end` is zero-padded and a word beyond it is all zero bits.
//
// Usage in loops: copy the reader into a local, read through the local, write
// it back at the end; the compiler then keeps the fields in registers.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {

struct BitReader {
  uint64_t cache;   // unread bits; the next bit is bit 0; bits above `bits` are 0
  uint32_t bits;    // valid bits in cache, 0 to 63
  uintptr_t pos;    // address of the next word to load
  uintptr_t end;    // first byte that reads as zero
  uintptr_t limit;  // data_limit: end + 4 (tests only, never dereferenced)
};

// Starts a reader at start; bytes at or after end read as zero.
inline void bit_reader_init(BitReader& r, const uint8_t* start, const uint8_t* end) {
  r.cache = 0;
  r.bits = 0;
  r.pos = reinterpret_cast<uintptr_t>(start);
  r.end = reinterpret_cast<uintptr_t>(end);
  r.limit = r.end + 4;
}

// The word at `at`, with bytes at or beyond end read as zero.
inline uint32_t bit_reader_word(const BitReader& r, uintptr_t at) {
  if (at + 4 <= r.end) [[likely]] {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const void*>(at), 4);
    return w;  // little-endian host
  }
  uint32_t w = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (at + i < r.end) {
      w |= uint32_t(*reinterpret_cast<const uint8_t*>(at + i)) << (8 * i);
    }
  }
  return w;
}

// Appends the next word to the cache. Requires bits < 32.
inline void bit_reader_load(BitReader& r) {
  r.cache |= uint64_t(bit_reader_word(r, r.pos)) << r.bits;
  r.pos += 4;
  r.bits += 32;
}

// The next n bits (1 <= n <= 31), first bit read = bit 0 of the result.
inline uint32_t read_bits(BitReader& r, uint32_t n) {
  if (r.bits < n) bit_reader_load(r);
  uint32_t v = uint32_t(r.cache) & ((1u << n) - 1);
  r.cache >>= n;
  r.bits -= n;
  return v;
}

inline uint32_t read_bit(BitReader& r) {
  if (r.bits == 0) bit_reader_load(r);
  uint32_t v = uint32_t(r.cache) & 1u;
  r.cache >>= 1;
  r.bits -= 1;
  return v;
}

// The next n bits (n <= 31) without consuming them.
inline uint32_t peek_bits(BitReader& r, uint32_t n) {
  if (r.bits < n) bit_reader_load(r);
  return uint32_t(r.cache) & ((1u << n) - 1);
}

// Consumes n bits already held (after peek_bits with at least n).
inline void skip_bits(BitReader& r, uint32_t n) {
  r.cache >>= n;
  r.bits -= n;
}

// The single-buffer reader's word pointer: address after the last word it
// needed. This is where the next plane starts for revisions before 'i'.
inline uintptr_t stream_pos(const BitReader& r) { return r.pos - uintptr_t((r.bits >> 5) << 2); }

// The single-buffer reader's count of held bits (0 to 31).
inline uint32_t stream_bits_left(const BitReader& r) { return r.bits & 31u; }

// True when decoding a code of up to `longest` bits would need a word at or
// beyond data_limit: the guarded refill reads then stop.
inline bool out_of_data(const BitReader& r, uint32_t longest) {
  if (r.pos < r.limit) [[likely]]
    return false;
  return stream_bits_left(r) < longest && stream_pos(r) >= r.limit;
}

// A copy of the reader that a loop keeps in registers (the loop's stores
// could otherwise alias the fields); written back when it goes out of scope.
struct LocalReader {
  BitReader& home;
  BitReader r;
  explicit LocalReader(BitReader& h) : home(h), r(h) {}
  ~LocalReader() { home = r; }
};

// True when the reader's word pointer is at or beyond data_limit.
inline bool past_limit(const BitReader& r) { return stream_pos(r) >= r.limit; }

}  // namespace vexo
