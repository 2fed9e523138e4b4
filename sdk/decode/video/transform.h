// Dequantisation and the integer inverse 8×8 transform, and residue adds.
// Results are exact: every SIMD path equals the scalar reference bit for bit.
// Pixel results wrap modulo 256; nothing is clamped.
#pragma once

#include <cstdint>

#include "platform/cpu_dispatch.h"

namespace vexo {

// block: 64 coefficients in natural order (row × 8 + column).
// quant: 64 multipliers, one of INTRA_QUANT[q] / INTER_QUANT[q].

// Writes the 8×8 result at d.
void idct_put(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch);

// Writes each result pixel as a 2×2 square of the 16×16 block at d.
void idct_put_doubled(const int16_t* block, const uint32_t* quant, uint8_t* d, uint32_t pitch);

// d = src + result, modulo 256. src and d may overlap (in-place decode): each
// source row is read whole before the destination row is written, top row first.
void idct_add(const int16_t* block, const uint32_t* quant, uint8_t* d, const uint8_t* src,
              uint32_t pitch);

// d[r][c] = src[r][c] + residue[scan index of r × 8 + c], modulo 256.
// residue is in scan order. Same overlap rule as idct_add.
void residue_add(const int8_t* residue, uint8_t* d, const uint8_t* src, uint32_t pitch);

// One of the three outputs by kind. src: TRANSFORM_ADD only.
enum TransformKind : uint32_t {
  TRANSFORM_NONE,
  TRANSFORM_PUT,
  TRANSFORM_PUT_DOUBLED,
  TRANSFORM_ADD
};
void idct_write(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                const uint8_t* src, uint32_t pitch);

// Dequantisation: the wrapped 32-bit product, shifted right arithmetically.
inline int32_t idct_dequantise(int16_t x, uint32_t q) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(x)) * q) >> 11;
}

// An output pixel from a value of the row pass: the low 8 bits of
// (z + 127) shifted right arithmetically by 8.
inline uint8_t idct_output_pixel(int32_t z) {
  return static_cast<uint8_t>(static_cast<int32_t>(static_cast<uint32_t>(z) + 127u) >> 8);
}

// The pixel of every position of a block whose only non-zero coefficient is
// its DC, with quant0 the table's first multiplier (what every output above
// computes for such a block).
inline uint8_t idct_dc_pixel(int16_t dc, uint32_t quant0) {
  return idct_output_pixel(idct_dequantise(dc, quant0));
}

// d = src + v for each pixel of the 8×8 block, modulo 256 (idct_add of a
// DC-only block whose pixel is v). Same overlap rule as idct_add.
void add_constant(uint8_t v, uint8_t* d, const uint8_t* src, uint32_t pitch);

// The 64 output bytes (row-major) of the transform, shared by the outputs above
// and exposed for tests and the encoder's reconstruction.
void idct_block(const int16_t* block, const uint32_t* quant, uint8_t* out);

// The same with the baseline (SSE4.1) path, whatever the processor offers.
void idct_block_sse41(const int16_t* block, const uint32_t* quant, uint8_t* out);

// The plain integer reference for out (no shortcuts, no SIMD).
void idct_block_reference(const int16_t* block, const uint32_t* quant, uint8_t* out);

// The transform's entry points per instruction set: AVX2, SSE4.1 and plain C
// (the reference arithmetic with byte loops). idct_block and idct_write and
// the outputs above go through the chosen one.
struct TransformPaths {
  void (*block)(const int16_t* block, const uint32_t* quant, uint8_t* out);
  void (*write)(uint32_t kind, const int16_t* block, const uint32_t* quant, uint8_t* d,
                const uint8_t* src, uint32_t pitch);
};
const CpuDispatch<TransformPaths>& transform_paths();

}  // namespace vexo
