/*
 * Picks the cheapest way to code values 0 to 15 given how often each occurs, counting both the
 * bits that describe the tree and the bits of the data. Candidates pair a prefix table with an
 * order of the values, the order being sent either as an explicit list or as merge decisions. Each
 * candidate's description is kept as value and length pairs, which write_tree later replays in the
 * order they were added.
 */
#include "sdk/encode/tree_choice.h"

#include <algorithm>

#include "sdk/decode/video/prefix_codes.h"

namespace vexo {
namespace {

// The table must be set before this call, since lengths and codes come from it. The map goes from
// code position to value, while length and bits are indexed by value.
void set_map(TreeCode& t, const uint8_t* map) {
  const PrefixCode* pc = PREFIX_TABLES.codes[t.table];
  for (int i = 0; i < 16; ++i) {
    t.symbols[i] = map[i];
    t.length[map[i]] = pc[i].length;
    t.bits[map[i]] = pc[i].bits;
  }
}

// Entries only append, so a new candidate needs a fresh TreeCode. The longest description has 52
// entries: 3 header fields and up to 8 + 12 + 14 + 15 merge decisions.
void add_desc(TreeCode& t, uint32_t v, uint32_t n) {
  t.desc_val[t.desc_count] = static_cast<uint8_t>(v);
  t.desc_len[t.desc_count] = static_cast<uint8_t>(n);
  ++t.desc_count;
  t.desc_bits += n;
}

uint64_t data_cost(const uint32_t hist[16], const uint8_t* map, uint32_t table) {
  const PrefixCode* pc = PREFIX_TABLES.codes[table];
  uint64_t c = 0;
  for (int i = 0; i < 16; ++i) c += uint64_t(hist[map[i]]) * pc[i].length;
  return c;
}

// Merge shuffle with levels 0..d, steering each merge by key (the wanted
// position of each value). Fills the resulting map and the steering bits.
void merge_shuffle(const uint8_t key[16], uint32_t d, uint8_t out[16], TreeCode* desc) {
  uint8_t list[16], next[16];
  for (int i = 0; i < 16; ++i) list[i] = static_cast<uint8_t>(i);
  for (uint32_t g = 0; g <= d; ++g) {
    uint32_t s = 1u << g;
    for (uint32_t p = 0; p < 16; p += 2 * s) {
      uint32_t a = p, b = p + s, ae = p + s, be = p + 2 * s, o = p;
      while (a < ae && b < be) {
        bool take_second = key[list[b]] < key[list[a]];
        // Once one run is used up the rest is copied without a bit, so the bit count depends on
        // the order. With d = 0 there are eight merges of one decision each.
        if (desc) add_desc(*desc, take_second ? 1 : 0, 1);
        next[o++] = take_second ? list[b++] : list[a++];
      }
      while (a < ae) next[o++] = list[a++];
      while (b < be) next[o++] = list[b++];
    }
    std::copy(next, next + 16, list);
  }
  std::copy(list, list + 16, out);
}

}  // namespace

TreeCode identity_tree() {
  TreeCode t;
  uint8_t map[16];
  for (int i = 0; i < 16; ++i) map[i] = static_cast<uint8_t>(i);
  t.table = 0;
  set_map(t, map);
  add_desc(t, 0, 4);
  return t;
}

TreeCode choose_tree(const uint32_t hist[16]) {
  uint8_t order[16];
  for (int i = 0; i < 16; ++i) order[i] = static_cast<uint8_t>(i);
  std::stable_sort(order, order + 16, [&](uint8_t a, uint8_t b) { return hist[a] > hist[b]; });
  uint8_t key[16];
  // Inverse of order: the rank of each value, 0 for the most frequent.
  for (int i = 0; i < 16; ++i) key[order[i]] = static_cast<uint8_t>(i);

  uint64_t total = 0;
  for (int i = 0; i < 16; ++i) total += hist[i];
  TreeCode best = identity_tree();
  // An empty histogram costs 4 here and more for every other candidate, so the identity tree
  // stays.
  uint64_t best_cost = 4 + 4 * total;

  for (uint32_t table = 1; table < 16; ++table) {
    // Explicit lists of the k + 1 most frequent values.
    for (uint32_t k = 0; k < 8; ++k) {
      uint8_t map[16];
      bool listed[16] = {};
      for (uint32_t i = 0; i <= k; ++i) {
        map[i] = order[i];
        listed[order[i]] = true;
      }
      uint32_t o = k + 1;
      for (uint32_t v = 0; v < 16; ++v)
        if (!listed[v]) map[o++] = static_cast<uint8_t>(v);
      // Table, flag and count take 4 + 1 + 3 bits; k = 2 adds three 4-bit values, 20 in all.
      uint64_t cost = 8 + 4 * (k + 1) + data_cost(hist, map, table);
      if (cost < best_cost) {
        best_cost = cost;
        best = TreeCode();
        best.table = static_cast<uint8_t>(table);
        set_map(best, map);
        add_desc(best, table, 4);
        add_desc(best, 1, 1);
        add_desc(best, k, 3);
        for (uint32_t i = 0; i <= k; ++i) add_desc(best, map[i], 4);
      }
    }
    // Merge shuffles.
    for (uint32_t d = 0; d < 4; ++d) {
      uint8_t map[16];
      TreeCode t;
      t.table = static_cast<uint8_t>(table);
      add_desc(t, table, 4);
      add_desc(t, 0, 1);
      add_desc(t, d, 2);
      merge_shuffle(key, d, map, &t);
      uint64_t cost = t.desc_bits + data_cost(hist, map, table);
      if (cost < best_cost) {
        best_cost = cost;
        // Costing needs only the map, so codes are filled in just for a winner.
        set_map(t, map);
        best = t;
      }
    }
  }
  return best;
}

void write_tree(BitWriter& q, const TreeCode& tree) {
  for (uint32_t i = 0; i < tree.desc_count; ++i) put_bits(q, tree.desc_val[i], tree.desc_len[i]);
}

}  // namespace vexo
