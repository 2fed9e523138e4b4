// The arithmetic that sizes and places the picture: /W and /H turned into a
// stretched size and scale classes, the doubling shortcut, the window's first
// position, the statistics band, and the refit when the user resizes the
// window. Pure functions, so the whole table of cases can be checked.
#pragma once

#include <cstdint>

namespace doredode {

// Position value meaning "not given: centre the window".
constexpr int32_t POSITION_CENTRE = -3000;

// Scale-class bits of the presentation buffer's flags (bits 24-31).
constexpr uint32_t SCALE_CLASS_BITS = 0xFF000000;

// One axis of /W or /H: numerator n over denominator d, for a source size
// src on a screen of size screen. Adds the scale class found (bit, bit * 2,
// bit * 4 or bit * 8 for shrink, integer shrink, stretch, integer stretch)
// to *buffer_flags and returns the target size.
uint32_t target_dimension(int32_t n, uint32_t bit, int32_t d, uint32_t src, uint32_t screen,
                          uint32_t* buffer_flags);

struct StretchRequest {
  int32_t width_num, width_den, height_num, height_den;
  uint32_t screen_width, screen_height;
};

struct Size {
  uint32_t width, height;
};

// The stretched picture size for a movie of w x h, with the screen fit of
// /W-1 /H-1 (largest size of the movie's aspect that fits the screen).
// w_bit and h_bit are the shrink classes of each axis.
Size stretch_size(const StretchRequest& request, uint32_t w, uint32_t h, uint32_t w_bit,
                  uint32_t h_bit, uint32_t* buffer_flags);

// The doubling shortcut: a picture stretched to exactly twice the movie in
// one or both axes is doubled by the decoder's copy instead of the blit.
// Returns the display option to set (1 height, 3 width, 4 both) or 0.
uint32_t doubling_option(uint32_t w, uint32_t h, Size stretched);

// Where a window of window_w x window_h opens when no position was given:
// centred, x rounded down to a multiple of 4; a window larger than the screen
// starts its client area at the screen's edge.
struct Point {
  int32_t x, y;
};
Point centred_position(Point asked, uint32_t window_w, uint32_t window_h, uint32_t screen_w,
                       uint32_t screen_h, int32_t client_offset_x, int32_t client_offset_y);

// The window rectangle and the picture's offset inside the client area.
struct Placement {
  int32_t x, y;
  uint32_t width, height;
  int32_t picture_x, picture_y;
  uint32_t stats_height;
};

// Reserves the statistics band above the picture: a window narrower than
// the line widens to it (picture centred, offset a multiple of 4), and grows
// by the text height. line_width already holds its margin.
void reserve_stats_band(Placement* p, uint32_t line_width, uint32_t line_height);

// Refit after the user resized the client area to cw x ch (the band already
// taken off ch): the largest picture of the buffer's aspect that fits, centred.
struct Refit {
  uint32_t width, height;  // requested stretched size
  int32_t picture_x, picture_y;
};
Refit refit_picture(uint32_t buffer_w, uint32_t buffer_h, uint32_t cw, uint32_t ch);

// A black band to paint, in client coordinates.
struct Band {
  int32_t x, y;
  uint32_t width, height;
};

// The bands around a picture of stretch_w x stretch_h at (picture_x,
// picture_y + stats_height): left, right, top, bottom, as far as the
// 4096 x 4096 area the window can have. A band of zero size is skipped by
// the painter.
void border_bands(int32_t picture_x, int32_t picture_y, uint32_t stats_height, uint32_t stretch_w,
                  uint32_t stretch_h, Band out[4]);

}  // namespace doredode
