/*
 * Fills one Yuv picture per call, either by sampling a photo or by painting a scene. Painted
 * scenes go in RGB onto a Canvas, which to_yuv then converts, averaging the colour over 2 x 2
 * blocks; sample_photo and draw_noise write the planes directly. Except for draw_logo, which has
 * its own size, the caller must size the picture beforehand. No state is kept between calls: a
 * moving scene depends on the frame number alone, so frames can be drawn in any order.
 */
#include "tools/seqgen/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace seqgen {
namespace {

// 5×7 glyphs, one byte per row, bit 4 = leftmost dot.
struct Glyph {
  char c;
  uint8_t rows[7];
};
// Capitals and digits only. The first row of 'A' is 14, binary 01110, which lights the three
// middle dots.
const Glyph kFont[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}},
    {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'V', {17, 17, 17, 17, 17, 10, 4}},
    {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
};

// Null for a character the font lacks, such as a space.
const uint8_t* glyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g.rows;
  return nullptr;
}

uint8_t clamp8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// Blends the four samples around (x, y). Positions outside the plane are clamped to it, so a view
// that runs past the photo repeats its edge samples. w and h must be at least 1, or w - 1 wraps
// around.
float bilinear(const std::vector<float>& p, uint32_t w, uint32_t h, double x, double y) {
  x = std::clamp(x, 0.0, double(w - 1));
  y = std::clamp(y, 0.0, double(h - 1));
  uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
  uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  double fx = x - x0, fy = y - y0;
  double a = p[size_t(y0) * w + x0] * (1 - fx) + p[size_t(y0) * w + x1] * fx;
  double b = p[size_t(y1) * w + x0] * (1 - fx) + p[size_t(y1) * w + x1] * fx;
  return static_cast<float>(a * (1 - fy) + b * fy);
}

}  // namespace

void Canvas::text(int x, int y, const char* s, int scale, float R, float G, float B) {
  // A letter takes five dots plus one of spacing. The step sits in the loop header so that a
  // character without a glyph still leaves its gap.
  for (; *s; ++s, x += 6 * scale) {
    const uint8_t* rows = glyph(*s);
    if (!rows) continue;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (rows[r] & (16 >> c))
          rect(x + c * scale, y + r * scale, x + (c + 1) * scale, y + (r + 1) * scale, R, G, B);
  }
}

void Canvas::to_yuv(Yuv& out) const {
  out.resize(w, h);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (size_t i = 0; i < size_t(w) * h; ++i)
    out.y[i] = clamp8(0.299f * r[i] + 0.587f * g[i] + 0.114f * b[i]);
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      float R = 0, G = 0, Bv = 0;
      int n = 0;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx) {
          // With an odd size the last block reaches past the edge and takes the last column or row
          // twice: for w = 5 and x = 2, column 5 becomes 4. That way n is always 4.
          uint32_t X = std::min(2 * x + dx, w - 1), Y = std::min(2 * y + dy, h - 1);
          size_t i = size_t(Y) * w + X;
          R += r[i], G += g[i], Bv += b[i], ++n;
        }
      R /= n, G /= n, Bv /= n;
      out.u[size_t(y) * cw + x] = clamp8(128 - 0.168736f * R - 0.331264f * G + 0.5f * Bv);
      out.v[size_t(y) * cw + x] = clamp8(128 + 0.5f * R - 0.418688f * G - 0.081312f * Bv);
    }
}

void sample_photo(const Photo& p, double ox, double oy, double s, Yuv& out) {
  const uint32_t cw = (out.w + 1) / 2, ch = (out.h + 1) / 2;
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x)
      out.y[size_t(y) * out.w + x] = clamp8(bilinear(p.y, p.w, p.h, ox + x * s, oy + y * s));
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      // A chroma sample covers luma columns 2x and 2x + 1, so it is taken halfway between them,
      // and likewise for rows.
      double px = ox + (2 * x + 0.5) * s, py = oy + (2 * y + 0.5) * s;
      out.u[size_t(y) * cw + x] = clamp8(bilinear(p.cb, p.w, p.h, px, py));
      out.v[size_t(y) * cw + x] = clamp8(bilinear(p.cr, p.w, p.h, px, py));
    }
}

