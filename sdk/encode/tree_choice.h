// Choosing a code tree (fixed table plus symbol map) for a bundle from the
// statistics of the values it will carry, and writing its description.
#pragma once

#include <cstdint>

#include "sdk/encode/bit_writer.h"

namespace vexo {

struct TreeCode {
  uint8_t table = 0;
  uint8_t symbols[16];  // symbol index -> value
  uint8_t length[16];   // value -> code length
  uint8_t bits[16];     // value -> code bits, first bit in bit 0
  uint8_t desc_count = 0;
  uint8_t desc_len[64];  // the description as (value, width) pairs
  uint8_t desc_val[64];
  uint32_t desc_bits = 0;
};

// The identity tree of table 0 (every value costs 4 bits).
TreeCode identity_tree();

// The cheapest tree (description plus coded values) for the histogram.
TreeCode choose_tree(const uint32_t hist[16]);

void write_tree(BitWriter& q, const TreeCode& tree);

inline void put_symbol(BitWriter& q, const TreeCode& tree, uint32_t value) {
  put_bits(q, tree.bits[value & 15], tree.length[value & 15]);
}

}  // namespace vexo
