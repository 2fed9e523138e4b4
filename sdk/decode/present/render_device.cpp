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
  uint32_t owned;  // we created the renderer (else it was the caller's)
  uint32_t scale_caps;
  uint32_t max_texture_width, max_texture_height;
};

RenderDevice device;

// glGetString, reached through SDL so that nothing links against GL.
using GetString = const unsigned char* (*)(unsigned int name);
constexpr unsigned int GL_RENDERER_NAME = 0x1F01;

// An OpenGL renderer whose GL draws on the processor (no graphics card, as
// under a virtual X server) spends about ten times the processor time of
// SDL's own software renderer per frame; such a GL is passed over unless
// the user chose the renderer.
bool drawn_by_processor(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (SDL_strncmp(info.name, "opengl", 6) != 0) return false;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string || !SDL_GL_GetCurrentContext()) return false;
  const char* name = reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME));
  if (!name) return false;
  static const char* const SOFTWARE_GL[] = {"llvmpipe", "softpipe", "swrast",
                                            "Software Rasterizer"};
  for (const char* soft : SOFTWARE_GL) {
    if (SDL_strstr(name, soft)) return true;
  }
  return false;
}

SDL_Renderer* create_renderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer && !(chosen && *chosen) && drawn_by_processor(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  return renderer;
}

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
    renderer = create_renderer(window);
    owned = 1;
  }
  if (!renderer) return nullptr;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) {
    if (owned) SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  device = RenderDevice{window,
                        renderer,
                        1,
                        owned,
                        RENDER_COPY_SCALE_CAPS,
                        uint32_t(info.max_texture_width),
                        uint32_t(info.max_texture_height)};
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
