#include "tools/doredode/fullscreen.h"

#include <SDL.h>

#include "tools/doredode/player_state.h"

namespace doredode {

void toggle_fullscreen() {
  PlayerState& p = player();
  // A black background already covers the screen with a frameless window.
  if (!p.window || !p.buffer || p.options.black_background) return;
  const bool on = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                  SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The size change arrives as an event and goes through window_resized,
  // which refits the picture, or restores the placement on the way back.
  SDL_SetWindowFullscreen(p.window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace doredode
