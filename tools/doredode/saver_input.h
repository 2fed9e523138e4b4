// What ends a running screen saver: keys, mouse buttons, the sixth move of
// the mouse to a new place, and losing the focus.
#pragma once

union SDL_Event;

namespace doredode {

struct PlayerState;

constexpr int SAVER_MOVES_TO_END = 6;

// True when the event was the saver's (the player does nothing more with
// it). Only saver modes 1 and 2 take events.
bool saver_input(PlayerState& p, const SDL_Event& e);

}  // namespace doredode
