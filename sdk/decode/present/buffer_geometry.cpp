// Where the picture goes: stretched size and its scale classes, the picture
// offset, the alignment grid of window positions, and how a source
// rectangle lands on the window.
#include "sdk/decode/present/present_internal.h"

namespace vexo {

// Class of one axis, as the W bits (down_bit is SCALE_W_DOWN or SCALE_H_DOWN;
// the others are multiples of it). target is not 0.
uint32_t scale_class(uint32_t source, uint32_t target, uint32_t down_bit) {
  if (target == source) return 0;
  if (source != 0 && target % source == 0) return down_bit * 8;  // integer stretch
  if (source % target == 0) return down_bit * 2;                 // integer shrink
  return target > source ? down_bit * 4 : down_bit;
}

uint32_t set_buffer_scale(PresentationBuffer* buffer, uint32_t width, uint32_t height) {
  if (!buffer) return 0;
  if (width == 0) width = screen_state().width;
  if (height == 0) height = screen_state().height;
  uint32_t accepted = 1;
  const uint32_t wc = width ? scale_class(buffer->width, width, SCALE_W_DOWN) : 1;
  if ((wc & buffer->scale_caps) == wc && width)
    buffer->stretch_width = width;
  else
    accepted = 0;
  const uint32_t hc = height ? scale_class(buffer->height, height, SCALE_H_DOWN) : 1;
  if ((hc & buffer->scale_caps) == hc && height)
    buffer->stretch_height = height;
  else
    accepted = 0;
  buffer->window_width = buffer->stretch_width + buffer->extra_width;
  buffer->window_height = buffer->stretch_height + buffer->extra_height;
  return accepted;
}

uint32_t set_buffer_offset(PresentationBuffer* buffer, int32_t x, int32_t y) {
  if (!buffer) return 0;
  if (SDL_GetWindowFlags(buffer->window) & SDL_WINDOW_MINIMIZED) {
    buffer->minimised = 1;
    return 1;
  }
  buffer->minimised = 0;
  buffer->surface_type |= SURFACE_WHOLE_NEXT;
  buffer->picture_x = x;
  buffer->picture_y = y;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(buffer->window, &wx, &wy);  // the client area's screen origin
  buffer->screen_x = wx + x;
  buffer->screen_y = wy + y;
  const BlitStyleOps* ops = blit_style_info(buffer->style).ops;
  if (ops->overlay_moved) ops->overlay_moved(buffer);
  return 1;
}

void check_window_position(PresentationBuffer* buffer, int32_t* x, int32_t* y) {
  if (!buffer || !x || !y) return;
  const ScreenState& screen = screen_state();
  int32_t sx = *x + buffer->client_offset_x;
  int32_t sy = *y + buffer->client_offset_y;
  if (buffer->is_primary) {
    // The picture is written into screen memory: keep all of it on the screen.
    const int32_t max_x = int32_t(screen.width) - int32_t(buffer->width);
    const int32_t max_y = int32_t(screen.height) - int32_t(buffer->height);
    if (sx > max_x) sx = max_x;
    if (sx < 0) sx = 0;
    if (sy > max_y) sy = max_y;
    if (sy < 0) sy = 0;
  }
  // Rows start on a whole group of bytes: 8 at 4 and 2 bytes per pixel, 24 at 3.
  const int32_t grid = screen.bytes_per_pixel == 4 ? 2 : screen.bytes_per_pixel == 3 ? 8 : 4;
  sx = (sx + grid - 1) & ~(grid - 1);
  *x = sx - buffer->client_offset_x;
  *y = sy - buffer->client_offset_y;
}

// Source rectangle to client rectangle; edges are scaled separately so that
// neighbouring rectangles meet exactly.
SDL_Rect stretched_rect(const PresentationBuffer* buffer, const MovieRect& r) {
  const uint64_t sw = buffer->stretch_width, sh = buffer->stretch_height;
  const int32_t left = int32_t(uint64_t(r.x) * sw / buffer->width);
  const int32_t right = int32_t((uint64_t(r.x) + r.width) * sw / buffer->width);
  const int32_t top = int32_t(uint64_t(r.y) * sh / buffer->height);
  const int32_t bottom = int32_t((uint64_t(r.y) + r.height) * sh / buffer->height);
  return SDL_Rect{left + buffer->picture_x, top + buffer->picture_y, right - left, bottom - top};
}

// The picture's screen rectangle clipped to the screen is not empty, and the
// window can be seen.
uint32_t overlay_on_screen(const PresentationBuffer* buffer) {
  const uint32_t flags = SDL_GetWindowFlags(buffer->window);
  if (!(flags & SDL_WINDOW_SHOWN) || (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return 0;
  const ScreenState& screen = screen_state();
  const int64_t left = buffer->screen_x > 0 ? buffer->screen_x : 0;
  const int64_t top = buffer->screen_y > 0 ? buffer->screen_y : 0;
  int64_t right = int64_t(buffer->screen_x) + buffer->stretch_width;
  int64_t bottom = int64_t(buffer->screen_y) + buffer->stretch_height;
  if (right > int64_t(screen.width)) right = screen.width;
  if (bottom > int64_t(screen.height)) bottom = screen.height;
  return left < right && top < bottom;
}

}  // namespace vexo
