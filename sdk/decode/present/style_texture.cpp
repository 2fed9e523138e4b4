// Styles shown through the window's renderer from a streaming texture: YUV
// overlays (shown as soon as a frame is unlocked, hidden while off screen),
// YUV off-screen textures and an RGB texture in the screen format (shown by
// blit_buffer).
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

// Draws the whole window: black, the picture, the caller's extra. A
// renderer's back buffer holds nothing after a present, so partial redraws
// are not possible.
void present(PresentationBuffer* b) {
  SDL_Renderer* r = b->renderer;
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  if (!b->is_overlay || (b->overlay_shown && overlay_on_screen(b))) {
    const SDL_Rect src{0, 0, int(b->width), int(b->height)};
    const SDL_Rect dst{b->picture_x, b->picture_y, int(b->stretch_width), int(b->stretch_height)};
    SDL_RenderCopy(r, b->texture, &src, &dst);
  }
  if (b->draw_extra) b->draw_extra(b, b->draw_extra_context);
  SDL_RenderPresent(r);
}

uint32_t texture_open(PresentationBuffer* b, uint32_t flags) {
  acquire_render_mode(b->window, (flags & BUFFER_DISPLAY_MODE) != 0);
  b->uses_render_mode = 1;
  b->renderer = open_render_device(b->window);
  if (!b->renderer) {
    set_buffer_error("DirectDraw is not available");
    return 0;
  }
  b->uses_renderer = 1;
  b->is_overlay = b->style >= BLIT_OVERLAY_YV12 && b->style <= BLIT_OVERLAY_UYVY;
  b->is_offscreen = !b->is_overlay;
  const BlitStyleInfo& info = blit_style_info(b->style);
  const uint32_t caps = render_scale_caps();
  const uint32_t requested = flags & SCALE_CLASS_MASK;
  if ((requested & caps) != requested) {
    refuse_style();
    return 0;
  }
  const uint32_t format = info.texture_format ? info.texture_format : screen_state().format;
  const uint32_t type = info.surface_type ? info.surface_type : surface_type_of_format(format);
  if (!usable_surface_type(type)) return 0;
  // YUV textures keep whole chroma pairs in both directions.
  const uint32_t even = info.texture_format ? 1u : 0u;
  const uint32_t tw = (b->width + even) & ~even, th = (b->height + even) & ~even;
  const uint32_t max_w = render_max_texture_width(), max_h = render_max_texture_height();
  if ((max_w && tw > max_w) || (max_h && th > max_h)) {
    refuse_style();
    return 0;
  }
  b->texture =
      SDL_CreateTexture(b->renderer, format, SDL_TEXTUREACCESS_STREAMING, int(tw), int(th));
  if (!b->texture) {
    refuse_style();
    return 0;
  }
  SDL_SetTextureBlendMode(b->texture, SDL_BLENDMODE_NONE);
  b->surface_height = th;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(b->texture, nullptr, &pixels, &pitch) != 0) {
    refuse_style();
    return 0;
  }
  fill_black(type, static_cast<uint8_t*>(pixels), pitch, tw, th);
  SDL_UnlockTexture(b->texture);
  b->scale_caps = caps;
  b->surface_type = type | (b->is_overlay ? SURFACE_ON_SCREEN : requested ? SURFACE_STRETCHED : 0);
  return 1;
}

void texture_close(PresentationBuffer* b) {
  if (b->texture) SDL_DestroyTexture(b->texture);
  b->texture = nullptr;
  if (b->uses_renderer) close_render_device();
  b->uses_renderer = 0;
  b->renderer = nullptr;
}

uint32_t texture_lock(PresentationBuffer* b) {
  void* pixels = nullptr;
  int pitch = 0;
  if (b->minimised || SDL_LockTexture(b->texture, nullptr, &pixels, &pitch) != 0) {
    b->surface_type |= SURFACE_WHOLE_NEXT;
    return 0;
  }
  b->locked_surface = b->texture;
  b->pixels = static_cast<uint8_t*>(pixels);
  b->pitch = pitch;
  return 1;
}

void texture_unlock(PresentationBuffer* b) {
  SDL_UnlockTexture(b->texture);
  if (!b->is_overlay) return;
  // An overlay shows the frame once it is unlocked, where it can be seen.
  if (overlay_on_screen(b)) b->overlay_shown = 1;
  present(b);
}

void texture_blit(PresentationBuffer* b, const MovieRect* rects, uint32_t) {
  // An overlay already shows the unlocked frame; it is drawn again only when
  // the whole window is asked for (after exposure).
  if (b->is_overlay && rects) return;
  present(b);
}

void overlay_moved(PresentationBuffer* b) {
  if (b->is_overlay && b->texture) present(b);
}

}  // namespace

const BlitStyleOps texture_style_ops = {texture_open,   texture_close, texture_lock,
                                        texture_unlock, texture_blit,  overlay_moved};

}  // namespace vexo
