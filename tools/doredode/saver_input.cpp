#include "tools/doredode/saver_input.h"

#include <SDL.h>

#include "tools/doredode/player_state.h"
#include "tools/doredode/playback.h"
#include "tools/doredode/saver_mode.h"

namespace doredode {

namespace {

// Mode 2 asks for the password first; refused, the user's pause comes back
// and the saver plays on.
bool end_attempt(PlayerState& p) {
  if (p.movie) vexo::pause_movie(p.movie, 1);
  if (p.saver_mode == SAVER_SYSTEM && !verify_saver_password(p)) {
    if (p.movie) vexo::pause_movie(p.movie, p.paused ? 1 : 0);
    return false;
  }
  request_quit();
  return true;
}

// Repeated reports of one position are not moves; the sixth move ends.
bool mouse_moved(PlayerState& p, int32_t x, int32_t y) {
  if (x == p.last_mouse_x && y == p.last_mouse_y) return false;
  p.last_mouse_x = x;
  p.last_mouse_y = y;
  if (++p.mouse_moves < SAVER_MOVES_TO_END) return false;
  p.mouse_moves = 0;
  return end_attempt(p);
}

bool focus_lost(PlayerState& p) {
  if (p.saver_mode == SAVER_SYSTEM && !verify_saver_password(p)) return false;
  request_quit();
  return true;
}

}  // namespace

bool saver_input(PlayerState& p, const SDL_Event& e) {
  if (!saver_runs(p.saver_mode)) return false;
  switch (e.type) {
    case SDL_KEYDOWN:
      return end_attempt(p);
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT ||
          e.button.button == SDL_BUTTON_MIDDLE)
        return end_attempt(p);
      return false;
    case SDL_MOUSEMOTION:
      return mouse_moved(p, e.motion.x, e.motion.y);
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) return focus_lost(p);
      return false;
    default:
      return false;
  }
}

}  // namespace doredode
