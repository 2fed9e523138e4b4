#include "sdk/decode/convert/yv12_rows.h"

#include <cstring>

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace vexo {

namespace {

// Writes count bytes (each `times` times) at dest, keeping to the part of the
// chroma plane [low, high): rows past the plane's dest_height / 2 rows are
// not the caller's buffer.
inline void put_chroma(uintptr_t at, const uint8_t* src, uint32_t count, uint32_t times,
                       uintptr_t low, uintptr_t high) {
  if (at < low || at >= high) return;
  uint8_t* dest = reinterpret_cast<uint8_t*>(at);
  size_t room = size_t(high - at);
  if (times == 1) {
    std::memcpy(dest, src, count < room ? count : room);
    return;
  }
  size_t n = size_t(count) * 2 < room ? size_t(count) * 2 : room;
  for (size_t i = 0; i < n; ++i) dest[i] = src[i / 2];
}

template <uint32_t kTimes>
inline uint32_t yv12_copy(RowContext* c, uint32_t n) {
  uint32_t half = (n + 1) / 2;
  if (kTimes == 1) {
    std::memcpy(c->dest, c->luma, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) c->dest[2 * i] = c->dest[2 * i + 1] = c->luma[i];
  }
  if (!(c->row & 1)) {
    put_chroma(c->yv12_cr_dest, c->cr, half, kTimes, c->yv12_cr_low, c->yv12_cr_high);
    put_chroma(c->yv12_cb_dest, c->cb, half, kTimes, c->yv12_cb_low, c->yv12_cb_high);
  }
  c->dest += size_t(n) * kTimes;
  c->luma += n;
  c->alpha += n;
  c->cr += half;
  c->cb += half;
  c->yv12_cr_dest += uintptr_t(half) * kTimes;
  c->yv12_cb_dest += uintptr_t(half) * kTimes;
  return 0;
}

}  // namespace

uint32_t yv12_row(RowContext* c, uint32_t n, uint32_t) { return yv12_copy<1>(c, n); }
uint32_t yv12_row_doubled(RowContext* c, uint32_t n, uint32_t) { return yv12_copy<2>(c, n); }

}  // namespace vexo
