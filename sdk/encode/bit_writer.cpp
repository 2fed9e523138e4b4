/*
 * Appends prefix-coded symbols and the descriptions of their code trees to a bit stream. Each tree
 * writer both emits a description and fills the CodeTree with the order it describes, so it has to
 * run before put_symbol or symbol_cost use that tree. For a non-zero table, put_code_tree picks
 * the cheaper of the explicit and merge forms, and merge_choices supplies the bits of the latter.
 */
#include "sdk/encode/bit_writer.h"

#include <algorithm>

namespace vexo {

void bit_writer_init(BitWriter& w) {
  w.bytes.clear();
  w.acc = 0;
  w.acc_bits = 0;
  w.total_bits = 0;
}

void put_writer(BitWriter& w, const BitWriter& src) {
  for (uint8_t b : src.bytes) put_bits(w, b, 8);
  if (src.acc_bits) put_bits(w, uint32_t(src.acc), src.acc_bits);
}

void bit_writer_align(BitWriter& w) {
  if (w.acc_bits) put_bits(w, 0, 32 - w.acc_bits);
}

void bit_writer_flush_to(const BitWriter& w, std::vector<uint8_t>& out) {
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  if (w.acc_bits) {
    const uint32_t word = uint32_t(w.acc);
    const uint8_t le[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                           uint8_t(word >> 24)};
    out.insert(out.end(), le, le + 4);
  }
}

std::vector<uint8_t> bit_writer_finish(const BitWriter& w) {
  // Padding goes into a copy, so w can still take more bits afterwards.
  BitWriter copy = w;
  bit_writer_align(copy);
  return copy.bytes;
}

void put_prefix_code(BitWriter& w, uint32_t table, uint32_t index) {
  const PrefixCode& c = PREFIX_TABLES.codes[table & 15][index & 15];
  put_bits(w, c.bits, c.length);
}

static int32_t symbol_index(const CodeTree& tree, uint32_t value) {
  for (uint32_t i = 0; i < 16; ++i)
    if (tree.symbols[i] == value) return int32_t(i);
  return -1;
}

bool put_symbol(BitWriter& w, const CodeTree& tree, uint32_t value) {
  int32_t i = symbol_index(tree, value);
  if (i < 0) return false;
  put_prefix_code(w, tree.table, uint32_t(i));
  return true;
}

// A value absent from the tree costs 0, matching put_symbol, which writes nothing for it.
uint32_t symbol_cost(const CodeTree& tree, uint32_t value) {
  int32_t i = symbol_index(tree, value);
  return i < 0 ? 0 : PREFIX_TABLES.codes[tree.table & 15][i].length;
}

void put_tree_identity(BitWriter& w, CodeTree& tree) {
  put_bits(w, 0, 4);
  tree.table = 0;
  for (uint32_t i = 0; i < 16; ++i) tree.symbols[i] = uint8_t(i);
  code_tree_finish(tree);
}

void put_tree_explicit(BitWriter& w, CodeTree& tree, uint32_t table, const uint8_t* values,
                       uint32_t count) {
  count = std::clamp(count, 1u, 8u);
  // Table 0 announces the identity order with no list after it, so an explicit tree uses at least
  // table 1.
  table = std::max(table & 15, 1u);
  put_bits(w, table, 4);
  put_bit(w, 1);
  put_bits(w, count - 1, 3);
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    put_bits(w, values[i] & 15, 4);
    tree.symbols[i] = values[i] & 15;
    seen |= 1u << (values[i] & 15);
  }
  // Unlisted values follow in ascending order: the list 5, 2 gives 5, 2, 0, 1, 3, 4, 6 and so on.
  // With a repeated value more are left than there are places, and n < 16 stops the fill at the
  // array's end.
  uint32_t n = count;
  for (uint32_t v = 0; v < 16 && n < 16; ++v)
    if (!(seen & (1u << v))) tree.symbols[n++] = uint8_t(v);
  tree.table = uint8_t(table);
  code_tree_finish(tree);
}

