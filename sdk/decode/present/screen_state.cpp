// The screen as the presentation sees it, and the requested display mode.
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {
ScreenState screen;
RequestedMode request;
}  // namespace

ScreenState& screen_state() { return screen; }
RequestedMode& requested_mode() { return request; }

void measure_screen(SDL_Window* window) {
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(display, &mode) == 0) {
    screen.width = uint32_t(mode.w);
    screen.height = uint32_t(mode.h);
  }
  uint32_t format = SDL_GetWindowPixelFormat(window);
  if (format == SDL_PIXELFORMAT_UNKNOWN) format = mode.format;
  screen.format = format;
  // Padding bits count: a screen of 32-bit pixels with 24 colour bits is 32 bits deep.
  screen.bytes_per_pixel = SDL_BYTESPERPIXEL(format);
  screen.bits_per_pixel = screen.bytes_per_pixel * 8u;
}

void request_display_mode(uint32_t width, uint32_t height, uint32_t depth_code) {
  request = RequestedMode{width, height, depth_code};
}

uint32_t screen_bits_per_pixel() { return screen.bits_per_pixel; }

}  // namespace vexo
