// Message boxes. With VEXO_MESSAGE_BOX=no or =yes in the environment every
// box goes to stderr instead (the title on one line, the text, an empty
// line) and is answered at once: OK, or No / Yes for a question as the
// variable says. Otherwise an SDL message box is shown; when that cannot be
// done (no display, or SDL's dummy or offscreen video driver) the stderr
// form is used and a question is answered No.
#pragma once

struct SDL_Window;

namespace doredode {

enum MessageBoxIcon {
  MESSAGE_ICON_NONE,
  MESSAGE_ICON_INFORMATION,
  MESSAGE_ICON_ERROR,
  MESSAGE_ICON_QUESTION
};
enum MessageBoxButtons { MESSAGE_BUTTONS_OK, MESSAGE_BUTTONS_YES_NO };
enum MessageBoxAnswer { MESSAGE_ANSWER_OK, MESSAGE_ANSWER_YES, MESSAGE_ANSWER_NO };

// owner may be null. Blocks until answered.
MessageBoxAnswer show_message_box(SDL_Window* owner, const char* title, const char* text,
                                  MessageBoxIcon icon, MessageBoxButtons buttons);

}  // namespace doredode
