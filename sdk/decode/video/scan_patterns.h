// The 16 fill orders of run blocks: permutations of the 64 positions
// (row × 8 + column) of an 8×8 block.
#pragma once

#include <cstdint>

namespace vexo {

extern const uint8_t RUN_SCAN_PATTERNS[16][64];

}  // namespace vexo
