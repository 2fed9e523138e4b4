#include "tools/doredode/fullscreen.h"

#include <SDL.h>

#include "tools/doredode/player_state.h"

namespace doredode {

namespace {

// The window as it was before going full screen.
struct WindowedPlace {
  uint32_t active;
  int x, y, width, height;
  SDL_bool bordered;
};

WindowedPlace g_windowed{};

}  // namespace

void toggle_fullscreen() {
  PlayerState& p = player();
  // A black background already covers the screen with a frameless window.
  if (!p.window || !p.buffer || p.options.black_background) return;
  SDL_Window* w = p.window;
  // The size changes arrive as events and go through window_resized, which
  // refits the picture, or restores the placement's picture on the way back.
  if (!g_windowed.active) {
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(w), &screen) != 0) return;
    g_windowed.active = 1;
    SDL_GetWindowPosition(w, &g_windowed.x, &g_windowed.y);
    SDL_GetWindowSize(w, &g_windowed.width, &g_windowed.height);
    g_windowed.bordered = (SDL_GetWindowFlags(w) & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE;
    // Covering the screen first makes it full screen even where no window
    // manager honours the full-screen state the next call asks for.
    SDL_SetWindowBordered(w, SDL_FALSE);
    SDL_SetWindowPosition(w, screen.x, screen.y);
    SDL_SetWindowSize(w, screen.w, screen.h);
    SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    g_windowed.active = 0;
    SDL_SetWindowFullscreen(w, 0);
    SDL_SetWindowBordered(w, g_windowed.bordered);
    SDL_SetWindowSize(w, g_windowed.width, g_windowed.height);
    SDL_SetWindowPosition(w, g_windowed.x, g_windowed.y);
  }
}

}  // namespace doredode
