// The coefficient reader's reference: the plain list walk that the residue
// reader uses, bit by bit (the walk the fast reader replaced).
#pragma once

#include <cstdint>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coding_list.h"
#include "sdk/decode/video/quant_tables.h"

namespace vexo {

inline void reference_read_dct_coefficients(BitReader& reader, int16_t* block) {
  LocalReader local(reader);
  BitReader& r = local.r;
  CodingList list;
  list.init(kCoefficientStart, sizeof(kCoefficientStart));
  const uint32_t n = read_bits(r, 4);
  for (uint32_t b = n; b-- > 0;) {
    // A value of pass b: b bits v, then the sign; magnitude 2^b + v.
    const uint32_t low = (1u << b) - 1;
    walk_list(list, r, [&](uint32_t index) {
      const uint32_t x = read_bits(r, b + 1);
      const int32_t v = int32_t((1u << b) + (x & low));
      block[COEFF_SCAN[index]] = int16_t((x >> b) ? -v : v);
      return true;
    });
  }
}

}  // namespace vexo
