// Readers for transform coefficients and bit-plane residues.
#pragma once

#include <cstdint>

#include "platform/cpu_dispatch.h"

namespace vexo {

struct BitReader;

// Reads the AC coefficients of one transform block into block[1..63] (natural
// order). block[0] (the DC) is left as it is; the caller clears the block first.
void read_dct_coefficients(BitReader& reader, int16_t* block);

// A whole transform block after its DC: the 4-bit count n of bit planes, the
// planes and the 4-bit quantiser index (into quant). Returns n. For n > 0
// block is cleared, given dc at index 0 and filled; for n = 0 (only the DC
// is non-zero) block is not written.
uint32_t read_dct_block(BitReader& reader, int16_t dc, int16_t* block, uint32_t& quant);

// The same on the baseline path, whatever the processor offers (for tests).
void read_dct_coefficients_plain(BitReader& reader, int16_t* block);

// The coefficient reader per instruction set: with BMI1 and BMI2 (shifts
// without the count register) and plain. read_dct: a whole block as
// read_dct_block, quant may be null (then the quantiser index is not read).
struct CoefficientPaths {
  uint32_t (*read_dct)(BitReader& reader, int16_t dc, int16_t* block, uint32_t* quant);
};
const CpuDispatch<CoefficientPaths>& coefficient_paths();

// Reads a residue of at most m + 1 operations into residue (64 values in scan
// order; cleared here first).
void read_residue(BitReader& reader, uint32_t m, int8_t* residue);

}  // namespace vexo
