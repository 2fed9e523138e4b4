// C rows of the SIMD family: the reference arithmetic one pixel at a time.
#include <cstring>

#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/convert/simd_rows.h"

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace vexo {

namespace {

inline void next_chroma(RowContext* c) {
  ++c->cb;
  ++c->cr;
}

}  // namespace

void rgb32_pixels(RowContext* c, uint32_t m, uint32_t x, bool with_alpha) {
  const ChannelLayout& l = c->sel->layout;
  uint8_t* d = c->dest;
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t col = x + i;
    uint32_t v = reference_pixel(l, nullptr, 0, c->luma[i], *c->cb, *c->cr);
    if (with_alpha) v |= uint32_t(c->alpha[i]) << 24;
    std::memcpy(d + 4 * i, &v, 4);
    if (col & 1) next_chroma(c);
  }
  if ((x + m) & 1) next_chroma(c);
  c->dest = d + 4 * m;
  c->luma += m;
  c->alpha += m;
}

void rgb16_pixels(RowContext* c, uint32_t m, uint32_t x, bool with_alpha, uint32_t bytes) {
  const ChannelLayout& l = c->sel->layout;
  const int16_t(*dither)[2] = c->sel->dither.current();
  uint8_t* d = c->dest;
  for (uint32_t i = 0; i < m; ++i) {
    uint32_t col = x + i;
    uint32_t v = reference_pixel(l, dither, col & 1, c->luma[i], *c->cb, *c->cr);
    if (with_alpha) v |= alpha_bits(l, c->alpha[i]);
    if (bytes == 2) {
      uint16_t p = uint16_t(v);
      std::memcpy(d + 2 * i, &p, 2);
    } else {
      d[i] = uint8_t(v);
    }
    if (col & 1) next_chroma(c);
  }
  if ((x + m) & 1) next_chroma(c);
  c->dest = d + bytes * m;
  c->luma += m;
  c->alpha += m;
}

void packed_yuv_pixels(RowContext* c, uint32_t m, uint32_t x, bool uyvy) {
  uint8_t* d = c->dest;
  const uint8_t* y = c->luma;
  uint32_t i = 0;
  // Byte order of a 16-bit unit and of a pair: luma first for YUY2.
  const uint32_t yl = uyvy ? 1 : 0, cl = uyvy ? 0 : 1;
  if (m && (x & 1)) {  // lone odd pixel: its pair's Cr
    d[yl] = y[0];
    d[cl] = *c->cr;
    d += 2;
    i = 1;
    next_chroma(c);
  }
  for (; i + 1 < m; i += 2) {
    d[yl] = y[i];
    d[cl] = *c->cb;
    d[2 + yl] = y[i + 1];
    d[2 + cl] = *c->cr;
    d += 4;
    next_chroma(c);
  }
  if (i < m) {  // lone even pixel at the end of a row: Cb
    d[yl] = y[i];
    d[cl] = *c->cb;
    d += 2;
    next_chroma(c);
  }
  c->dest = d;
  c->luma += m;
  c->alpha += m;
}

namespace {

uint32_t rgb32_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = simd_run_count(x, n);
  rgb32_pixels(c, m, x, false);
  return n - m;
}
uint32_t rgb32_alpha_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = simd_run_count(x, n);
  rgb32_pixels(c, m, x, true);
  return n - m;
}
uint32_t rgb16_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = simd_run_count(x, n);
  rgb16_pixels(c, m, x, false, 2);
  return n - m;
}
uint32_t rgb16_alpha_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = simd_run_count(x, n);
  rgb16_pixels(c, m, x, true, 2);
  return n - m;
}
uint32_t rgb332_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = simd_run_count(x, n);
  rgb16_pixels(c, m, x, false, 1);
  return n - m;
}

}  // namespace

uint32_t convert_yuy2_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = paired_count(x, n);
  packed_yuv_pixels(c, m, x, false);
  return n - m;
}
uint32_t convert_uyvy_c(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = paired_count(x, n);
  packed_yuv_pixels(c, m, x, true);
  return n - m;
}

const SimdRows kSimdRowsC = {"c",      rgb32_c,        rgb32_alpha_c,  rgb16_c, rgb16_alpha_c,
                             rgb332_c, convert_yuy2_c, convert_uyvy_c, nullptr, nullptr,
                             nullptr,  nullptr,        nullptr,        nullptr, nullptr,
                             nullptr,  nullptr,        nullptr};

}  // namespace vexo
