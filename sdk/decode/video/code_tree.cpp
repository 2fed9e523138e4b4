#include "sdk/decode/video/code_tree.h"

namespace vexo {

void code_tree_finish(CodeTree& tree) {
  const uint8_t* lut = PREFIX_TABLES.lookup[tree.table & 15];
  tree.longest = PREFIX_TABLES.longest[tree.table & 15];
  for (uint32_t b = 0; b < (1u << PREFIX_PEEK_BITS); ++b) {
    uint32_t e = lut[b];
    tree.lookup[b] = uint8_t((e & 0xF0u) | (tree.symbols[e & 15u] & 15u));
  }
}

// Explicit list: k + 1 values, then the values not read, ascending, until the
// map is full (a value read twice leaves one fewer slot for the rest).
static void read_explicit_list(BitReader& r, uint8_t* symbols) {
  uint32_t count = read_bits(r, 3) + 1;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = read_bits(r, 4);
    symbols[i] = uint8_t(v);
    seen |= 1u << v;
  }
  uint32_t n = count;
  for (uint32_t v = 0; v < 16 && n < 16; ++v)
    if (!(seen & (1u << v))) symbols[n++] = uint8_t(v);
}

// Merge shuffle: levels 0..depth merge neighbouring groups of 1, 2, 4, 8
// entries, one bit per choice while both groups still have entries.
static void read_merge_shuffle(BitReader& r, uint8_t* symbols) {
  uint32_t depth = read_bits(r, 2);
  uint8_t list[16], merged[16];
  for (uint32_t i = 0; i < 16; ++i) list[i] = uint8_t(i);
  for (uint32_t g = 0; g <= depth; ++g) {
    uint32_t s = 1u << g;
    for (uint32_t p = 0; p < 16; p += 2 * s) {
      uint32_t a = p, a_end = p + s, b = p + s, b_end = p + 2 * s, o = p;
      while (a < a_end && b < b_end) merged[o++] = read_bit(r) ? list[b++] : list[a++];
      while (a < a_end) merged[o++] = list[a++];
      while (b < b_end) merged[o++] = list[b++];
    }
    for (uint32_t i = 0; i < 16; ++i) list[i] = merged[i];
  }
  for (uint32_t i = 0; i < 16; ++i) symbols[i] = list[i];
}

void read_code_tree(BitReader& r, CodeTree& tree) {
  tree.table = uint8_t(read_bits(r, 4));
  if (tree.table == 0) {
    for (uint32_t i = 0; i < 16; ++i) tree.symbols[i] = uint8_t(i);
  } else if (read_bit(r)) {
    read_explicit_list(r, tree.symbols);
  } else {
    read_merge_shuffle(r, tree.symbols);
  }
  code_tree_finish(tree);
}

}  // namespace vexo
