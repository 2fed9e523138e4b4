// The window's icon, drawn by code: a gold ring with a white V on blue.
#pragma once

struct SDL_Window;

namespace doredode {

void set_window_icon(SDL_Window* window);

}  // namespace doredode
