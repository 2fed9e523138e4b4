// The pictures of every sequence, drawn in code or sampled from the photo.
#pragma once

#include <cstdint>

#include "tools/seqgen/media_files.h"

namespace seqgen {

// RGB drawing surface converted to 4:2:0 at the end.
struct Canvas {
  uint32_t w, h;
  std::vector<float> r, g, b;
  Canvas(uint32_t W, uint32_t H) : w(W), h(H), r(size_t(W) * H), g(r.size()), b(r.size()) {}
  void set(int x, int y, float R, float G, float B) {
    if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h) return;
    size_t i = size_t(y) * w + x;
    r[i] = R, g[i] = G, b[i] = B;
  }
  void rect(int x0, int y0, int x1, int y1, float R, float G, float B) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, R, G, B);
  }
  // Text in a 5×7 dot font (capitals, digits, space), each dot scale pixels.
  void text(int x, int y, const char* s, int scale, float R, float G, float B);
  void to_yuv(Yuv& out) const;
};

// Samples the photo: output pixel (x, y) shows photo point (ox + x·s, oy + y·s).
void sample_photo(const Photo& p, double ox, double oy, double s, Yuv& out);

void draw_logo(Yuv& out);                   // 224 × 252
void draw_demo(uint32_t frame, Yuv& out);   // moving shapes, size of out
void draw_flat(uint32_t frame, Yuv& out);   // flat areas, slowly moving
void draw_text(uint32_t frame, Yuv& out);   // scrolling text
void draw_noise(uint32_t frame, Yuv& out);  // random noise

}  // namespace seqgen
