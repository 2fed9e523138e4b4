// Writing side of the coefficient and residue list coders: mirrors the
// decoder's coding list step by step and chooses every bit from the values
// to be coded, so the decoder rebuilds exactly these values.
#pragma once

#include <cstdint>

#include "sdk/encode/bit_writer.h"

namespace vexo {

// Writes coeffs[1..63] (natural order) as the decoder's read_dct_coefficients
// expects: the pass count, then every pass. Magnitudes must be below 2^15.
void write_dct_coefficients(BitWriter& q, const int16_t* coeffs);

// Bits write_dct_coefficients would write.
uint32_t dct_coefficient_bits(const int16_t* coeffs);

// Highest bit plane (-1 for 0) of each scan index, of each group of four,
// and of the spans of groups the coding list's entries cover.
struct CoefficientPlanes {
  int8_t single[64];
  int8_t group[17];
  int8_t span[3][17];  // [0]: groups g..g+4, [1]: g..g+3, [2]: g alone (within the 16)
  // Groups and spans from single.
  void build();
};

// The bits of a block whose coefficients change one at a time (trimming),
// without redoing the scan order and the planes for every count.
struct CoefficientCounter {
  int16_t scan[64];  // coefficient at each scan index; the DC's is 0
  CoefficientPlanes planes;
};
void counter_init(CoefficientCounter& c, const int16_t* coeffs);
void counter_set(CoefficientCounter& c, uint32_t scan_index, int16_t value);
// What dct_coefficient_bits gives for the coefficients now held.
uint32_t counter_bits(const CoefficientCounter& c);

// Whether a refinement bit of 0 counts as an operation of the residue reader
// (readers differ here; planned residues never reach the limit either way).
inline constexpr bool kResidueZeroRefinementCounts = false;

struct ResiduePlan {
  uint32_t top_shift;  // s: the first pass has mask 2^s
  uint32_t m;          // the operation limit written before the residue
  uint32_t bits;       // bits of the residue after the 7-bit m (3-bit s included)
  int8_t decoded[64];  // what the decoder reconstructs, scan order
};

// Plans a residue for the wanted values (scan order, each in -127..127),
// rounded to multiples of 2^floor_shift. Every bit plane is coded and the
// operation limit m = 127 is never reached. Returns false when nothing is to
// be coded (every value rounds to 0) or the residue needs too many reads.
bool plan_residue(const int16_t* wanted_scan, uint32_t floor_shift, ResiduePlan& plan,
                  BitWriter* q);

}  // namespace vexo