void draw_logo(Yuv& out) {
  Canvas c(224, 252);
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x) {
      float t = float(y) / c.h;
      c.set(int(x), int(y), 12 + 20 * t, 16 + 24 * t, 40 + 60 * t);
    }
  // A ring and a thick V inside it.
  const float cx = 112, cy = 100;
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x) {
      // The V is tested after the ring and so covers it where they meet: (52, 50) is about 78 from
      // the centre, inside the ring, but also only 10 from the left stroke.
      float dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      if (d > 74 && d < 84) c.set(int(x), int(y), 240, 170, 40);
      // The V: two strokes from the top corners to the bottom point.
      float u = (y - 50.0f) / 100.0f;
      if (u >= 0 && u <= 1) {
        // From row 50 to row 150 the strokes run from columns 62 and 162 to meet at 112, the
        // ring's centre column.
        float left = 62 + 50 * u, right = 162 - 50 * u;
        if (std::fabs(x - left) < 11 || std::fabs(x - right) < 11)
          c.set(int(x), int(y), 250, 250, 250);
      }
    }
  c.text(52, 200, "VEXO", 5, 240, 170, 40);
  c.to_yuv(out);
}

void draw_demo(uint32_t f, Yuv& out) {
  Canvas c(out.w, out.h);
  const float t = f / 25.0f;
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x) {
      // Stays between 0 and 1, which keeps red within 30 to 90, green within 40 to 130 and blue
      // within 90 to 190.
      float v = 0.5f + 0.5f * std::sin(0.02f * x + 0.7f * t) * std::cos(0.03f * y - 0.4f * t);
      c.set(int(x), int(y), 30 + 60 * v, 40 + 90 * v, 90 + 100 * v);
    }
  for (int i = 0; i < 5; ++i) {
    // Each square has its own speed and starting angle, and the vertical rate differs by a factor
    // of 1.3, so the paths are not plain ellipses.
    float a = t * (0.6f + 0.2f * i) + i;
    int bx = int(c.w / 2 + std::cos(a) * c.w * 0.35f),
        by = int(c.h / 2 + std::sin(a * 1.3f) * c.h * 0.3f);
    int s = 18 + 6 * i;
    c.rect(bx - s / 2, by - s / 2, bx + s / 2, by + s / 2, 250 - 40 * i, 80 + 30 * i, 60 + 35 * i);
  }
  // The caption enters at the right edge and moves left 60 pixels a second. It is under 162 pixels
  // wide, so the extra 300 lets it leave the picture fully before it starts again.
  c.text(int(c.w) - int(std::fmod(t * 60, c.w + 300.0f)), int(c.h) - 30, "VEXO DEMO", 3, 255, 255,
         255);
  c.to_yuv(out);
}

void draw_flat(uint32_t f, Yuv& out) {
  Canvas c(out.w, out.h);
  c.rect(0, 0, int(c.w), int(c.h), 70, 110, 160);
  c.rect(0, int(c.h * 2 / 3), int(c.w), int(c.h), 90, 150, 70);
  // Two pixels a frame, wrapping at the width; the second block uses the width minus x and so
  // moves the other way.
  int x = int(f * 2) % int(c.w);
  c.rect(x, int(c.h / 4), x + 80, int(c.h / 4) + 60, 220, 60, 50);
  c.rect(int(c.w) - x - 50, int(c.h / 2), int(c.w) - x + 50, int(c.h / 2) + 30, 240, 220, 90);
  c.to_yuv(out);
}

void draw_text(uint32_t f, Yuv& out) {
  Canvas c(out.w, out.h);
  c.rect(0, 0, int(c.w), int(c.h), 245, 245, 240);
  static const char* lines[] = {"THE QUICK BROWN FOX JUMPS", "OVER THE LAZY DOG 0123456789",
                                "PACK MY BOX WITH FIVE DOZEN", "LIQUOR JUGS 9876543210"};
  for (int i = 0; i < 24; ++i) {
    int y = i * 18 - int(f % 18) - int(f / 18) * 0;
    c.text(8, y, lines[i % 4], 2, 20, 20, 30 + 10 * (i % 3));
  }
  c.to_yuv(out);
}

void draw_noise(uint32_t f, Yuv& out) {
  // Seeding from the frame number gives a frame the same noise on every run.
  uint32_t s = 12345 + f * 7919;
  // Takes the top 8 bits, as the low bits of such a generator repeat in short cycles. Luma gets
  // the full 0 to 255, while chroma is halved and shifted to 64 to 191, around neutral.
  auto next = [&] { return (s = s * 1103515245u + 12345u) >> 24; };
  for (auto& v : out.y) v = static_cast<uint8_t>(next());
  for (auto& v : out.u) v = static_cast<uint8_t>(64 + next() / 2);
  for (auto& v : out.v) v = static_cast<uint8_t>(64 + next() / 2);
}

}  // namespace seqgen
