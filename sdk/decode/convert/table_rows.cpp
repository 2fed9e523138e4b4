/*
 * Converts YCbCr rows to RGB with table lookups and small integer weights. prepare_tables fills
 * the one shared table set for a layout, and table_dither_state derives the matching dither
 * offsets. The row functions read both through the context's selection, so the tables must have
 * been prepared for that same layout first. Each row function converts the count given by
 * paired_count, moves the context's pointers past those pixels and returns how many are left.
 */
#include "sdk/decode/convert/table_rows.h"

#include <cstring>

#include "sdk/decode/convert/pixel_math.h"

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace vexo {

namespace {

// Used only under the global blit lock.
ConversionTables g_tables;

inline int32_t clamp255(int32_t k) { return k < 0 ? 0 : (k > 255 ? 255 : k); }

// Luma 16 to 235 is stretched to 0 to 255: 234 gives (218 * 76392) >> 16 = 254. Chroma entries run
// from -52 to 51, so they fit int8_t even though the weights reach 5.
void build_base(ConversionTables* t) {
  for (int32_t y = 0; y < 256; ++y) {
    if (y < 16)
      t->luma[y] = 0;
    else if (y >= 235)
      t->luma[y] = 255;
    else
      t->luma[y] = uint8_t(((y - 16) * 76392) >> 16);
    t->chroma[y] = int8_t(((y - 128) * 26572) >> 16);  // arithmetic shift: floor
  }
}

struct TablePixel {
  const ConversionTables* t;
  int32_t y, a, b;  // Y' and the two chroma terms
};

// The first chroma term comes from Cr and the second from Cb; swapping them exchanges red and blue
// tints.
inline TablePixel table_terms(const ConversionTables* t, uint32_t y, uint32_t cb, uint32_t cr) {
  return {t, t->luma[y], t->chroma[cr], t->chroma[cb]};
}

// There is no bounds check: k must lie in [-384, 640). The result is already shifted right by m,
// so with m = 3 a sum of 300 gives 255 >> 3 = 31.
inline uint32_t clampv(const ConversionTables* t, int32_t k) { return t->clamp[k - kTableLow]; }

}  // namespace

// The returned pointer is the shared set, so a call for another layout overwrites what earlier
// callers hold.
const ConversionTables* prepare_tables(const ChannelLayout& l) {
  ConversionTables* t = &g_tables;
  if (!t->built) build_base(t);
  uint32_t m = 0;
  for (uint32_t ch = 0; ch < 3; ++ch)
    if (l.drop[ch] > m) m = l.drop[ch];
  int32_t key[3];
  bool per_channel = true;
  for (uint32_t ch = 0; ch < 3; ++ch) {
    // Clamp entries have lost m bits, so this is the left shift that puts them in place. With m =
    // 3, a channel of shift 5 and drop 2 gets 6.
    key[ch] = int32_t(l.shift[ch]) - int32_t(l.drop[ch]) + int32_t(m);
    if (int32_t(l.shift[ch]) - int32_t(l.drop[ch]) > 0) per_channel = false;
  }
  // m is compared as well as the key because the clamp entries themselves depend on it.
  if (t->built && std::memcmp(key, t->key, sizeof key) == 0 && t->m == m) return t;
  for (int32_t i = 0; i < kTableSize; ++i) {
    int32_t k = clamp255(i + kTableLow);
    t->clamp[i] = uint32_t(k) >> m;
    for (uint32_t ch = 0; ch < 3; ++ch)
      t->channel[ch][i] = uint8_t(((uint32_t(k) >> l.drop[ch]) << l.shift[ch]) & 0xFF);
  }
  std::memcpy(t->key, key, sizeof key);
  t->m = m;
  t->per_channel = per_channel;
  t->built = true;
  return t;
}

// Offsets must match the bits the lookup discards: each channel's own drop with the channel
// tables, the common m with the clamp table.
void table_dither_state(const ChannelLayout& l, DitherState* d) {
  d->swapped = 0;
  uint32_t m = 0;
  for (uint32_t ch = 0; ch < 3; ++ch)
    if (l.drop[ch] > m) m = l.drop[ch];
  bool per_channel = true;
  for (uint32_t ch = 0; ch < 3; ++ch)
    if (int32_t(l.shift[ch]) - int32_t(l.drop[ch]) > 0) per_channel = false;
  for (uint32_t phase = 0; phase < 2; ++phase)
    for (uint32_t ch = 0; ch < CH_COUNT; ++ch)
      for (uint32_t p = 0; p < 2; ++p) {
        // 24/32-bit layouts have m = 0 and thus no dither.
        uint32_t step = (ch == CH_ALPHA) ? 0 : (per_channel ? l.drop[ch] : m);
        d->set[phase][ch][p] = (ch == CH_ALPHA || step == 0) ? 0 : table_dither(step, phase, p);
      }
}

namespace {

inline void next_chroma(RowContext* c) {
  ++c->cb;
  ++c->cr;
}

// Converts pixels [x, x + m) with pixel(i, col) -> value, stored as T.
template <class T, class F>
inline void table_pixels(RowContext* c, uint32_t m, uint32_t x, F pixel) {
  T* d = reinterpret_cast<T*>(c->dest);
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t col = x + i;
    T v = T(pixel(i, col));
    std::memcpy(d + i, &v, sizeof v);
    // Two pixels share a chroma sample, so it advances after an odd column. Luma and alpha stay
    // put until the loop ends because pixel indexes them by i.
    if (col & 1) next_chroma(c);
  }
  // A run ending on an even column also consumes its half-used sample: x = 0, m = 3 advances once
  // after column 1 and once here.
  if ((x + m) & 1) next_chroma(c);
  c->dest += m * sizeof(T);
  c->luma += m;
  c->alpha += m;
}

template <bool kAlpha>
uint32_t rgb32_rows(RowContext* c, uint32_t n, uint32_t x) {
  const ConversionTables* t = static_cast<const ConversionTables*>(c->sel->tables);
  const ChannelLayout& l = c->sel->layout;
  uint32_t m = paired_count(x, n);
  table_pixels<uint32_t>(c, m, x, [&](uint32_t i, uint32_t) {
    TablePixel p = table_terms(t, c->luma[i], *c->cb, *c->cr);
    // Shifting by the layout's shift alone relies on m being 0. For Y 128, Cr 148, Cb 128 the
    // terms are 130, 8 and 0, giving red 160, green 115, blue 129.
    uint32_t v = (clampv(t, p.y + 4 * p.a - 2) << l.shift[CH_RED]) |
                 (clampv(t, p.y - 2 * p.a - p.b + 1) << l.shift[CH_GREEN]) |
                 (clampv(t, p.y + 5 * p.b - 1) << l.shift[CH_BLUE]);
    if (kAlpha) v |= uint32_t(c->alpha[i]) << 24;
    return v;
  });
  return n - m;
}

template <bool kAlpha>
uint32_t rgb16_rows(RowContext* c, uint32_t n, uint32_t x) {
  const ConversionTables* t = static_cast<const ConversionTables*>(c->sel->tables);
  const ChannelLayout& l = c->sel->layout;
  const int16_t(*dither)[2] = c->sel->dither.current();
  const uint32_t mm = t->m;
  const uint32_t pr = l.shift[CH_RED] + mm - l.drop[CH_RED];
  const uint32_t pg = l.shift[CH_GREEN] + mm - l.drop[CH_GREEN];
  const uint32_t pb = l.shift[CH_BLUE] + mm - l.drop[CH_BLUE];
  uint32_t m = paired_count(x, n);
  table_pixels<uint16_t>(c, m, x, [&](uint32_t i, uint32_t col) {
    TablePixel p = table_terms(t, c->luma[i], *c->cb, *c->cr);
    // One offset on luma serves the three colours, since with a common m their dither entries are
    // equal.
    int32_t y = p.y + dither[CH_RED][col & 1];
    uint32_t v = (clampv(t, y + 4 * p.a - 2) << pr) | (clampv(t, y - 2 * p.a - p.b + 1) << pg) |
                 (clampv(t, y + 5 * p.b - 1) << pb);
    if (kAlpha) v |= alpha_bits(l, c->alpha[i]);
    return v;
  });
  return n - m;
}

}  // namespace

