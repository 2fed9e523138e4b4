// Opening and closing a presentation buffer, and the per-frame operations,
// which the buffer's style serves.
#include <cstdlib>

#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

void release_parts(PresentationBuffer* buffer) {
  blit_style_info(buffer->style).ops->close(buffer);
  if (buffer->uses_window_mode) release_window_mode();
  if (buffer->uses_render_mode) release_render_mode();
  buffer->uses_window_mode = buffer->uses_render_mode = 0;
}

// The window surface in plain memory, sent to the window rectangle by
// rectangle (also under SDL's software renderer). SDL's default on X11
// stands a hidden renderer and texture behind it that redraw the whole
// window per update: about 9 ms of processor time per 1280 x 720 frame
// without a graphics card, against 0.04 ms. The environment still overrides.
void use_plain_window_surface() { SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); }

// Window frame around the client area; none where SDL cannot tell.
void measure_window(PresentationBuffer* buffer) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(buffer->window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;
  }
  buffer->client_offset_x = left;
  buffer->client_offset_y = top;
  buffer->extra_width = uint32_t(left + right);
  buffer->extra_height = uint32_t(top + bottom);
  buffer->window_width = buffer->extra_width + buffer->width;
  buffer->window_height = buffer->extra_height + buffer->height;
}

}  // namespace

PresentationBuffer* open_buffer(SDL_Window* window, uint32_t width, uint32_t height,
                                uint32_t flags) {
  if (!window || width == 0 || height == 0) return nullptr;
  uint32_t style = flags & BLIT_STYLE_MASK;
  if (style >= BLIT_STYLE_COUNT) {
    refuse_style();
    return nullptr;
  }
  auto* buffer = static_cast<PresentationBuffer*>(std::calloc(1, sizeof(PresentationBuffer)));
  if (!buffer) {
    set_buffer_error("Out of memory.");
    return nullptr;
  }
  buffer->window = window;
  buffer->width = width;
  buffer->height = height;
  buffer->surface_height = height;
  buffer->style = style == BLIT_AUTOMATIC ? BLIT_SOFTWARE_SURFACE : style;
  use_plain_window_surface();
  if (!blit_style_info(buffer->style).ops->open(buffer, flags)) {
    release_parts(buffer);
    std::free(buffer);
    return nullptr;
  }
  const ScreenState& screen = screen_state();
  buffer->screen_width = screen.width;
  buffer->screen_height = screen.height;
  buffer->screen_depth = screen.bits_per_pixel;
  measure_window(buffer);
  set_buffer_offset(buffer, 0, 0);
  set_buffer_scale(buffer, width, height);
  return buffer;
}

void close_buffer(PresentationBuffer* buffer) {
  if (!buffer) return;
  if (buffer->locked_surface) unlock_buffer(buffer);
  release_parts(buffer);
  std::free(buffer);
}

uint32_t lock_buffer(PresentationBuffer* buffer) {
  if (!buffer || buffer->locked_surface) return 0;
  return blit_style_info(buffer->style).ops->lock(buffer);
}

uint32_t unlock_buffer(PresentationBuffer* buffer) {
  if (!buffer) return 0;
  if (buffer->locked_surface) blit_style_info(buffer->style).ops->unlock(buffer);
  buffer->locked_surface = nullptr;
  buffer->pixels = nullptr;
  buffer->pitch = 0;
  buffer->surface_type &= ~SURFACE_WHOLE_NEXT;
  return 1;
}

void blit_buffer(PresentationBuffer* buffer, const MovieRect* rects, uint32_t count) {
  if (!buffer || count == 0) return;
  blit_style_info(buffer->style).ops->blit(buffer, rects, count);
}

uint32_t clear_buffer(PresentationBuffer* buffer) {
  if (!lock_buffer(buffer)) return 0;
  uint32_t width = buffer->width;
  // The chroma planes of a YV12 texture sit behind its whole, even-sized luma plane.
  if ((buffer->surface_type & SURFACE_TYPE_MASK) == SURFACE_YV12) width = (width + 1) & ~1u;
  fill_black(buffer->surface_type, buffer->pixels, buffer->pitch, width, buffer->surface_height);
  return unlock_buffer(buffer);
}

void fill_window_black(PresentationBuffer* buffer, int32_t x, int32_t y, int32_t width,
                       int32_t height) {
  // Texture styles clear the whole window on every blit.
  if (!buffer || buffer->renderer || width <= 0 || height <= 0) return;
  SDL_Surface* window_surface = SDL_GetWindowSurface(buffer->window);
  if (!window_surface) return;
  SDL_Rect r{x, y, width, height};
  SDL_Rect all{0, 0, window_surface->w, window_surface->h};
  SDL_Rect clipped;
  if (!SDL_IntersectRect(&r, &all, &clipped)) return;
  SDL_FillRect(window_surface, &clipped, 0);
  SDL_UpdateWindowSurfaceRects(buffer->window, &clipped, 1);
}

}  // namespace vexo
