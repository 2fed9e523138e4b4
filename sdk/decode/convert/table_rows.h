// The table-driven family: byte tables instead of multiplies, for processors
// without the SIMD rows (or with them masked off). Its results differ
// slightly from the SIMD family's.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

// Index range of the clamp and channel tables: every sum the rows can form
// (luma, chroma and dither terms together) lies inside it.
constexpr int32_t kTableLow = -384;
constexpr int32_t kTableSize = 1024;

struct ConversionTables {
  uint8_t luma[256];
  int8_t chroma[256];
  uint32_t clamp[kTableSize];      // clamp(k, 0, 255) >> m, indexed k - kTableLow
  uint8_t channel[3][kTableSize];  // type 0: (clamp(k) >> drop) << shift per channel
  uint32_t m;                      // largest colour drop of the layout
  int32_t key[3];                  // shift - drop + m per colour channel
  bool per_channel;                // layout uses the channel tables
  bool built;
};

// Builds the luma and chroma tables once and the layout tables when the
// layout's key differs from the last one built; returns the tables.
const ConversionTables* prepare_tables(const ChannelLayout& layout);

// Dither offsets of the table-driven rows for layout l, even phase in set[0].
void table_dither_state(const ChannelLayout& l, DitherState* d);

uint32_t table_rgb32(RowContext* c, uint32_t n, uint32_t x);
uint32_t table_rgb32_alpha(RowContext* c, uint32_t n, uint32_t x);
uint32_t table_rgb16(RowContext* c, uint32_t n, uint32_t x);
uint32_t table_rgb16_alpha(RowContext* c, uint32_t n, uint32_t x);
uint32_t table_rgb332(RowContext* c, uint32_t n, uint32_t x);

}  // namespace vexo
