// The player's keys beyond the classic four: seeking with the arrows, Home
// and the wheel, full screen with 'f' or a double click, mute with 'm' and
// the volume with '9' and '0'. None of them acts while the logo shows or in
// screen-saver mode; seeking counts as skipping for /U.
#pragma once

#include <cstdint>

#include <SDL.h>

#include "tools/doredode/player_state.h"

namespace doredode {

// Seek distances, in milliseconds of the movie.
constexpr int32_t SEEK_SHORT_MS = 5000;
constexpr int32_t SEEK_LONG_MS = 60000;
constexpr int32_t SEEK_WHEEL_MS = SEEK_SHORT_MS;  // per notch

// Whether the extra keys act now.
bool extra_keys_active(const PlayerState& p);

// The frame a relative seek lands on: delta_ms from frame shown of a movie
// with frame_count frames at dividend / divider frames a second, kept
// within the movie. At least one frame moves for a nonzero delta.
uint32_t seek_target(uint32_t shown, int32_t delta_ms, uint32_t frame_count, uint32_t dividend,
                     uint32_t divider);

// A key (arrows, Home) that arrives only as a key press.
void handle_extra_key(SDL_Keycode key);
// A character: true when it was one of the extra keys.
bool handle_extra_char(uint32_t c);
// A notch count of the wheel, positive away from the user (forward).
void handle_wheel(int32_t notches);
// A left-button press with its click count.
void handle_click(uint32_t clicks);

}  // namespace doredode
