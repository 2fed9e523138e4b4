// Test-side writers for transform coefficients and bit-plane residues: the
// inverses of the readers, written independently of them.
#pragma once

#include <cstdint>

#include "tests/video_frame/bit_sink.h"

namespace vexo::test {

// Writes block[1..63] (natural order; |v| ≤ 32767) as read_dct_coefficients
// reads them, starting with the 4-bit count of bit planes.
void write_coefficients(BitSink& out, const int16_t* block);

// Writes residue (scan order, |v| ≤ 127) as read_residue reads it, preceded
// by the 7-bit operation limit m that the block decoder reads. Returns false
// if the residue needs more than 128 operations (nothing written then).
bool write_residue(BitSink& out, const int8_t* residue);

}  // namespace vexo::test
