// Writing a plane's stream: tree descriptions, bundle batches in the forms
// the reader refills from, and a whole plane laid out from per-row symbol
// lists (each bundle gets its next batch at the start of the first row that
// finds it used up, exactly as the reader refills).
//
// Values are given as the reader yields them: block types 0..15, colours
// 0..255 (remapped for revisions before 'i' here, so pass decoded colours),
// pattern bytes, offsets -15..15, runs 0..15 (r means r + 1 pixels), DC
// values as signed 16-bit.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/video/bundles.h"
#include "sdk/encode/bit_writer.h"

namespace vexo {

// The trees of a plane. Fill table and symbols of each (table 0 needs the
// identity map); put_plane_trees writes them and completes the lookups.
struct PlaneTrees {
  CodeTree bundle[BUNDLE_COUNT];  // the DC entries are not written
  CodeTree colour[16];            // per colour context
};

// Every tree table 0 with the identity map.
void plane_trees_identity(PlaneTrees& trees);

// Writes the descriptions in stream order. Returns false for a map that is
// not a permutation (nothing sensible was written).
bool put_plane_trees(BitWriter& w, PlaneTrees& trees);

enum BatchForm : uint32_t {
  BATCH_AUTO,  // a fill when all values are equal (and the bundle has fills), else a list
  BATCH_FILL,  // one value for all entries: only values[0] is read
  BATCH_LIST,  // every entry coded
};

// Writer-side state that the reader carries between batches.
struct BatchCoder {
  PlaneTrees* trees;
  uint32_t colour_context;  // high nibble of the last colour written
  bool pre_i;
};

// Writes the count (count_bits wide) and the batch of n values of bundle id.
// n must be 1 or more. Returns false when a value cannot be coded (a block
// type of 12 or more in a list, a colour the remapping cannot produce, a
// value missing from a tree's map, a DC out of range); the stream is then
// unusable.
bool put_batch(BitWriter& w, BatchCoder& coder, BundleId id, uint32_t count_bits,
               const int32_t* values, uint32_t n, BatchForm form = BATCH_AUTO);

// Writes a count of 0: the bundle holds nothing more in this plane.
inline void put_bundle_end(BitWriter& w, uint32_t count_bits) { put_bits(w, 0, count_bits); }

// One block row: the values its blocks take from each bundle, in block order,
// and the bits its blocks read directly, in block order.
struct PlaneRow {
  std::vector<int32_t> values[BUNDLE_COUNT];
  BitWriter bits;
};

struct PlaneContent {
  uint32_t width;  // plane width in pixels (multiple of 8): count widths, capacities
  bool pre_i;
  PlaneTrees trees;
  std::vector<PlaneRow> rows;  // one per block row
};

// A plane of rows block rows with identity trees.
void plane_content_init(PlaneContent& content, uint32_t width, uint32_t rows, bool pre_i);

// Writes trees and rows. A batch holds the values of the rows from the one
// that refills it up to the first row that takes any; a bundle no later row
// needs gets a count of 0. Returns false when a batch would exceed its
// capacity or a value cannot be coded.
bool put_plane(BitWriter& w, PlaneContent& content);

// Block helpers: append one block's values and direct bits to a row, in the
// order the decoder takes them. The *_content helpers add a block's content
// without its type code, for the sub-types of BLOCK_DOUBLED.
void add_block_type(PlaneRow& row, uint32_t type);  // any code, nothing else
inline void add_same(PlaneRow& row) { add_block_type(row, 0); }

void solid_content(PlaneRow& row, uint8_t colour);
void raw_content(PlaneRow& row, const uint8_t* colours64);
void two_colour_content(PlaneRow& row, uint8_t c0, uint8_t c1, const uint8_t* rows8);

// One run of a run block: 1 to 16 pixels; fill = one colour for all of them.
struct RunDesc {
  uint32_t length;
  bool fill;
  const uint8_t* colours;  // 1 colour when fill, else length colours
};
// Runs content: the scan pattern, then per run its run value, flag bit and
// colours. final_colour (or null) is the extra colour for position 63 when the
// runs cover 63 positions. With stop set, a last run value stop_run is added
// whose length stop_run + 1 exceeds the positions left (no flag follows).
void runs_content(PlaneRow& row, uint32_t pattern, const RunDesc* runs, uint32_t count,
                  const uint8_t* final_colour, bool stop = false, uint32_t stop_run = 15);

// A transform block with only its DC (coefficient count 0) and quantiser q,
// from intra_dc or (inter) inter_dc.
void dc_only_content(PlaneRow& row, bool inter, int16_t dc, uint32_t q);

// Offsets of a displaced block (dy is taken first, dx second).
void motion_content(PlaneRow& row, int32_t dx, int32_t dy);

inline void add_solid(PlaneRow& row, uint8_t colour) {
  add_block_type(row, 6);
  solid_content(row, colour);
}
inline void add_raw(PlaneRow& row, const uint8_t* colours64) {
  add_block_type(row, 9);
  raw_content(row, colours64);
}
inline void add_two_colour(PlaneRow& row, uint8_t c0, uint8_t c1, const uint8_t* rows8) {
  add_block_type(row, 8);
  two_colour_content(row, c0, c1, rows8);
}
inline void add_moved(PlaneRow& row, int32_t dx, int32_t dy) {
  add_block_type(row, 2);
  motion_content(row, dx, dy);
}

// BLOCK_DOUBLED with sub-type s on an even block row; its content follows
// through the *_content helpers. Odd rows take add_block_type(row, 1) alone.
void add_doubled(PlaneRow& row, uint32_t subtype);

}  // namespace vexo
