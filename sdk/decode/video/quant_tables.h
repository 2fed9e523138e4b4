// Quantiser multiplier tables, indexed [q][natural position].
#pragma once

#include <cstdint>

namespace vexo {

extern const uint32_t INTRA_QUANT[16][64];
extern const uint32_t INTER_QUANT[16][64];

// Scan index -> natural position of the coefficient and residue scans.
extern const uint8_t COEFF_SCAN[64];

}  // namespace vexo
