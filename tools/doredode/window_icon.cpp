/*
 * Computes a 32 x 32 ARGB picture pixel by pixel and gives it to SDL as the window's icon.
 */
#include "tools/doredode/window_icon.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>

namespace doredode {

void set_window_icon(SDL_Window* window) {
  constexpr int kSize = 32;
  static uint32_t pixels[kSize * kSize];  // ARGB
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy);
      uint32_t c = d < 15.5f ? 0xFF1A2860u : 0u;
      if (d > 12.0f && d < 15.0f) c = 0xFFF0AA28u;
      const float u = (y - 8) / 15.0f;
      if (u >= 0 && u <= 1) {
        // Over rows 8 to 23 the strokes close in from columns 9 and 23 and meet at column 16.
        const float left = 9 + 7 * u, right = 23 - 7 * u;
        if (std::fabs(x - left) < 2 || std::fabs(x - right) < 2) c = 0xFFFAFAFAu;
      }
      pixels[y * kSize + x] = c;
    }
  // The surface borrows pixels, so freeing it leaves the array alone.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, kSize, kSize, 32, kSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace doredode
