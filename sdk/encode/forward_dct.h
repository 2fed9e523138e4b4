// Forward transform matched to the decoder's integer inverse: the 1-D basis is
// measured from the inverse butterfly itself (in double precision) and
// inverted exactly, so the forward transform undoes the decoder's transform
// up to its integer roundings; quantisation then picks the nearest multiple.
#pragma once

#include <cstdint>

namespace vexo {

// Projects the 8×8 block (row-major) onto the inverse transform's basis. The
// result, divided by a quantiser multiplier and multiplied by 2^19, is the
// coefficient that reproduces the block: out[k] = coefficient × quant[k] / 2^19.
void forward_dct(const float* in, float* out);

// The inverse transform's 1-D basis vectors (row r = response to an impulse
// at input r), for tests.
const double* idct_basis_1d();

// Quantises the projected block with the multipliers quant (a row of
// INTRA_QUANT or INTER_QUANT) into integer
// coefficients (natural order). dead_zone in [0, 0.5): rounding offset taken
// off the magnitude of AC coefficients. Coefficients are bounded so that the
// decoder's 32-bit products cannot wrap. Returns the number of nonzero ACs.
uint32_t quantise_block(const float* projected, const uint32_t* quant, float dead_zone,
                        int16_t* coeffs);

}  // namespace vexo
