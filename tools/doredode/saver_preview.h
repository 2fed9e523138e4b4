// The screen-saver preview: the player's window as a child of another
// program's X11 window, covering its client area, and the watch that ends
// the run when that window goes.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace doredode {

// The client size of the window with this X11 id; false when it does not
// exist (or there is no X display).
bool preview_client_size(uint32_t window_id, uint32_t* width, uint32_t* height);

// A child window of the preview window, wrapped for SDL; null on failure.
SDL_Window* create_preview_window(uint32_t window_id);

// True once the preview window (and with it the child) has been destroyed.
bool preview_window_gone();

// Destroys the child if it still exists and closes the watch; after the SDL
// wrapper is gone.
void close_preview_window();

}  // namespace doredode
