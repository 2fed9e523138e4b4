#include "sdk/decode/video/blocks.h"

#include <utility>

#include "sdk/decode/video/block_pixels.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/scan_patterns.h"
#include "sdk/decode/video/transform.h"

namespace vexo {
namespace {

Bundle& bundle(BlockContext& c, BundleId id) { return c.bundles->bundle[id]; }

// Takes dy then dx; the restart rule tests only y_offsets and restarts both.
// Returns the source, or null when it lies outside the reference plane.
// Decoding in place, every block before this one is written first, since the
// source may lie in any of them.
const uint8_t* take_motion(BlockContext& c, int64_t offset) {
  if (c.in_place) flush_transform(c);
  Bundle& by = bundle(c, BUNDLE_Y_OFFSETS);
  Bundle& bx = bundle(c, BUNDLE_X_OFFSETS);
  if (bundle_exhausted(by)) {
    by.cursor = by.storage + 4;
    bx.cursor = bx.storage + 4;
  }
  int32_t dy = next_s8(by);
  int32_t dx = next_s8(bx);
  int64_t src = motion_source(c.motion, offset, dx, dy);
  return src < 0 ? nullptr : c.ref + src;
}

// The coefficients of a transform block: the DC from bundle id (restart
// rule), the AC planes and the quantiser index from the stream. A block with
// no AC planes is not written to c.coeffs: its transform is the constant
// `pixel` everywhere.
struct TransformBlock {
  const uint32_t* quant;
  bool dc_only;
  uint8_t pixel;  // when dc_only
};

[[gnu::always_inline]] inline TransformBlock read_transform_block(BitReader& r, BlockContext& c,
                                                                  BundleId id,
                                                                  const uint32_t (*tables)[64]) {
  Bundle& b = bundle(c, id);
  restart_if_exhausted(b);
  const int16_t dc = next_s16(b);
  TransformBlock t;
  // No AC planes: just the count and the quantiser index, read here with
  // the plane reader (checked inside the coefficient reader, the test
  // slowed every other block).
  if (peek_bits(r, 4) == 0) {
    skip_bits(r, 4);
    t.quant = tables[read_bits(r, 4)];
    t.dc_only = true;
    t.pixel = idct_dc_pixel(dc, t.quant[0]);
    return t;
  }
  uint32_t q;
  read_dct_block(r, dc, c.coeffs, q);  // the count just peeked is not 0
  t.quant = tables[q];
  t.dc_only = false;
  t.pixel = 0;
  return t;
}

// The two colours and 8 pattern bytes of a two-colour block.
struct TwoColour {
  uint64_t c0, c1;
  const uint8_t* rows;
};

TwoColour take_two_colour(BlockContext& c) {
  Bundle& colours = bundle(c, BUNDLE_COLOURS);
  restart_if_exhausted(colours);
  TwoColour t;
  t.c0 = splat8(next_u8(colours));
  t.c1 = splat8(next_u8(colours));
  Bundle& patterns = bundle(c, BUNDLE_PATTERNS);
  restart_if_exhausted(patterns);
  t.rows = patterns.cursor;
  patterns.cursor += 8;
  return t;
}

// 64 colours in raster order, straight from the bundle's storage.
const uint8_t* take_raw(BlockContext& c) {
  Bundle& colours = bundle(c, BUNDLE_COLOURS);
  restart_if_exhausted(colours);
  const uint8_t* v = colours.cursor;
  colours.cursor += 64;
  return v;
}

uint32_t take_solid(BlockContext& c) {
  Bundle& colours = bundle(c, BUNDLE_COLOURS);
  restart_if_exhausted(colours);
  return next_u8(colours);
}

}  // namespace

void fill_runs_scratch(BitReader& r, BlockContext& c) {
  const uint8_t* scan = RUN_SCAN_PATTERNS[read_bits(r, 4)];
  Bundle& colours = bundle(c, BUNDLE_COLOURS);
  Bundle& runs = bundle(c, BUNDLE_RUNS);
  restart_if_exhausted(colours);
  restart_if_exhausted(runs);
  uint8_t* out = c.scratch;
  uint8_t* col = colours.cursor;
  uint8_t* run = runs.cursor;
  uint32_t left = 64, i = 0;
  do {
    uint32_t n = uint32_t(*run++) + 1;
    if (n > left) break;
    left -= n;
    if (read_bit(r)) {
      uint8_t v = *col++;
      for (uint32_t j = 0; j < n; ++j) out[scan[i + j]] = v;
    } else {
      for (uint32_t j = 0; j < n; ++j) out[scan[i + j]] = *col++;
    }
    i += n;
  } while (left > 1);
  if (i == 63) out[scan[63]] = *col++;
  colours.cursor = col;
  runs.cursor = run;
}

void decode_moved(BitReader&, BlockContext& c, uint8_t* d, int64_t offset) {
  if (const uint8_t* src = take_motion(c, offset)) copy_block8(d, src, c.pitch);
}

void decode_runs(BitReader& r, BlockContext& c, uint8_t* d) {
  fill_runs_scratch(r, c);
  for (uint32_t row = 0; row < 8; ++row)
    std::memcpy(d + size_t(row) * c.pitch, c.scratch + 8 * row, 8);
}

void decode_moved_residue(BitReader& r, BlockContext& c, uint8_t* d, int64_t offset) {
  const uint8_t* src = take_motion(c, offset);
  if (!src) return;
  int8_t residue[64];
  read_residue(r, read_bits(r, 7), residue);
  residue_add(residue, d, src, c.pitch);
}

namespace {

[[gnu::always_inline]] inline void write_pending(BlockContext& c) {
  const PendingTransform& p = c.pending;
  if (p.kind != TRANSFORM_NONE) idct_write(p.kind, c.pending_coeffs, p.quant, p.d, p.src, c.pitch);
  c.pending.kind = TRANSFORM_NONE;
}

// The block just read becomes the pending one; the one before is written.
[[gnu::always_inline]] inline void defer_transform(BlockContext& c, uint32_t kind,
                                                   const TransformBlock& t, uint8_t* d,
                                                   const uint8_t* src) {
  write_pending(c);
  std::swap(c.coeffs, c.pending_coeffs);
  c.pending = PendingTransform{kind, t.quant, d, src};
}

}  // namespace

void flush_transform(BlockContext& c) { write_pending(c); }

void decode_dct(BitReader& r, BlockContext& c, uint8_t* d) {
  const TransformBlock t = read_transform_block(r, c, BUNDLE_INTRA_DC, INTRA_QUANT);
  if (t.dc_only)
    fill_block(d, c.pitch, t.pixel, 8);
  else
    defer_transform(c, TRANSFORM_PUT, t, d, nullptr);
}

void decode_solid(BitReader&, BlockContext& c, uint8_t* d) {
  fill_block(d, c.pitch, take_solid(c), 8);
}

void decode_moved_dct(BitReader& r, BlockContext& c, uint8_t* d, int64_t offset) {
  const uint8_t* src = take_motion(c, offset);
  if (!src) return;
  const TransformBlock t = read_transform_block(r, c, BUNDLE_INTER_DC, INTER_QUANT);
  if (t.dc_only)
    add_constant(t.pixel, d, src, c.pitch);
  else if (c.in_place)  // src may lie where the next blocks write
    idct_write(TRANSFORM_ADD, c.coeffs, t.quant, d, src, c.pitch);
  else
    defer_transform(c, TRANSFORM_ADD, t, d, src);
}

void decode_two_colour(BitReader&, BlockContext& c, uint8_t* d) {
  TwoColour t = take_two_colour(c);
  for (uint32_t row = 0; row < 8; ++row)
    store8(d + size_t(row) * c.pitch, two_colour_row(t.rows[row], t.c0, t.c1));
}

void decode_raw(BitReader&, BlockContext& c, uint8_t* d) {
  const uint8_t* v = take_raw(c);
  for (uint32_t row = 0; row < 8; ++row) std::memcpy(d + size_t(row) * c.pitch, v + 8 * row, 8);
}

void decode_doubled(BitReader& r, BlockContext& c, uint32_t s, uint8_t* d) {
  const uint32_t pitch = c.pitch;
  switch (s) {
    case BLOCK_RUNS:
      fill_runs_scratch(r, c);
      store_doubled_block(d, pitch, c.scratch, 8);
      break;
    case BLOCK_DCT: {
      const TransformBlock t = read_transform_block(r, c, BUNDLE_INTRA_DC, INTRA_QUANT);
      if (t.dc_only)
        fill_block(d, pitch, t.pixel, 16);
      else
        defer_transform(c, TRANSFORM_PUT_DOUBLED, t, d, nullptr);
      break;
    }
    case BLOCK_SOLID:
      fill_block(d, pitch, take_solid(c), 16);
      break;
    case BLOCK_TWO_COLOUR: {
      TwoColour t = take_two_colour(c);
      for (uint32_t row = 0; row < 8; ++row) {
        uint32_t bits = t.rows[row];
        uint64_t lo = NIBBLE_MASKS.doubled[bits & 15];
        uint64_t hi = NIBBLE_MASKS.doubled[bits >> 4];
        uint8_t* p = d + size_t(2 * row) * pitch;
        uint64_t a = t.c0 ^ ((t.c0 ^ t.c1) & lo);
        uint64_t b = t.c0 ^ ((t.c0 ^ t.c1) & hi);
        store8(p, a);
        store8(p + 8, b);
        store8(p + pitch, a);
        store8(p + pitch + 8, b);
      }
      break;
    }
    case BLOCK_RAW:
      store_doubled_block(d, pitch, take_raw(c), 8);
      break;
    default:
      break;
  }
}

}  // namespace vexo
