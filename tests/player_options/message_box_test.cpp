// Message boxes answered without a display: the stderr form and its answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/doredode/message_box.h"

namespace doredode {
namespace {

struct BoxCase {
  const char* variable;  // VEXO_MESSAGE_BOX, null: unset
  MessageBoxButtons buttons;
  const char* text;
  MessageBoxAnswer answer;
  const char* printed;
};

// Without the variable a box is tried; with no display it cannot be shown.
void without_display() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

TEST(PlayerMessageBox, StderrFormAndAnswers) {
  without_display();
  const BoxCase cases[] = {
      {"no", MESSAGE_BUTTONS_OK, "Error opening file.", MESSAGE_ANSWER_OK,
       "Vexo Error\nError opening file.\n\n"},
      {"yes", MESSAGE_BUTTONS_OK, "two\nlines\n", MESSAGE_ANSWER_OK, "Vexo Error\ntwo\nlines\n\n"},
      {"no", MESSAGE_BUTTONS_YES_NO, "Update?", MESSAGE_ANSWER_NO, "Vexo Error\nUpdate?\n\n"},
      {"yes", MESSAGE_BUTTONS_YES_NO, "Update?", MESSAGE_ANSWER_YES, "Vexo Error\nUpdate?\n\n"},
      {nullptr, MESSAGE_BUTTONS_YES_NO, "Update?", MESSAGE_ANSWER_NO, "Vexo Error\nUpdate?\n\n"},
      {nullptr, MESSAGE_BUTTONS_OK, "", MESSAGE_ANSWER_OK, "Vexo Error\n\n\n"},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    if (c.variable)
      setenv("VEXO_MESSAGE_BOX", c.variable, 1);
    else
      unsetenv("VEXO_MESSAGE_BOX");
    testing::internal::CaptureStderr();
    const MessageBoxAnswer answer =
        show_message_box(nullptr, "Vexo Error", c.text, MESSAGE_ICON_ERROR, c.buttons);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(printed, c.printed);
  }
}

// SDL's headless drivers count as no display even when an X server is there.
TEST(PlayerMessageBox, HeadlessVideoDriverAnswersAtOnce) {
  const char* drivers[] = {"dummy", "offscreen"};
  for (const char* driver : drivers) {
    SCOPED_TRACE(driver);
    unsetenv("VEXO_MESSAGE_BOX");
    setenv("SDL_VIDEODRIVER", driver, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        show_message_box(nullptr, "Vexo Error", "x", MESSAGE_ICON_ERROR, MESSAGE_BUTTONS_YES_NO),
        MESSAGE_ANSWER_NO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vexo Error\nx\n\n");
  }
}

}  // namespace
}  // namespace doredode