// Runs the reader's merge levels with each choice taken towards the target
// order (the position of each value in map). Collects the choice bits; the
// result equals map when the map is reachable at this depth.
static bool merge_choices(uint32_t depth, const uint8_t* map, std::vector<uint8_t>& choices) {
  uint32_t rank[16];
  uint32_t seen = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (map[i] > 15 || (seen & (1u << map[i]))) return false;
    seen |= 1u << map[i];
    rank[map[i]] = i;
  }
  uint8_t list[16], merged[16];
  for (uint32_t i = 0; i < 16; ++i) list[i] = uint8_t(i);
  choices.clear();
  // Pass g merges neighbouring runs of 2^g entries, so depth 0 can only swap within pairs, while
  // depth 3 orders all 16.
  for (uint32_t g = 0; g <= depth; ++g) {
    uint32_t s = 1u << g;
    for (uint32_t p = 0; p < 16; p += 2 * s) {
      uint32_t a = p, a_end = p + s, b = p + s, b_end = p + 2 * s, o = p;
      while (a < a_end && b < b_end) {
        bool take_b = rank[list[b]] < rank[list[a]];
        // A bit is spent only while both runs have entries; once one is used up, the rest of the
        // other is copied without any.
        choices.push_back(take_b);
        merged[o++] = take_b ? list[b++] : list[a++];
      }
      while (a < a_end) merged[o++] = list[a++];
      while (b < b_end) merged[o++] = list[b++];
    }
    std::copy(merged, merged + 16, list);
  }
  return std::equal(list, list + 16, map);
}

bool put_tree_merge(BitWriter& w, CodeTree& tree, uint32_t table, uint32_t depth,
                    const uint8_t* map) {
  std::vector<uint8_t> choices;
  if (depth > 3 || (table & 15) == 0 || !merge_choices(depth, map, choices)) return false;
  put_bits(w, table, 4);
  put_bit(w, 0);
  put_bits(w, depth, 2);
  for (uint8_t c : choices) put_bit(w, c);
  tree.table = uint8_t(table);
  std::copy(map, map + 16, tree.symbols);
  code_tree_finish(tree);
  return true;
}

bool put_code_tree(BitWriter& w, CodeTree& tree, uint32_t table, const uint8_t* map) {
  table &= 15;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (map[i] > 15 || (seen & (1u << map[i]))) return false;
    seen |= 1u << map[i];
  }
  if (table == 0) {
    for (uint32_t i = 0; i < 16; ++i)
      if (map[i] != i) return false;
    put_tree_identity(w, tree);
    return true;
  }
  // Explicit list: the shortest prefix after which the map runs ascending
  // through the values not yet listed.
  uint32_t best_bits = ~0u, best_count = 0, best_depth = 0;
  for (uint32_t count = 1; count <= 8; ++count) {
    bool tail_ascending = true;
    for (uint32_t i = count + 1; i < 16; ++i)
      if (map[i] < map[i - 1]) tail_ascending = false;
    if (tail_ascending) {
      // The list form costs 4 bits for the table, 1 for the form, 3 for the count and 4 per value,
      // so the first count that works is the cheapest.
      best_bits = 8 + 4 * count;
      best_count = count;
      break;
    }
  }
  std::vector<uint8_t> choices;
  for (uint32_t depth = 0; depth <= 3; ++depth) {
    // The merge form costs 4 + 1 + 2 bits plus its choices and must beat the list strictly. For
    // the map 1, 0, 3, 2 up to 15, 14 no list of 8 suffices, and depth 0 takes 7 + 8 = 15 bits.
    if (merge_choices(depth, map, choices) && 7 + choices.size() < best_bits) {
      best_bits = uint32_t(7 + choices.size());
      best_count = 0;
      best_depth = depth;
    }
  }
  if (best_count) {
    put_tree_explicit(w, tree, table, map, best_count);
    return true;
  }
  // A depth has been found by now: map is a permutation, and depth 3 can reach every permutation.
  return put_tree_merge(w, tree, table, best_depth, map);
}

}  // namespace vexo
