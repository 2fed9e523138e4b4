// The SIMD family's row converters: one slot per kind of output, with a C
// row for each, overridden by SSE2 and AVX2 rows where the processor has them.
// All implementations give the same bytes.
#pragma once

#include <cstdint>

#include "platform/cpu_dispatch.h"
#include "sdk/decode/convert/convert_state.h"
#include "sdk/decode/convert/row_steps.h"

namespace vexo {

struct SimdRows {
  const char* name;
  PixelConverter rgb32;        // types 1-6 (24-bit staged as 32), alpha byte 0
  PixelConverter rgb32_alpha;  // types 5, 6
  PixelConverter rgb16;        // types 7-12, alpha bits 0
  PixelConverter rgb16_alpha;  // types 7, 8
  PixelConverter rgb332;       // type 0
  PixelConverter yuy2;         // type 13
  PixelConverter uyvy;         // type 14
  // The same conversions over whole rows (null: the walk calls the rows above).
  RowsConverter rgb32_rows, rgb32_alpha_rows, rgb16_rows, rgb16_alpha_rows, rgb332_rows, yuy2_rows,
      uyvy_rows;
  // Vector copies out of the staging buffer (null: the plain ones).
  FlushCopy pack24, double32, double16;
};

// The rows per instruction set: AVX2, SSE2 and C. A copy takes the rows its
// feature word allows (the engine passes the masked word, i.e. the chosen rows).
const CpuDispatch<SimdRows>& simd_rows_paths();
// The fastest rows the feature word allows (C rows when neither SSE2 nor AVX2).
const SimdRows* simd_rows_for(uint32_t cpu_features);

// The C rows, also used by the vector rows for heads and tails of runs:
// convert exactly m pixels from column x, advancing the context's pointers.
void rgb32_pixels(RowContext* c, uint32_t m, uint32_t x, bool with_alpha);
void rgb16_pixels(RowContext* c, uint32_t m, uint32_t x, bool with_alpha, uint32_t bytes);
void packed_yuv_pixels(RowContext* c, uint32_t m, uint32_t x, bool uyvy);

// Packed YUV rows (one implementation in C, shared with the plain family).
uint32_t convert_yuy2_c(RowContext* c, uint32_t n, uint32_t x);
uint32_t convert_uyvy_c(RowContext* c, uint32_t n, uint32_t x);

extern const SimdRows kSimdRowsC;
extern const SimdRows kSimdRowsSse2;
extern const SimdRows kSimdRowsAvx2;

}  // namespace vexo
