// Display-mode changes: the depth search on SDL display modes, and the two
// reference-counted holders (window-surface styles, renderer styles).
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

struct ModeHolder {
  uint32_t users;
  uint32_t changed;    // a mode was set and must be restored
  SDL_Window* window;  // the window made full screen
};

ModeHolder window_mode;
ModeHolder render_mode;

// How the two holders search: the window-surface one undoes a mode of the
// wrong depth before the next candidate and ends with a resolution-only
// attempt; the renderer one does neither.
struct ModeSearch {
  uint32_t undo_wrong_depth;
  uint32_t resolution_fallback;
};
constexpr ModeSearch WINDOW_SEARCH{1, 1};
constexpr ModeSearch RENDER_SEARCH{0, 0};

// Candidates of a depth code in the order they are tried.
uint32_t depth_candidates(uint32_t code, uint32_t* out) {
  switch (code) {
    case DEPTH_HIGH_COLOUR:
      out[0] = 16;
      out[1] = 32;
      out[2] = 24;
      return 3;
    case DEPTH_TRUE_PREFERRED:
      out[0] = 32;
      out[1] = 24;
      out[2] = 16;
      return 3;
    case DEPTH_TRUE_ONLY:
      out[0] = 32;
      out[1] = 24;
      return 2;
    default:
      out[0] = code;
      return 1;
  }
}

void leave_mode(SDL_Window* window) { SDL_SetWindowFullscreen(window, 0); }

// Sets a full-screen mode of that size and depth (0: any depth) on the
// window's display. 1 on success.
uint32_t try_mode(SDL_Window* window, uint32_t width, uint32_t height, uint32_t depth) {
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    if (uint32_t(mode.w) != width || uint32_t(mode.h) != height) continue;
    if (depth != 0 && SDL_BYTESPERPIXEL(mode.format) * 8u != depth) continue;
    if (SDL_SetWindowDisplayMode(window, &mode) != 0) return 0;
    return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0 ? 1 : 0;
  }
  return 0;
}

// Depth of the mode in force, as the display reports it.
uint32_t current_depth(SDL_Window* window) {
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return SDL_BYTESPERPIXEL(mode.format) * 8u;
}

void run_depth_search(SDL_Window* window, ModeHolder* holder, const ModeSearch& how) {
  RequestedMode& req = requested_mode();
  uint32_t candidates[3];
  const uint32_t count = depth_candidates(req.depth, candidates);
  uint32_t exact = 0;
  for (uint32_t i = 0; i < count && !exact; ++i) {
    if (!try_mode(window, req.width, req.height, candidates[i])) continue;
    holder->changed = 1;
    holder->window = window;
    exact = current_depth(window) == candidates[i];
    if (!exact && how.undo_wrong_depth) leave_mode(window);
  }
  if (!exact && how.resolution_fallback && try_mode(window, req.width, req.height, 0)) {
    holder->changed = 1;
    holder->window = window;
  }
  req = RequestedMode{};
}

uint32_t mode_wanted(uint32_t change) {
  const RequestedMode& req = requested_mode();
  return change && req.width && req.height && req.depth;
}

void release(ModeHolder* holder) {
  if (holder->users == 0) return;
  if (--holder->users == 0 && holder->changed) {
    holder->changed = 0;
    leave_mode(holder->window);
    holder->window = nullptr;
  }
}

}  // namespace

uint32_t acquire_window_mode(SDL_Window* window, uint32_t change) {
  if (render_mode.users != 0) return 0;
  if (mode_wanted(change)) run_depth_search(window, &window_mode, WINDOW_SEARCH);
  measure_screen(window);
  ++window_mode.users;
  return 1;
}

void release_window_mode() { release(&window_mode); }

void acquire_render_mode(SDL_Window* window, uint32_t change) {
  if (render_mode.users == 0) {
    if (mode_wanted(change)) run_depth_search(window, &render_mode, RENDER_SEARCH);
    // Used up by the first renderer-style open, whether or not it changed anything.
    requested_mode() = RequestedMode{};
  }
  measure_screen(window);
  ++render_mode.users;
}

void release_render_mode() { release(&render_mode); }

uint32_t display_mode_changed() { return window_mode.changed | render_mode.changed; }

}  // namespace vexo
