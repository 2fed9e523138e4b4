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

TEST(PlayerMessageBox, StderrFormAndAnswers) {
  // Unset, the box is tried through SDL's dummy driver, which cannot show it.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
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

}  // namespace
}  // namespace doredode
