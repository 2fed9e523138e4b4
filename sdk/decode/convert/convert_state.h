// Records shared by the row walk and the pixel converters: the per-call row
// context, the converter selection (process-wide, used under the global blit
// lock), channel layouts and dither state.
#pragma once

#include <cstdint>

namespace vexo {

struct RowContext;
struct ConverterSelection;

// (context, n >= 1, absolute source column) -> trailing pixels left unconverted.
using PixelConverter = uint32_t (*)(RowContext* c, uint32_t n, uint32_t x);
// (context, destination, staged bytes) -> destination byte after what was written.
using FlushCopy = uint8_t* (*)(RowContext* c, uint8_t* dest, const uint8_t* start,
                               const uint8_t* end);

// Pixels [x, x + n) of a row.
struct Span {
  uint32_t x, n;
};
// Converts `rows` rows of `width` pixels from the context's position: in each
// row exactly the given spans (ascending, disjoint), then the end-of-row
// advances. Not for selections with row doubling or the grey chroma buffer.
using RowsConverter = void (*)(RowContext* c, uint32_t width, const Span* spans, uint32_t count,
                               uint32_t rows);

constexpr uint32_t kStagingBytes = 512;
constexpr uint32_t kGrayRunLimit = 256;
constexpr uint32_t kUnlimitedRun = 0xFFFFFFFF;

enum Channel : uint32_t { CH_RED = 0, CH_GREEN = 1, CH_BLUE = 2, CH_ALPHA = 3, CH_COUNT = 4 };

// Bit position and low bits dropped from an 8-bit value, per channel. A
// channel with 8 dropped bits is absent.
struct ChannelLayout {
  uint8_t shift[CH_COUNT];
  uint8_t drop[CH_COUNT];
};

inline bool same_layout(const ChannelLayout& a, const ChannelLayout& b) {
  for (uint32_t i = 0; i < CH_COUNT; ++i)
    if (a.shift[i] != b.shift[i] || a.drop[i] != b.drop[i]) return false;
  return true;
}

// Dither offsets per channel and column parity for the two row phases.
// current() serves the row being converted; the row walk exchanges the two
// after each row by flipping `swapped`.
struct DitherState {
  int16_t set[2][CH_COUNT][2];  // as installed: [0] even phase, [1] odd phase
  uint32_t swapped;
  const int16_t (*current() const)[2] { return set[swapped & 1]; }
};

inline void exchange_dither(DitherState* d) { d->swapped ^= 1; }

// What the selectors install and the walks consume.
struct ConverterSelection {
  PixelConverter run_converter;  // pixel_converter or a row-doubling wrapper; null = none
  PixelConverter pixel_converter;
  RowsConverter rows_converter;  // whole rows of pixel_converter, or null
  FlushCopy flush;
  FlushCopy doubler;
  FlushCopy saved_flush;   // called twice by the row-doubling flush
  uint32_t staging;        // converters write into the staging buffer
  uint32_t out_bytes;      // bytes per output pixel
  uint32_t staging_shift;  // log2 of bytes per staged pixel
  uint32_t out_step;       // destination bytes per source pixel
  ChannelLayout layout;
  DitherState dither;
  const void* tables;     // family tables (table-driven family), else null
  uint32_t layout_known;  // layout holds what the last selection installed
};

// Per call, built by the row set-up. Advances are signed byte counts.
struct RowContext {
  uint8_t* dest;
  const uint8_t* luma;
  const uint8_t* cr;
  const uint8_t* cb;
  const uint8_t* alpha;
  // YV12 chroma destinations as addresses: every walk moves them, but only
  // the YV12 rows turn them into pointers (for other types they start at 0,
  // and for YV12 they may step outside the planes, where nothing is written).
  uintptr_t yv12_cr_dest;
  uintptr_t yv12_cb_dest;
  uintptr_t yv12_cr_row;
  uintptr_t yv12_cb_row;
  intptr_t out_pitch;
  uint32_t row;
  uint32_t end_row;
  uint32_t run_limit;
  intptr_t dest_advance;
  intptr_t luma_advance, alpha_advance;
  intptr_t cr_advance[2], cb_advance[2];
  intptr_t yv12_advance[2];
  intptr_t pitch;
  intptr_t luma_pitch, alpha_pitch, cr_pitch, cb_pitch;
  uint8_t* dest_start;
  // The selection the converters read their layout, dither and tables from.
  ConverterSelection* sel;
  // Byte ranges of the two YV12 chroma planes: rows outside them are not written.
  uintptr_t yv12_cr_low;
  uintptr_t yv12_cr_high;
  uintptr_t yv12_cb_low;
  uintptr_t yv12_cb_high;
};

// Chroma samples touched by pixels [x, x + n) of a row.
inline uint32_t chroma_span(uint32_t x, uint32_t n) { return ((x + n + 1) >> 1) - (x >> 1); }

// Pixels a run of n at column x converts when it may stop only at an even
// column (pairs are never split except by a run of one).
inline uint32_t paired_count(uint32_t x, uint32_t n) {
  return (n > 1 && ((x + n) & 1)) ? n - 1 : n;
}

}  // namespace vexo
