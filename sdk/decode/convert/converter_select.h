// Choosing the converter for a copy: the families in order of preference,
// each a record of what it needs and how it installs its rows.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

struct SimdRows;

struct ConverterFamily {
  const char* name;
  uint32_t needs_mmx;    // the SIMD rows
  uint32_t needs_alpha;  // the movie has an alpha plane
  uint32_t types;        // bit t set: accepts SurfaceType t
  // Fills the converter, copies and layout for `type`; rows are the SIMD rows
  // chosen from the processor features (unused by the other families).
  void (*install)(ConverterSelection* sel, uint32_t type, const SimdRows* rows);
};

// The thirteen families in the order they are tried.
const ConverterFamily* converter_families(uint32_t* count);

// Tries the families in order for flags' SurfaceType and scaling mode; the
// first that accepts installs itself and the mode's copies. Returns the
// family, or null (run_converter cleared) when none accepts.
const ConverterFamily* select_converter(ConverterSelection* sel, uint32_t flags,
                                        uint32_t alpha_present, uint32_t cpu_features);

// Forgets the installed layout so the next SIMD 16-bit or 3:3:2 selection
// starts its dither at the even phase.
void reset_installed_layout(ConverterSelection* sel);

// Row-doubling wrapper (scaling modes 1 and 4 without staging): runs the
// pixel converter on the row and again one output row below.
uint32_t row_doubling_converter(RowContext* c, uint32_t n, uint32_t x);

}  // namespace vexo