uint32_t table_rgb32(RowContext* c, uint32_t n, uint32_t x) { return rgb32_rows<false>(c, n, x); }
uint32_t table_rgb32_alpha(RowContext* c, uint32_t n, uint32_t x) {
  return rgb32_rows<true>(c, n, x);
}
uint32_t table_rgb16(RowContext* c, uint32_t n, uint32_t x) { return rgb16_rows<false>(c, n, x); }
uint32_t table_rgb16_alpha(RowContext* c, uint32_t n, uint32_t x) {
  return rgb16_rows<true>(c, n, x);
}

uint32_t table_rgb332(RowContext* c, uint32_t n, uint32_t x) {
  const ConversionTables* t = static_cast<const ConversionTables*>(c->sel->tables);
  const int16_t(*d)[2] = c->sel->dither.current();
  uint32_t m = paired_count(x, n);
  table_pixels<uint8_t>(c, m, x, [&](uint32_t i, uint32_t col) {
    TablePixel p = table_terms(t, c->luma[i], *c->cb, *c->cr);
    uint32_t q = col & 1;
    // Channel entries are already dropped and shifted into position, so they are only ORed. Drops
    // differ here, hence a separate dither offset per channel.
    return t->channel[CH_RED][p.y + 4 * p.a - 2 + d[CH_RED][q] - kTableLow] |
           t->channel[CH_GREEN][p.y - 2 * p.a - p.b + 1 + d[CH_GREEN][q] - kTableLow] |
           t->channel[CH_BLUE][p.y + 5 * p.b - 1 + d[CH_BLUE][q] - kTableLow];
  });
  return n - m;
}

}  // namespace vexo
