/*
 * Turns a screen saver's argument into a mode number and adapts the player's options to it.
 * run_player stores the parsed mode in the player state, then dispatches on it after the command
 * line has filled the options and before the window is created, so the values set here replace the
 * parsed ones.
 */
#include "tools/doredode/saver_mode.h"

#include <vexo/vexo.h>

#include "tools/doredode/message_box.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/saver_preview.h"
#include "tools/doredode/window.h"

namespace doredode {

namespace {

constexpr uint32_t kAllControls = 15;  // no key of the player acts

}  // namespace

uint32_t parse_saver_argument(const std::string& text) {
  const size_t at = text.find_first_of("/-");
  if (at == std::string::npos || at + 1 >= text.size()) return SAVER_RUN;
  switch (text[at + 1]) {
    case 'C':
    case 'c':
      return SAVER_CONFIGURE;
    case 'S':
    case 's':
      return SAVER_SYSTEM;
    case 'P':
    case 'p': {
      // Skips whatever stands between the letter and the id, so "/p 1234" and "/p:1234" both give
      // 1234.
      size_t i = at;
      while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
      uint32_t id = 0;
      // Window ids are 32 bits; longer digit runs wrap.
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        id = id * 10u + uint32_t(text[i] - '0');
      // Without digits this is 0, equal to SAVER_NONE, on which dispatch_saver_mode ends the run.
      return id;
    }
    default:
      return SAVER_RUN;
  }
}

std::string saver_argument_text(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

int dispatch_saver_mode(PlayerState& p) {
  PlayerOptions& o = p.options;
  if (p.saver_mode == SAVER_NONE) return 0;
  if (p.saver_mode == SAVER_CONFIGURE) {
    show_message_box(nullptr, PLAYER_TITLE, SAVER_NO_SETTINGS_TEXT, MESSAGE_ICON_NONE,
                     MESSAGE_BUTTONS_OK);
    return 0;
  }
  if (saver_runs(p.saver_mode)) {
    o.always_on_top = 1;
    o.disabled_controls = kAllControls;
    return -1;
  }
  // A preview never changes the screen mode and plays no sound.
  o.buffer_flags &= ~BUFFER_FLAGS_DISPLAY_MODE;
  o.display_mode = DisplayModeRequest{};
  // The low bit keeps the start time nonzero, because main_loop reads 0 as no delay pending.
  p.preview_start = now_ms() | 1;
  o.open_flags |= vexo::OPEN_SOUND_TRACKS;
  o.track_count = 0;
  fit_preview(p);
  return -1;
}

// run_player has already copied the window position into picture_x and picture_y, so both copies
// are reset here. If the window is not found, width and height are stored as 0.
bool fit_preview(PlayerState& p) {
  PlayerOptions& o = p.options;
  uint32_t width = 0, height = 0;
  const bool found = preview_client_size(p.saver_mode, &width, &height);
  o.window_x = o.window_y = 0;
  p.picture_x = p.picture_y = 0;
  o.parent_window = p.saver_mode;
  o.width_num = int32_t(width);
  o.height_num = int32_t(height);
  o.width_den = o.height_den = 1;
  // The preview's client area is all the child covers: no screen to black out.
  o.black_background = false;
  return found;
}

// The true result lets end_attempt and focus_lost go on to request_quit.
bool verify_saver_password(PlayerState& p) {
  p.password_verified = 1;
  return true;
}

}  // namespace doredode
