// Quantiser multiplier tables, indexed [q][natural position].
#pragma once

#include <cstdint>

namespace vexo {

// INTRA_QUANT[q] / INTER_QUANT[q] are 64 multipliers in natural order.
extern const uint32_t (&INTRA_QUANT)[16][64];
extern const uint32_t (&INTER_QUANT)[16][64];

// Scan index -> natural position (row × 8 + column) of the coefficient and
// residue scans. Every four consecutive scan indices form a 2×2 square.
inline constexpr uint8_t COEFF_SCAN[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15,  //
    20, 21, 28, 29, 22, 23, 30, 31, 16, 17, 24, 25, 32, 33, 40, 41,  //
    34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 18, 19, 26, 27,  //
    36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63,
};

}  // namespace vexo
