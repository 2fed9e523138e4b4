// Code trees: a fixed prefix code plus a symbol map, read from the stream at
// the start of every plane.
#pragma once

#include <cstdint>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/prefix_codes.h"

namespace vexo {

struct CodeTree {
  uint8_t table;        // fixed prefix code, 0 to 15
  uint8_t longest;      // its longest code length
  uint8_t symbols[16];  // decoded symbol index i yields symbols[i]
  // lookup[b] for the next 7 bits b: code length << 4 | symbols[index].
  // Built from table and symbols by code_tree_finish.
  uint8_t lookup[1u << PREFIX_PEEK_BITS];
};

// Builds lookup from table and symbols (read_code_tree does this itself).
void code_tree_finish(CodeTree& tree);

// Reads one tree description: 4 bits table; for table 0 the identity map,
// otherwise an explicit list or a merge shuffle of 0..15.
void read_code_tree(BitReader& r, CodeTree& tree);

// Decodes one symbol of tree and returns its mapped value (0 to 15).
inline uint32_t read_symbol(BitReader& r, const CodeTree& tree) {
  if (r.bits < PREFIX_PEEK_BITS) bit_reader_load(r);
  uint32_t e = tree.lookup[uint32_t(r.cache) & ((1u << PREFIX_PEEK_BITS) - 1)];
  skip_bits(r, e >> 4);
  return e & 15u;
}

}  // namespace vexo
