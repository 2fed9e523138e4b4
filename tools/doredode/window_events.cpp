/*
 * Hands each SDL event to the code that answers it, with the state shared through the one
 * PlayerState that player() returns. dispatch_event offers an event to saver_input first, and what
 * that does not take goes on to the window, key, text or mouse branch. Key presses and typed text
 * meet in handle_char, which checks the disabled controls before acting on its own four characters
 * and passes the others to handle_extra_char. A false result comes from SDL_QUIT alone and tells
 * the caller to stop.
 */
#include "tools/doredode/window_events.h"

#include <SDL.h>

#include "tools/doredode/extra_keys.h"
#include "tools/doredode/logo.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/playback.h"
#include "tools/doredode/saver_input.h"
#include "tools/doredode/window.h"

namespace doredode {

namespace {

void focus_changed(PlayerState& p, bool focus) {
  // Gaining focus goes back to the state in p.paused instead of simply resuming, so a movie the
  // user had paused stays paused.
  if (p.options.pause_on_focus_loss && p.movie)
    vexo::pause_movie(p.movie, focus ? (p.paused ? 1 : 0) : 1);
  p.has_focus = focus ? 1 : 0;
}

void window_event(PlayerState& p, const SDL_WindowEvent& e) {
  if (!p.window || e.windowID != SDL_GetWindowID(p.window)) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      paint_window();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      window_resized(uint32_t(e.data1), uint32_t(e.data2));
      break;
    case SDL_WINDOWEVENT_MOVED:
      window_moved();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focus_changed(p, true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focus_changed(p, false);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // Closed by the window manager: the run ends as its window goes.
      p.quitting = 1;
      destroy_window();
      break;
    default:
      break;
  }
}

}  // namespace

void handle_char(uint32_t c) {
  PlayerState& p = player();
  const uint32_t disabled = p.options.disabled_controls;
  switch (c) {
    case 13:
      if (!(disabled & CONTROL_PAUSE) && p.movie) vexo::pause_movie(p.movie, 0);
      break;
    case 27:
      if (!(disabled & CONTROL_QUIT)) request_quit();
      break;
    case 32:
      if (!(disabled & CONTROL_PAUSE)) {
        p.paused = ~p.paused;
        if (p.movie) vexo::pause_movie(p.movie, p.paused ? 1 : 0);
      }
      break;
    case 46:
      if (!(disabled & CONTROL_SKIP) && !p.logo_showing) p.skip_requested = 1;
      break;
    default:
      handle_extra_char(c);
      break;
  }
}

bool dispatch_event(const SDL_Event& e) {
  PlayerState& p = player();
  if (saver_input(p, e)) return true;
  switch (e.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      window_event(p, e.window);
      break;
    case SDL_KEYDOWN:
      // Enter and Esc arrive as keys only; printable characters as text.
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) handle_char(13);
      if (e.key.keysym.sym == SDLK_ESCAPE) handle_char(27);
      handle_extra_key(e.key.keysym.sym);
      break;
    case SDL_TEXTINPUT:
      // SDL gives the text as UTF-8 and it goes on byte by byte, so a character beyond ASCII
      // reaches handle_char as several values of 128 or more.
      for (const char* c = e.text.text; *c; ++c) handle_char(uint8_t(*c));
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) handle_click(e.button.clicks);
      break;
    case SDL_MOUSEWHEEL:
      handle_wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && p.logo_showing) open_home_page();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace doredode
