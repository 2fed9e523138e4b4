// A window of its own for each test, on the X server the test run started
// or, without one, on SDL's dummy video driver; and reading back what the
// window shows.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/decode/present/present_internal.h"

namespace vexo::present_test {

struct Rgb {
  uint8_t r, g, b;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("vexo present test", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    pump();
  }
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  static void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
  }
  SDL_Window* window = nullptr;
};

// Pixel of the window surface, for the styles that show through it.
inline Rgb window_surface_pixel(SDL_Window* window, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  const uint8_t* p =
      static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  uint32_t v = 0;
  std::memcpy(&v, p, s->format->BytesPerPixel);
  Rgb c{};
  SDL_GetRGB(v, s->format, &c.r, &c.g, &c.b);
  return c;
}

// Packs an RGB colour as the SurfaceType stores it (the RGB types a screen
// can have).
inline uint32_t pack_rgb(uint32_t type, Rgb c) {
  switch (type) {
    case SURFACE_BGR24:
    case SURFACE_BGRX32:
    case SURFACE_BGRA32:
      return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    case SURFACE_RGB24:
    case SURFACE_RGBX32:
    case SURFACE_RGBA32:
      return uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r;
    case SURFACE_RGB565:
      return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | (c.b >> 3);
    case SURFACE_RGB555:
    case SURFACE_ARGB1555:
      return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | (c.b >> 3);
    default:
      ADD_FAILURE() << "no packing for type " << type;
      return 0;
  }
}

// BT.601 limited range, as SDL converts YUV textures back.
inline void rgb_to_yuv(Rgb c, uint8_t* y, uint8_t* u, uint8_t* v) {
  const double r = c.r, g = c.g, b = c.b;
  *y = uint8_t(16.5 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
  *u = uint8_t(128.5 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
  *v = uint8_t(128.5 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

}  // namespace vexo::present_test
