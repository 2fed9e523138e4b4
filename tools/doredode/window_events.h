// SDL events as the player's window messages: keys and text as characters,
// exposure as repaint, size, move, focus, close and the mouse button.
#pragma once

#include <cstdint>

union SDL_Event;

namespace doredode {

// The character keys: Enter, Esc, Space and '.'.
void handle_char(uint32_t c);

// One event; false when it is the quit that ends the main loop.
bool dispatch_event(const SDL_Event& event);

}  // namespace doredode
