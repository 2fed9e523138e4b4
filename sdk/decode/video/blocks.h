// Block decoding: the handlers of the block types of an 8×8 block, and the
// half-resolution forms inside a doubled 16×16 area.
#pragma once

#include <cstdint>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/bundles.h"
#include "sdk/decode/video/motion.h"
#include "sdk/decode/video/transform.h"

namespace vexo {

enum BlockType : uint32_t {
  BLOCK_SAME = 0,
  BLOCK_DOUBLED = 1,
  BLOCK_MOVED = 2,
  BLOCK_RUNS = 3,
  BLOCK_MOVED_RESIDUE = 4,
  BLOCK_DCT = 5,
  BLOCK_SOLID = 6,
  BLOCK_MOVED_DCT = 7,
  BLOCK_TWO_COLOUR = 8,
  BLOCK_RAW = 9,
};

// A transform block read but not yet written. The block decoder writes a
// transform block's pixels after it has read the next one, so that the
// coefficient stores have landed before the transform loads them.
struct PendingTransform {
  uint32_t kind;  // a TransformKind; TRANSFORM_NONE: nothing pending
  const uint32_t* quant;
  uint8_t* d;
  const uint8_t* src;  // TRANSFORM_ADD
};

// Everything a block handler reads and writes besides the reader.
struct BlockContext {
  PlaneBundles* bundles;
  const uint8_t* ref;  // reference plane
  uint32_t pitch;
  MotionBounds motion;
  uint8_t* scratch;         // 64 bytes: run blocks keep it from one to the next
  int16_t* coeffs;          // 64 coefficients being read
  int16_t* pending_coeffs;  // another 64: those of `pending`
  PendingTransform pending;
  bool in_place;  // the reference is the plane being written
};

// Writes the pending transform block, if any: at the end of every block row
// and, when the reference is the plane being written, before a block reads
// it (the motion handlers do that themselves).
void flush_transform(BlockContext& c);

// Handlers of the codes 2 to 9 for the block at d, whose offset from the
// plane's top-left is offset (for the reference and motion). Marking is the
// caller's.
void decode_moved(BitReader& r, BlockContext& c, uint8_t* d, int64_t offset);
void decode_runs(BitReader& r, BlockContext& c, uint8_t* d);
void decode_moved_residue(BitReader& r, BlockContext& c, uint8_t* d, int64_t offset);
void decode_dct(BitReader& r, BlockContext& c, uint8_t* d);
void decode_solid(BitReader& r, BlockContext& c, uint8_t* d);
void decode_moved_dct(BitReader& r, BlockContext& c, uint8_t* d, int64_t offset);
void decode_two_colour(BitReader& r, BlockContext& c, uint8_t* d);
void decode_raw(BitReader& r, BlockContext& c, uint8_t* d);

// Sub-types of BLOCK_DOUBLED that write the 16×16 area (3, 5, 6, 8, 9).
inline bool doubled_subtype_writes(uint32_t s) {
  return s < 16 && ((1u << s) & ((1u << 3) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9)));
}

// Decodes sub-type s at half resolution into the 16×16 area at d; other
// sub-types write nothing.
void decode_doubled(BitReader& r, BlockContext& c, uint32_t s, uint8_t* d);

// Run fill of the scratch block (pattern number, runs, colours); shared by the
// full and the doubled run block.
void fill_runs_scratch(BitReader& r, BlockContext& c);

}  // namespace vexo
