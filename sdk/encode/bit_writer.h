// Bit writer: the exact inverse of the video bit reader. Bits go out least
// significant first into consecutive little-endian 32-bit words, so a value
// written with put_bits(w, v, n) is read back by read_bits(r, n).
//
// Besides plain bits it writes prefix codes of the 16 fixed tables, symbols
// through a code tree (the tree's symbol map inverted), and tree descriptions
// in each of their three forms. The bundle batches built on this are in
// tests/support/plane_stream_writer.h.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/video/code_tree.h"

namespace vexo {

struct BitWriter {
  std::vector<uint8_t> bytes;  // whole words written so far
  uint64_t acc = 0;            // pending bits, first bit = bit 0
  uint32_t acc_bits = 0;       // number of pending bits (0 to 31 between calls)
  uint64_t total_bits = 0;     // bits written since the start
};

void bit_writer_init(BitWriter& w);

// Writes the low n bits of value (0 <= n <= 32), bit 0 first.
inline void put_bits(BitWriter& w, uint32_t value, uint32_t n) {
  if (n == 0) return;
  const uint64_t v = n == 32 ? uint64_t(value) : uint64_t(value & ((1u << n) - 1));
  w.acc |= v << w.acc_bits;
  w.acc_bits += n;
  w.total_bits += n;
  if (w.acc_bits >= 32) {
    const uint32_t word = uint32_t(w.acc);
    const uint8_t le[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                           uint8_t(word >> 24)};
    w.bytes.insert(w.bytes.end(), le, le + 4);
    w.acc >>= 32;
    w.acc_bits -= 32;
  }
}
inline void put_bit(BitWriter& w, uint32_t bit) { put_bits(w, bit & 1u, 1); }

// Appends every bit of src (which is left unchanged).
void put_writer(BitWriter& w, const BitWriter& src);

// Pads with zero bits to the next 32-bit word (a plane ends on a word).
void bit_writer_align(BitWriter& w);

// The stream so far, padded to whole words with zero bits (w is unchanged).
std::vector<uint8_t> bit_writer_finish(const BitWriter& w);
// Appends that padded stream to out.
void bit_writer_flush_to(const BitWriter& w, std::vector<uint8_t>& out);
// Bytes the padded stream occupies (whole 32-bit words).
inline uint32_t bit_writer_bytes(const BitWriter& w) {
  return static_cast<uint32_t>(((w.total_bits + 31) / 32) * 4);
}

// Writes the code of symbol index `index` of fixed table `table`.
void put_prefix_code(BitWriter& w, uint32_t table, uint32_t index);

// Writes value (0 to 15) through tree: the code of the first symbol index whose
// map entry is value. Returns false (nothing written) when the map lacks it.
bool put_symbol(BitWriter& w, const CodeTree& tree, uint32_t value);

// Bits put_symbol would write for value, or 0 when the map lacks it.
uint32_t symbol_cost(const CodeTree& tree, uint32_t value);

// Tree descriptions. Each fills `tree` (table, map, lookup) with what a reader
// will get and writes the matching description.
//  - table 0: the plain 4-bit code with the identity map (4 bits).
void put_tree_identity(BitWriter& w, CodeTree& tree);
//  - explicit list: count (1 to 8) values, the rest of the map ascending.
void put_tree_explicit(BitWriter& w, CodeTree& tree, uint32_t table, const uint8_t* values,
                       uint32_t count);
//  - merge shuffle of depth 0 to 3 that produces map; returns false (nothing
//    written) when the map cannot be made at that depth.
bool put_tree_merge(BitWriter& w, CodeTree& tree, uint32_t table, uint32_t depth,
                    const uint8_t* map);

// Writes the shortest description of (table, map); map must be a permutation
// of 0..15 (identity when table is 0). Returns false when it is not.
bool put_code_tree(BitWriter& w, CodeTree& tree, uint32_t table, const uint8_t* map);

}  // namespace vexo
