#include "tools/doredode/message_box.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace doredode {
namespace {

enum BoxMode { BOX_SHOWN, BOX_ANSWER_NO, BOX_ANSWER_YES };

BoxMode box_mode() {
  const char* v = std::getenv("VEXO_MESSAGE_BOX");
  if (v && strcasecmp(v, "no") == 0) return BOX_ANSWER_NO;
  if (v && strcasecmp(v, "yes") == 0) return BOX_ANSWER_YES;
  return BOX_SHOWN;
}

// The title line, the text, and one empty line after the text's last line.
void write_to_stderr(const char* title, const char* text) {
  std::string out = title;
  out += '\n';
  out += text;
  if (!*text || out.back() != '\n') out += '\n';
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

MessageBoxAnswer automatic_answer(MessageBoxButtons buttons, bool yes) {
  if (buttons == MESSAGE_BUTTONS_OK) return MESSAGE_ANSWER_OK;
  return yes ? MESSAGE_ANSWER_YES : MESSAGE_ANSWER_NO;
}

// SDL's headless video drivers have no screen to show a box on, yet SDL
// would still open one on the X display.
bool headless_video() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) driver = std::getenv("SDL_VIDEODRIVER");
  return driver && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0);
}

uint32_t sdl_icon(MessageBoxIcon icon) {
  switch (icon) {
    case MESSAGE_ICON_ERROR:
      return SDL_MESSAGEBOX_ERROR;
    case MESSAGE_ICON_INFORMATION:
    case MESSAGE_ICON_QUESTION:
      return SDL_MESSAGEBOX_INFORMATION;
    case MESSAGE_ICON_NONE:
      break;
  }
  return 0;
}

// -1 when no box could be shown.
int show_sdl_box(SDL_Window* owner, const char* title, const char* text, MessageBoxIcon icon,
                 MessageBoxButtons buttons) {
  // Enter takes the first button, Esc the last (OK, or No).
  const SDL_MessageBoxButtonData ok[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
       MESSAGE_ANSWER_OK, "OK"}};
  const SDL_MessageBoxButtonData yes_no[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, MESSAGE_ANSWER_YES, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, MESSAGE_ANSWER_NO, "No"}};
  const bool is_ok = buttons == MESSAGE_BUTTONS_OK;
  SDL_MessageBoxData data{};
  data.flags = sdl_icon(icon);
  data.window = owner;
  data.title = title;
  data.message = text;
  data.numbuttons = is_ok ? 1 : 2;
  data.buttons = is_ok ? ok : yes_no;
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
  // Closing the box without a button counts as its escape button.
  if (pressed < 0) pressed = is_ok ? MESSAGE_ANSWER_OK : MESSAGE_ANSWER_NO;
  return pressed;
}

}  // namespace

MessageBoxAnswer show_message_box(SDL_Window* owner, const char* title, const char* text,
                                  MessageBoxIcon icon, MessageBoxButtons buttons) {
  const BoxMode mode = box_mode();
  if (mode == BOX_SHOWN && !headless_video()) {
    const int pressed = show_sdl_box(owner, title, text, icon, buttons);
    if (pressed >= 0) return static_cast<MessageBoxAnswer>(pressed);
  }
  write_to_stderr(title, text);
  return automatic_answer(buttons, mode == BOX_ANSWER_YES);
}

}  // namespace doredode
