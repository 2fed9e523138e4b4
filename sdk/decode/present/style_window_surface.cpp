// Styles shown through the window's own surface: the surface written in
// place (style 1), and a software surface in the screen format blitted to it,
// scaled (the automatic style 2, and style 10).
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

constexpr uint32_t SHOWN_BATCH = 16;

// Shows the window-surface rectangles under the given source rectangles
// (copying the software surface there first when there is one), and the
// caller's extra band.
void show_on_window(PresentationBuffer* b, const MovieRect* rects, uint32_t count) {
  SDL_Surface* window_surface = SDL_GetWindowSurface(b->window);
  if (!window_surface) return;
  const SDL_Rect all{0, 0, window_surface->w, window_surface->h};
  SDL_Rect shown[SHOWN_BATCH];
  uint32_t n = 0;
  const MovieRect whole{0, 0, b->width, b->height};
  if (!rects) count = 1;
  for (uint32_t i = 0; i < count; ++i) {
    MovieRect r = rects ? rects[i] : whole;
    if (r.x >= b->width || r.y >= b->height) continue;
    if (r.width > b->width - r.x) r.width = b->width - r.x;
    if (r.height > b->height - r.y) r.height = b->height - r.y;
    SDL_Rect dst = stretched_rect(b, r);
    if (dst.w <= 0 || dst.h <= 0) continue;
    if (b->surface) {
      SDL_Rect src{int(r.x), int(r.y), int(r.width), int(r.height)};
      if (dst.w == src.w && dst.h == src.h)
        SDL_BlitSurface(b->surface, &src, window_surface, &dst);
      else
        SDL_BlitScaled(b->surface, &src, window_surface, &dst);  // nearest pixel, no smoothing
    } else if (!SDL_IntersectRect(&dst, &all, &dst)) {
      continue;
    }
    if (dst.w <= 0 || dst.h <= 0) continue;
    shown[n++] = dst;
    if (n == SHOWN_BATCH) {
      SDL_UpdateWindowSurfaceRects(b->window, shown, int(n));
      n = 0;
    }
  }
  if (b->draw_extra) {
    b->draw_extra(b, b->draw_extra_context);
    const SDL_Rect band{b->extra_x, b->extra_y, b->extra_w, b->extra_h};
    if (n == SHOWN_BATCH) {
      SDL_UpdateWindowSurfaceRects(b->window, shown, int(n));
      n = 0;
    }
    if (SDL_IntersectRect(&band, &all, &shown[n])) ++n;
  }
  if (n) SDL_UpdateWindowSurfaceRects(b->window, shown, int(n));
}

void lock_refused(PresentationBuffer* b) { b->surface_type |= SURFACE_WHOLE_NEXT; }

// Primary style.

uint32_t primary_open(PresentationBuffer* b, uint32_t flags) {
  acquire_render_mode(b->window, (flags & BUFFER_DISPLAY_MODE) != 0);
  b->uses_render_mode = 1;
  b->is_primary = 1;
  // Written in place: nothing can scale it. A window shown through a renderer
  // has no surface of its own to write.
  if ((flags & SCALE_CLASS_MASK) || SDL_GetRenderer(b->window)) {
    refuse_style();
    return 0;
  }
  SDL_Surface* window_surface = SDL_GetWindowSurface(b->window);
  if (!window_surface) {
    refuse_style();
    return 0;
  }
  const uint32_t type = surface_type_of_format(window_surface->format->format);
  if (!usable_surface_type(type)) return 0;
  b->surface_type = type | SURFACE_ON_SCREEN;
  b->scale_caps = 0;
  b->protect_cursor = probe_software_cursor();
  return 1;
}

void primary_close(PresentationBuffer*) {}

