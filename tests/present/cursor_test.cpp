// The cursor display count, the blank cursor, and hiding the cursor over a
// picture.
#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

using PresentCursor = WindowTest;

TEST_F(PresentCursor, DisplayCountAndBlankCursor) {
  if (!SDL_GetDefaultCursor()) GTEST_SKIP() << "this video driver has no cursor";
  EXPECT_EQ(show_cursor(0), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(show_cursor(0), -2);
  EXPECT_EQ(show_cursor(1), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(show_cursor(1), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  set_blank_cursor(1);
  SDL_Cursor* blank = SDL_GetCursor();
  EXPECT_NE(blank, SDL_GetDefaultCursor());
  set_blank_cursor(0);
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
  set_blank_cursor(1);
  EXPECT_EQ(SDL_GetCursor(), blank);  // made once
  set_blank_cursor(0);
}

// Pictures far beyond any screen and one covering every screen, so that
// another test moving the pointer cannot change the answer.
TEST_F(PresentCursor, HiddenOnlyOverThePicture) {
  EXPECT_EQ(hide_cursor_over(-1000000, -1000000, 64, 48), 0u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  show_cursor(1);  // count 1: two hides are needed
  EXPECT_EQ(hide_cursor_over(-100000, -100000, 200000, 200000), 2u);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  show_cursor_times(2);
  EXPECT_EQ(show_cursor(0), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

}  // namespace
}  // namespace vexo::present_test
