// What the block decisions of one plane produce before serialisation: per
// block row, the values each bundle must deliver to that row (in the order the
// blocks take them) and the row's block-local bits.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/video/bundle_sizes.h"
#include "sdk/encode/bit_writer.h"

namespace vexo {

struct RowSymbols {
  std::vector<int16_t> values[BUNDLE_COUNT];
  BitWriter bits;
};

struct PlaneSymbols {
  uint32_t width = 0;  // plane width in pixels (multiple of 8)
  std::vector<RowSymbols> rows;
};

// Serialises a plane: trees chosen from the statistics, bundle batches with
// fill modes where every value of a batch is equal, then the rows. Colour values are
// already in coded form.
void write_plane(const PlaneSymbols& plane, BitWriter& out);

}  // namespace vexo
