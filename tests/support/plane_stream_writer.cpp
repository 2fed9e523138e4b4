/*
 * Builds a plane's bit stream from decoded values. The content helpers append a block's values to
 * per-bundle lists in a PlaneRow and its direct bits to that row's own writer; put_plane then
 * writes the trees and, for each row, the batches that are due, followed by the row's direct bits.
 * Blocks must therefore be added in block order, after plane_content_init has set up the rows. One
 * BatchCoder lasts the whole plane, because the tree for a colour depends on the colour written
 * before it. A false return leaves the bits already written in place.
 */
#include "tests/support/plane_stream_writer.h"

#include <algorithm>
#include <cstdlib>

namespace vexo {

void plane_trees_identity(PlaneTrees& trees) {
  auto identity = [](CodeTree& t) {
    t.table = 0;
    for (uint32_t i = 0; i < 16; ++i) t.symbols[i] = uint8_t(i);
    code_tree_finish(t);
  };
  for (CodeTree& t : trees.bundle) identity(t);
  for (CodeTree& t : trees.colour) identity(t);
}

bool put_plane_trees(BitWriter& w, PlaneTrees& trees) {
  auto put = [&w](CodeTree& t) {
    uint8_t map[16];
    std::copy(t.symbols, t.symbols + 16, map);
    return put_code_tree(w, t, t.table, map);
  };
  bool ok = put(trees.bundle[BUNDLE_BLOCK_TYPES]) && put(trees.bundle[BUNDLE_DOUBLED_BLOCK_TYPES]);
  for (CodeTree& t : trees.colour) ok = ok && put(t);
  return ok && put(trees.bundle[BUNDLE_COLOURS]) && put(trees.bundle[BUNDLE_PATTERNS]) &&
         put(trees.bundle[BUNDLE_X_OFFSETS]) && put(trees.bundle[BUNDLE_Y_OFFSETS]) &&
         put(trees.bundle[BUNDLE_RUNS]);
}

namespace {

// The coded colour that decodes to u (revisions before 'i' remap colours).
int32_t coded_colour(uint32_t u, bool pre_i) {
  if (!pre_i) return int32_t(u & 0xFF);
  // Colours from 128 up lose 128, and 1 to 127 are subtracted from 256: 200 becomes 72, 1 becomes
  // 255 and 127 becomes 129. 128 itself becomes 0, so the coded value 128 is not produced.
  if (u >= 128) return int32_t(u - 128);
  if (u == 0) return -1;  // no coded value remaps to 0
  return int32_t(256 - u);
}

bool put_colour(BitWriter& w, BatchCoder& c, int32_t value) {
  int32_t v = coded_colour(uint32_t(value), c.pre_i);
  if (v < 0) return false;
  uint32_t h = uint32_t(v) >> 4, l = uint32_t(v) & 15;
  if (!put_symbol(w, c.trees->colour[c.colour_context], h)) return false;
  // The context is the high nibble as coded, after any remapping: before revision 'i' colour 200
  // goes out as 72, or 0x48, and the next colour uses tree 4.
  c.colour_context = h;
  return put_symbol(w, c.trees->bundle[BUNDLE_COLOURS], l);
}

bool put_signed_symbol(BitWriter& w, const CodeTree& tree, int32_t v) {
  uint32_t m = uint32_t(std::abs(v));
  if (m > 15 || !put_symbol(w, tree, m)) return false;
  if (m) put_bit(w, v < 0);
  return true;
}

// Codes 12 to 15 repeat the last type written literally, which starts as 0, so a batch may open
// with a repeat. Ten zeros at the start become code 13 for eight of them and then two literal
// zeros, as two is below the shortest repeat.
bool put_block_types(BitWriter& w, const CodeTree& tree, const int32_t* v, uint32_t n) {
  static constexpr uint32_t REPEAT[4] = {32, 12, 8, 4};  // codes 15, 14, 13, 12
  static constexpr uint32_t CODE[4] = {15, 14, 13, 12};
  int32_t last = 0;
  for (uint32_t i = 0; i < n;) {
    if (v[i] < 0 || v[i] >= 12) return false;
    // Longest repeat of last that the following entries allow.
    uint32_t same = 0;
    while (i + same < n && v[i + same] == last && same < 32) ++same;
    bool repeated = false;
    for (uint32_t k = 0; k < 4; ++k) {
      if (same >= REPEAT[k]) {
        if (!put_symbol(w, tree, CODE[k])) break;
        i += REPEAT[k];
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    if (!put_symbol(w, tree, uint32_t(v[i]))) return false;
    last = v[i];
    ++i;
  }
  return true;
}

bool put_dc(BitWriter& w, const int32_t* v, uint32_t n, bool inter) {
  int32_t start = v[0];
  if (inter) {
    if (start < -1023 || start > 1023) return false;
    put_bits(w, uint32_t(std::abs(start)), 10);
    if (start) put_bit(w, start < 0);
  } else {
    if (start < 0 || start > 2047) return false;
    put_bits(w, uint32_t(start), 11);
  }
  int16_t cur = int16_t(start);
  for (uint32_t i = 1; i < n;) {
    // A group of up to eight differences shares one width, that of its largest magnitude. After
    // 100, the values 103, 98, 98 give 3, -5, 0 and width 3, and the 0 has no sign bit. A width of
    // 0 says the group repeats the previous value, and nothing follows it.
    uint32_t group = std::min(8u, n - i);
    int32_t diffs[8];
    uint32_t width = 0;
    int16_t c = cur;
    for (uint32_t j = 0; j < group; ++j) {
      int16_t next = int16_t(v[i + j]);
      // The difference wraps at 16 bits: from 30000 to -30000 is 5536, not -60000. -32768 is
      // refused because its magnitude needs 16 bits and the 4-bit width field ends at 15.
      int32_t d = int16_t(uint16_t(next - c));
      if (d == -32768) return false;
      diffs[j] = d;
      uint32_t m = uint32_t(std::abs(d));
      while (m >> width) ++width;
      c = next;
    }
    put_bits(w, width, 4);
    if (width)
      for (uint32_t j = 0; j < group; ++j) {
        put_bits(w, uint32_t(std::abs(diffs[j])), width);
        if (diffs[j]) put_bit(w, diffs[j] < 0);
      }
    cur = c;
    i += group;
  }
  return true;
}

}  // namespace

bool put_batch(BitWriter& w, BatchCoder& c, BundleId id, uint32_t count_bits, const int32_t* v,
               uint32_t n, BatchForm form) {
  // A count of 0 marks the end of a bundle, so an empty batch is refused, as is a count that does
  // not fit the field.
  if (n == 0 || n >= (1u << count_bits)) return false;
  put_bits(w, n, count_bits);
  bool has_fill = id != BUNDLE_PATTERNS && id != BUNDLE_INTRA_DC && id != BUNDLE_INTER_DC;
  if (form == BATCH_FILL && !has_fill) return false;
  bool fill = form == BATCH_FILL || (has_fill && form == BATCH_AUTO &&
                                     std::all_of(v, v + n, [&](int32_t x) { return x == v[0]; }));
  const CodeTree& tree = c.trees->bundle[id];
  switch (id) {
    case BUNDLE_BLOCK_TYPES:
    case BUNDLE_DOUBLED_BLOCK_TYPES:
    case BUNDLE_RUNS:
      put_bit(w, fill);
      if (fill) {
        // A fill holds its value in four plain bits, so block types 12 to 15 can go out here
        // although a list keeps those codes for repeats.
        put_bits(w, uint32_t(v[0]), 4);
        return v[0] >= 0 && v[0] < 16;
      }
      if (id == BUNDLE_RUNS) {
        for (uint32_t i = 0; i < n; ++i)
          if (!put_symbol(w, tree, uint32_t(v[i]))) return false;
        return true;
      }
      return put_block_types(w, tree, v, n);
    case BUNDLE_COLOURS:
      put_bit(w, fill);
      for (uint32_t i = 0; i < (fill ? 1 : n); ++i)
        if (!put_colour(w, c, v[i])) return false;
      return true;
    case BUNDLE_PATTERNS:
      // The low nibble goes first: 0xA3 is symbol 3, then symbol 10.
      for (uint32_t i = 0; i < n; ++i)
        if (!put_symbol(w, tree, uint32_t(v[i]) & 15) ||
            !put_symbol(w, tree, (uint32_t(v[i]) >> 4) & 15))
          return false;
      return true;
    case BUNDLE_X_OFFSETS:
    case BUNDLE_Y_OFFSETS:
      put_bit(w, fill);
      if (fill) {
        uint32_t m = uint32_t(std::abs(v[0]));
        put_bits(w, m, 4);
        if (m) put_bit(w, v[0] < 0);
        return m <= 15;
      }
      for (uint32_t i = 0; i < n; ++i)
        if (!put_signed_symbol(w, tree, v[i])) return false;
      return true;
    case BUNDLE_INTRA_DC:
    case BUNDLE_INTER_DC:
      return put_dc(w, v, n, id == BUNDLE_INTER_DC);
    default:
      return false;
  }
}

void plane_content_init(PlaneContent& content, uint32_t width, uint32_t rows, bool pre_i) {
  content.width = width;
  content.pre_i = pre_i;
  plane_trees_identity(content.trees);
  content.rows.assign(rows, PlaneRow{});
  for (PlaneRow& r : content.rows) bit_writer_init(r.bits);
}

bool put_plane(BitWriter& w, PlaneContent& content) {
  if (!put_plane_trees(w, content.trees)) return false;
  BatchCoder coder{&content.trees, 0, content.pre_i};
  const uint32_t rows = uint32_t(content.rows.size());
  // The row from which each bundle's current batch stops serving.
  uint32_t served_until[BUNDLE_COUNT] = {};
  bool ended[BUNDLE_COUNT] = {};
  static constexpr BundleId ORDER[BUNDLE_COUNT] = {
      BUNDLE_BLOCK_TYPES, BUNDLE_DOUBLED_BLOCK_TYPES, BUNDLE_COLOURS,  BUNDLE_PATTERNS,
      BUNDLE_X_OFFSETS,   BUNDLE_Y_OFFSETS,           BUNDLE_INTRA_DC, BUNDLE_INTER_DC,
      BUNDLE_RUNS};
  std::vector<int32_t> batch;
  for (uint32_t y = 0; y < rows; ++y) {
    for (BundleId id : ORDER) {
      if (ended[id] || served_until[id] > y) continue;
      BundleLimits l = bundle_limits(id, content.width);
      batch.clear();
      uint32_t r = y;
      // A batch runs up to and including the first row with values. If rows 0 and 1 are empty and
      // row 2 has five, the batch of five is written at row 0 and served_until becomes 3.
      while (r < rows && batch.empty()) {
        const std::vector<int32_t>& v = content.rows[r].values[id];
        batch.insert(batch.end(), v.begin(), v.end());
        ++r;
      }
      if (batch.empty()) {
        put_bundle_end(w, l.count_bits);
        // Without this flag every later row would write another count of 0.
        ended[id] = true;
        continue;
      }
      if (batch.size() > l.capacity) return false;
      if (!put_batch(w, coder, id, l.count_bits, batch.data(), uint32_t(batch.size())))
        return false;
      served_until[id] = r;
    }
    put_writer(w, content.rows[y].bits);
  }
  return true;
}

void add_block_type(PlaneRow& row, uint32_t type) {
  row.values[BUNDLE_BLOCK_TYPES].push_back(int32_t(type));
}

void solid_content(PlaneRow& row, uint8_t colour) { row.values[BUNDLE_COLOURS].push_back(colour); }

void raw_content(PlaneRow& row, const uint8_t* colours64) {
  row.values[BUNDLE_COLOURS].insert(row.values[BUNDLE_COLOURS].end(), colours64, colours64 + 64);
}

void two_colour_content(PlaneRow& row, uint8_t c0, uint8_t c1, const uint8_t* rows8) {
  row.values[BUNDLE_COLOURS].push_back(c0);
  row.values[BUNDLE_COLOURS].push_back(c1);
  row.values[BUNDLE_PATTERNS].insert(row.values[BUNDLE_PATTERNS].end(), rows8, rows8 + 8);
}

void runs_content(PlaneRow& row, uint32_t pattern, const RunDesc* runs, uint32_t count,
                  const uint8_t* final_colour, bool stop, uint32_t stop_run) {
  put_bits(row.bits, pattern, 4);
  std::vector<int32_t>& colours = row.values[BUNDLE_COLOURS];
  for (uint32_t i = 0; i < count; ++i) {
    // Lengths 1 to 16 are stored as 0 to 15, so a length of 0 is not allowed. The flag goes to the
    // row's direct bits while the run and its colours go to their bundles: a filled run of 5 adds
    // run value 4, a 1 bit and one colour.
    row.values[BUNDLE_RUNS].push_back(int32_t(runs[i].length - 1));
    put_bit(row.bits, runs[i].fill);
    uint32_t n = runs[i].fill ? 1 : runs[i].length;
    colours.insert(colours.end(), runs[i].colours, runs[i].colours + n);
  }
  if (stop) row.values[BUNDLE_RUNS].push_back(int32_t(stop_run));
  if (final_colour) colours.push_back(*final_colour);
}

void dc_only_content(PlaneRow& row, bool inter, int16_t dc, uint32_t q) {
  row.values[inter ? BUNDLE_INTER_DC : BUNDLE_INTRA_DC].push_back(dc);
  put_bits(row.bits, 0, 4);  // no coefficient passes
  put_bits(row.bits, q, 4);
}

void motion_content(PlaneRow& row, int32_t dx, int32_t dy) {
  // The offsets go to separate bundles, so the order of these two pushes does not affect the
  // stream.
  row.values[BUNDLE_Y_OFFSETS].push_back(dy);
  row.values[BUNDLE_X_OFFSETS].push_back(dx);
}

void add_doubled(PlaneRow& row, uint32_t subtype) {
  add_block_type(row, 1);
  row.values[BUNDLE_DOUBLED_BLOCK_TYPES].push_back(int32_t(subtype));
}

}  // namespace vexo