uint32_t primary_lock(PresentationBuffer* b) {
  if (b->minimised) {
    lock_refused(b);
    return 0;
  }
  if (b->protect_cursor) {
    b->cursor_hide_count = hide_cursor_over(b->screen_x, b->screen_y, b->width, b->height);
  }
  // The window surface is remade when the window changes size; the picture
  // must lie wholly inside the current one.
  SDL_Surface* s = SDL_GetWindowSurface(b->window);
  const uint32_t type = b->surface_type & SURFACE_TYPE_MASK;
  const bool fits = s && surface_type_of_format(s->format->format) == type && b->picture_x >= 0 &&
                    b->picture_y >= 0 && int64_t(b->picture_x) + b->width <= s->w &&
                    int64_t(b->picture_y) + b->height <= s->h;
  if (!fits || (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)) {
    show_cursor_times(b->cursor_hide_count);
    b->cursor_hide_count = 0;
    lock_refused(b);
    return 0;
  }
  b->locked_surface = s;
  b->pitch = s->pitch;
  b->pixels = static_cast<uint8_t*>(s->pixels) + intptr_t(b->picture_y) * s->pitch +
              intptr_t(b->picture_x) * surface_type_bytes(type);
  return 1;
}

void primary_unlock(PresentationBuffer* b) {
  auto* s = static_cast<SDL_Surface*>(b->locked_surface);
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  show_cursor_times(b->cursor_hide_count);
  b->cursor_hide_count = 0;
}

// Software surface styles.

uint32_t software_open(PresentationBuffer* b, uint32_t flags) {
  const uint32_t change = (flags & BUFFER_DISPLAY_MODE) != 0;
  const uint32_t requested = flags & SCALE_CLASS_MASK;
  const uint32_t system = b->style == BLIT_OFFSCREEN_SYSTEM;
  // With the renderer styles' mode held, the automatic style shares it.
  if (!system && acquire_window_mode(b->window, change)) {
    b->uses_window_mode = 1;
  } else {
    acquire_render_mode(b->window, change);
    b->uses_render_mode = 1;
  }
  const ScreenState& screen = screen_state();
  uint32_t type = 0, format = 0, surface_width = b->width;
  if (!system) {
    if (screen.bytes_per_pixel < 2) {
      set_buffer_error("256 color mode not supported.");
      return 0;
    }
    const uint32_t bytes = screen.bytes_per_pixel > 4 ? 4 : screen.bytes_per_pixel;
    format = software_surface_format(screen.format, bytes, &type);
    // Rows of whole 32-byte groups; a row must fit a signed 32-bit pitch.
    const uint64_t row = (uint64_t(b->width) * bytes + 31u) & ~uint64_t(31);
    if (row > uint64_t(INT32_MAX)) {
      set_buffer_error("Unable to create DIBSection.");
      return 0;
    }
    surface_width = uint32_t(row / bytes);
  } else {
    b->is_offscreen = 1;
    format = screen.format;
    type = surface_type_of_format(format);
    if (!usable_surface_type(type)) return 0;
    if (type >= SURFACE_YUY2) {
      refuse_style();
      return 0;
    }
  }
  b->surface = SDL_CreateRGBSurfaceWithFormat(0, int(surface_width), int(b->height),
                                              int(SDL_BITSPERPIXEL(format)), format);
  if (!b->surface) {
    if (system)
      refuse_style();
    else
      set_buffer_error("Unable to create DIBSection.");
    return 0;
  }
  SDL_SetSurfaceBlendMode(b->surface, SDL_BLENDMODE_NONE);
  // SDL_BlitScaled scales either way by any factor.
  b->scale_caps = SCALE_CLASS_MASK;
  b->surface_type = type | (requested ? SURFACE_STRETCHED : 0);
  return 1;
}

void software_close(PresentationBuffer* b) {
  SDL_FreeSurface(b->surface);
  b->surface = nullptr;
}

uint32_t software_lock(PresentationBuffer* b) {
  if (b->is_offscreen && b->minimised) {
    lock_refused(b);
    return 0;
  }
  b->locked_surface = b->surface;
  b->pixels = static_cast<uint8_t*>(b->surface->pixels);
  b->pitch = b->surface->pitch;
  return 1;
}

void software_unlock(PresentationBuffer*) {}

}  // namespace

const BlitStyleOps primary_style_ops = {primary_open,   primary_close,  primary_lock,
                                        primary_unlock, show_on_window, nullptr};
const BlitStyleOps software_style_ops = {software_open,   software_close, software_lock,
                                         software_unlock, show_on_window, nullptr};

}  // namespace vexo
