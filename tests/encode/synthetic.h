// Test pictures drawn in code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexo_test {

struct Frame420 {
  uint32_t w, h;
  std::vector<uint8_t> y, cb, cr, a;
};

// A textured, moving test picture: gradients, a few hard-edged shapes, text-like
// stripes and noise, shifted by (dx, dy) pixels.
inline Frame420 make_frame(uint32_t w, uint32_t h, int dx, int dy, uint32_t seed) {
  // Planes are packed without padding, so callers pass w as the luma and alpha pitch and (w + 1) /
  // 2 as the chroma pitch.
  Frame420 f{w, h, {}, {}, {}, {}};
  uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  f.y.resize(size_t(w) * h);
  f.a.resize(size_t(w) * h);
  f.cb.resize(size_t(cw) * ch);
  f.cr.resize(size_t(cw) * ch);
  // The noise depends on seed and pixel position, not on dx and dy: it stays in place while the
  // texture moves, so a shifted block rarely matches exactly.
  uint32_t s = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      int X = int(x) + dx, Y = int(y) + dy;
      int v = (X * 3 + Y * 2) & 255;
      if (((X / 24) + (Y / 24)) % 3 == 0) v = 230;
      if ((Y / 6) % 5 == 0 && (X / 3) % 4 != 0 && X % 64 < 40) v = 20;
      s = s * 1103515245u + 12345u;
      // Adds -3 to +4, which can leave the byte range, hence the clamp below.
      v += int((s >> 16) & 7) - 3;
      f.y[size_t(y) * w + x] = uint8_t(std::min(255, std::max(0, v)));
      f.a[size_t(y) * w + x] = uint8_t(((X / 16) % 2) ? 255 : (X * 4) & 255);
    }
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      // Chroma moves by half the luma shift, rounded towards zero: dx = 3 moves it by 1.
      int X = int(x) + dx / 2, Y = int(y) + dy / 2;
      f.cb[size_t(y) * cw + x] = uint8_t(128 + ((X * 2) & 63) - 32);
      f.cr[size_t(y) * cw + x] = uint8_t(((X + Y) / 8) % 2 ? 200 : 60);
    }
  return f;
}

}  // namespace vexo_test
