// Screen-saver mode: what the argument of a saver asks for, and what the
// player does before its window exists for each request.
#pragma once

#include <cstdint>
#include <string>

namespace doredode {

struct PlayerState;

// saver_mode values; any value above SAVER_CONFIGURE is the X11 id of the
// window to preview in. After the argument, SAVER_NONE is a preview request
// without a window.
constexpr uint32_t SAVER_NONE = 0;
constexpr uint32_t SAVER_RUN = 1;        // no argument, or one not listed below
constexpr uint32_t SAVER_SYSTEM = 2;     // "/s": the desktop's own screen saver
constexpr uint32_t SAVER_CONFIGURE = 3;  // "/c"

inline constexpr const char* SAVER_NO_SETTINGS_TEXT = "There are no settings for this screensaver.";
inline constexpr uint32_t SAVER_PREVIEW_DELAY_MS = 500;

inline bool saver_previews(uint32_t mode) { return mode > SAVER_CONFIGURE; }
inline bool saver_runs(uint32_t mode) { return mode == SAVER_RUN || mode == SAVER_SYSTEM; }

// The first '/' or '-' and the letter after it: 'c' configure, 's' run as the
// system's saver, 'p' preview in the window whose decimal id follows (the
// first digits after the switch; 0 when there are none). Anything else runs.
uint32_t parse_saver_argument(const std::string& text);

// The process's arguments as one text, joined by spaces, as they came.
std::string saver_argument_text(int argc, const char* const* argv);

// Applies the request to the options. Returns the exit code when the run
// ends here (configure: the no-settings message, 0; a preview without a
// window: 0), otherwise -1.
int dispatch_saver_mode(PlayerState& p);

// Sizes the picture to the preview window's client area; false when that
// window cannot be found.
bool fit_preview(PlayerState& p);

// Mode 2 has no password provider here: the check passes, once and for all.
bool verify_saver_password(PlayerState& p);

}  // namespace doredode
