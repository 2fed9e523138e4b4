// The renderer of the window, shared by the texture styles and reference
// counted like a device object: made by the first texture-style buffer,
// destroyed with the last.
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

struct RenderDevice {
  SDL_Window* window;
  SDL_Renderer* renderer;
  uint32_t users;
  uint32_t owned;       // we created the renderer (else it was the caller's)
  uint32_t scale_caps;
  uint32_t max_texture_width, max_texture_height;
};

RenderDevice device;

// SDL_RenderCopy scales a texture by any factor, up or down, on every
// renderer SDL has; a renderer that cannot create a streaming texture at all
// is refused when the texture is made.
constexpr uint32_t RENDER_COPY_SCALE_CAPS = SCALE_CLASS_MASK;

}  // namespace

SDL_Renderer* open_render_device(SDL_Window* window) {
  if (device.users != 0) {
    if (device.window != window) return nullptr;
    ++device.users;
    return device.renderer;
  }
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  uint32_t owned = 0;
  if (!renderer) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    owned = 1;
  }
  if (!renderer) return nullptr;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) {
    if (owned) SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  device = RenderDevice{window, renderer, 1, owned, RENDER_COPY_SCALE_CAPS,
                        uint32_t(info.max_texture_width), uint32_t(info.max_texture_height)};
  return renderer;
}

void close_render_device() {
  if (device.users == 0 || --device.users != 0) return;
  if (device.owned) SDL_DestroyRenderer(device.renderer);
  device = RenderDevice{};
}

uint32_t render_scale_caps() { return device.scale_caps; }
uint32_t render_max_texture_width() { return device.max_texture_width; }
uint32_t render_max_texture_height() { return device.max_texture_height; }
uint32_t render_device_window_is(SDL_Window* window) {
  return device.users != 0 && device.window == window;
}

}  // namespace vexo
