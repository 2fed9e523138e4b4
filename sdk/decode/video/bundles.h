// The nine bundles of a plane: typed batches of symbols, refilled at the start
// of block rows when used up, and the rules for taking values from them.
#pragma once

#include <cstdint>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/code_tree.h"
#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

struct Bundle {
  uint8_t* cursor;      // next value to hand out
  uint8_t* end;         // one past the last value of the current batch
  uint8_t* storage;     // start of the storage
  uint32_t count_bits;  // width of a refill's count field
  uint32_t capacity;    // largest count a refill may announce (entries)
  uint32_t size;        // storage bytes usable by this plane
  uint32_t zeroed;      // bytes [0, zeroed) hold values or zeros this plane
  CodeTree tree;        // coded bundles only
};

// Count width and capacity (entries) of one bundle for a plane width pixels
// wide (a multiple of 8).
struct BundleLimits {
  uint32_t count_bits;
  uint32_t capacity;
};
BundleLimits bundle_limits(BundleId id, uint32_t width);

// Bytes per entry: 2 for the DC bundles, 1 for the others.
inline constexpr uint32_t bundle_entry_bytes(uint32_t id) {
  return (id == BUNDLE_INTRA_DC || id == BUNDLE_INTER_DC) ? 2u : 1u;
}

// Symbol pairs: for the next 8 stream bits, two consecutive symbols (first
// in bits 4-7, second in bits 0-3) when both codes fit in those bits
// (SYMBOL_PAIR_FULL), else the first alone (bits 0-3); the code length
// consumed in bits 8-11. Colours pair the context tree with the colour tree,
// pattern bytes the pattern tree with itself.
inline constexpr uint32_t SYMBOL_PAIR_BITS = 8;
inline constexpr uint16_t SYMBOL_PAIR_FULL = 0x1000;

// The bundle state of one plane decode, beside its reader.
struct PlaneBundles {
  Bundle bundle[BUNDLE_COUNT];
  CodeTree colour_trees[16];                          // one per colour context
  uint32_t colour_context;                            // high nibble of the last colour decoded
  bool pre_i;                                         // revisions before 'i': colours are remapped
  bool colour_pairs_ready;                            // colour_pairs built from this plane's trees
  bool pattern_pairs_ready;                           // pattern_pairs likewise
  uint16_t colour_pairs[16][1u << SYMBOL_PAIR_BITS];  // per colour context
  uint16_t pattern_pairs[1u << SYMBOL_PAIR_BITS];
};

// Prepares the bundles of a plane width pixels wide over storage: every
// bundle needs a refill; capacities are reduced if a storage is too small to
// hold a full batch plus the values a block may take beyond it. Returns false
// (decode nothing) when a storage is missing or cannot hold a restarted block.
bool setup_plane_bundles(PlaneBundles& pb, const BundleStorage& storage, uint32_t width,
                         bool pre_i);

// Reads the plane's tree descriptions and resets the colour context.
void read_plane_trees(BitReader& r, PlaneBundles& pb);

// Refills bundle id if it is used up; otherwise does nothing.
void refill_bundle(BitReader& r, PlaneBundles& pb, BundleId id);

// The refills at the start of a block row, in stream order.
void refill_row(BitReader& r, PlaneBundles& pb);

// Ends a bundle for the rest of the plane: exhausted and never refilled.
inline void end_bundle(Bundle& b) {
  b.cursor = b.storage + 4;
  b.end = b.storage;
}

inline bool bundle_exhausted(const Bundle& b) { return b.cursor >= b.end; }

// Restart rule: a block that finds the bundle exhausted takes its values from
// 4 bytes into the storage, whatever they hold.
inline void restart_if_exhausted(Bundle& b) {
  if (b.cursor >= b.end) [[unlikely]]
    b.cursor = b.storage + 4;
}

inline uint32_t next_u8(Bundle& b) { return *b.cursor++; }
inline int32_t next_s8(Bundle& b) { return int8_t(*b.cursor++); }
inline int16_t next_s16(Bundle& b) {
  int16_t v;
  std::memcpy(&v, b.cursor, 2);
  b.cursor += 2;
  return v;
}

// The colour remapping of revisions before 'i'.
inline uint8_t remap_pre_i_colour(uint32_t v) {
  uint32_t m = v & 0x7Fu;
  return uint8_t(v < 128 ? m + 128 : 128 - m);
}

}  // namespace vexo
