/*
 * Computes picture sizes, window positions and border areas with integer arithmetic on its
 * arguments alone, keeping no state between calls. stretch_size settles the aspect, then has
 * target_dimension size and classify each axis; doubling_option compares such a size with the
 * source. The other functions place the picture in a window, with the statistics band held as a
 * separate height.
 */
#include "tools/doredode/picture_geometry.h"

namespace doredode {

namespace {

constexpr int32_t kPaintExtent = 4096;  // the largest client area painted

}  // namespace

uint32_t target_dimension(int32_t n, uint32_t bit, int32_t d, uint32_t src, uint32_t screen,
                          uint32_t* buffer_flags) {
  uint32_t t;
  if (n >= 0) {
    // A zero in either part means the axis was not given: source size, no scale class.
    if (n == 0 || d == 0) return src;
    t = uint32_t(n / d);
  } else if (n == -1 && d == 1) {
    t = screen;
  } else {
    // Negative numerators scale the source: -2 doubles, -1;2 halves.
    t = uint32_t(uint64_t(src) * uint32_t(-int64_t(n)) / uint32_t(d ? d : 1));
  }
  // Whole multiples are tested before the general classes. From a source of 320, 640 sets bit * 8,
  // 160 sets bit * 2, 500 sets bit * 4 and 200 sets bit alone.
  if (src != 0 && t != src && t % src == 0) {
    *buffer_flags |= bit * 8;
    return t;
  }
  if (t != 0) {
    if (t == src) return t;
    if (src % t == 0) {
      *buffer_flags |= bit * 2;
      return t;
    }
  }
  if (t > src) *buffer_flags |= bit * 4;
  if (t < src) *buffer_flags |= bit;
  return t;
}

Size stretch_size(const StretchRequest& r, uint32_t w, uint32_t h, uint32_t w_bit, uint32_t h_bit,
                  uint32_t* buffer_flags) {
  int32_t wn = r.width_num, wd = r.width_den, hn = r.height_num, hd = r.height_den;
  // The aspect is kept only when both axes ask for the screen; a single -1;1 fills its own axis.
  // Zero sizes are kept out because both are divisors below.
  if (wn == -1 && wd == 1 && hn == -1 && hd == 1 && w != 0 && h != 0) {
    // The width at full screen height. A 640 x 272 movie on 1024 x 768 would need 1807, too wide,
    // so it becomes 1024 x 435. The denominators stay 1, so target_dimension passes these numbers
    // through.
    const uint64_t c = uint64_t(w) * r.screen_height / h;
    if (c > r.screen_width) {
      wn = int32_t(r.screen_width);
      hn = int32_t(uint64_t(h) * r.screen_width / w);
    } else {
      wn = int32_t(c);
      hn = int32_t(r.screen_height);
    }
  }
  Size s;
  s.width = target_dimension(wn, w_bit, wd, w, r.screen_width, buffer_flags);
  s.height = target_dimension(hn, h_bit, hd, h, r.screen_height, buffer_flags);
  return s;
}

uint32_t doubling_option(uint32_t w, uint32_t h, Size s) {
  // Sizes near 2^31 cannot be doubled in 32 bits; they are never shortcut.
  const uint64_t w2 = uint64_t(w) * 2, h2 = uint64_t(h) * 2;
  if (s.width == w && s.height == h2) return 1;
  if (s.width == w2 && s.height == h) return 3;
  if (s.width == w2 && s.height == h2) return 4;
  return 0;
}

Point centred_position(Point asked, uint32_t window_w, uint32_t window_h, uint32_t screen_w,
                       uint32_t screen_h, int32_t client_offset_x, int32_t client_offset_y) {
  if (asked.x != POSITION_CENTRE) return asked;
  Point p;
  // Compared before subtracting, since the unsigned difference would wrap for a larger window.
  if (window_w > screen_w) {
    p.x = -client_offset_x;
  } else {
    // A 650 wide window on a 1024 screen has 187 to its left, rounded down to 184.
    p.x = int32_t((screen_w - window_w) / 2) & ~3;
  }
  if (window_h > screen_h) {
    p.y = -client_offset_y;
  } else {
    p.y = int32_t((screen_h - window_h) / 2);
  }
  return p;
}

void reserve_stats_band(Placement* p, uint32_t line_width, uint32_t line_height) {
  // For a width of 320 and a line of 406, the picture moves right by 43 rounded down to 40.
  // picture_y stays as it is, because border_bands adds the band height itself.
  if (p->width < line_width) {
    p->picture_x += int32_t((line_width - p->width) / 2) & ~3;
    p->width = line_width;
  }
  p->stats_height = line_height;
  p->height += line_height;
}

Refit refit_picture(uint32_t buffer_w, uint32_t buffer_h, uint32_t cw, uint32_t ch) {
  Refit r{};
  if (buffer_w == 0 || buffer_h == 0) return r;
  // Full height is tried first, and full width if that is too wide. A 640 x 480 buffer in 1000 x
  // 600 becomes 800 x 600 with 100 free on the left.
  uint64_t w = uint64_t(buffer_w) * ch / buffer_h, h = ch;
  if (w > cw) {
    w = cw;
    h = uint64_t(buffer_h) * cw / buffer_w;
  }
  r.width = uint32_t(w);
  r.height = uint32_t(h);
  r.picture_x = w < cw ? int32_t((cw - w) / 2) : 0;
  r.picture_y = h < ch ? int32_t((ch - h) / 2) : 0;
  return r;
}

void border_bands(int32_t picture_x, int32_t picture_y, uint32_t stats_height, uint32_t stretch_w,
                  uint32_t stretch_h, Band out[4]) {
  const int32_t top = picture_y + int32_t(stats_height);
  const int32_t right = picture_x + int32_t(stretch_w);
  const int32_t bottom = top + int32_t(stretch_h);
  // The bands overlap at the corners, and the top one includes the statistics rows. A picture
  // starting left of or above the client area gets a zero-size band there instead of a negative
  // size wrapping to a huge one.
  out[0] = {0, 0, uint32_t(picture_x > 0 ? picture_x : 0), kPaintExtent};
  out[1] = {right, 0, kPaintExtent, kPaintExtent};
  out[2] = {0, 0, kPaintExtent, uint32_t(top > 0 ? top : 0)};
  out[3] = {0, bottom, kPaintExtent, kPaintExtent};
}

}  // namespace doredode
