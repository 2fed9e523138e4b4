// The stretched size and its scale classes, the rectangle scaling rule, and
// the alignment grid of window positions.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

TEST(PresentGeometry, ScaleClassOfEachAxisChange) {
  struct Case {
    uint32_t source, target, w_class;
  } cases[] = {
      {320, 320, 0},
      {320, 640, SCALE_W_UP_INT},
      {320, 960, SCALE_W_UP_INT},
      {320, 160, SCALE_W_DOWN_INT},
      {320, 80, SCALE_W_DOWN_INT},
      {320, 400, SCALE_W_UP},
      {320, 641, SCALE_W_UP},
      {320, 200, SCALE_W_DOWN},
      {320, 319, SCALE_W_DOWN},
      {1, 7, SCALE_W_UP_INT},
      {7, 1, SCALE_W_DOWN_INT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_class(c.source, c.target, SCALE_W_DOWN), c.w_class)
        << c.source << "->" << c.target;
    EXPECT_EQ(scale_class(c.source, c.target, SCALE_H_DOWN), c.w_class >> 4)
        << c.source << "->" << c.target;
  }
}

// Neighbouring source rectangles land on neighbouring window rectangles:
// their widths add up to the stretched width exactly, whatever the factor.
TEST(PresentGeometry, ScaledRectanglesMeetExactly) {
  PresentationBuffer b{};
  b.width = 100;
  b.height = 60;
  b.picture_x = 7;
  b.picture_y = 3;
  const uint32_t stretches[][2] = {{100, 60}, {200, 120}, {133, 77}, {37, 59}, {1919, 1081}};
  const uint32_t cuts[] = {0, 1, 13, 50, 51, 99, 100};
  for (const auto& s : stretches) {
    b.stretch_width = s[0];
    b.stretch_height = s[1];
    int32_t next_left = b.picture_x, next_top = b.picture_y;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
      const uint32_t x = cuts[i], w = cuts[i + 1] - cuts[i];
      const uint32_t y = x * 60 / 100, h = cuts[i + 1] * 60 / 100 - y;
      const SDL_Rect r = stretched_rect(&b, MovieRect{x, y, w, h});
      EXPECT_EQ(r.x, next_left) << s[0];
      EXPECT_EQ(r.y, next_top) << s[1];
      next_left = r.x + r.w;
      next_top = r.y + r.h;
    }
    EXPECT_EQ(next_left, b.picture_x + int32_t(s[0]));
    EXPECT_EQ(next_top, b.picture_y + int32_t(s[1]));
  }
  // The rule itself: edges are x * stretch / width, truncated.
  b.stretch_width = 133;
  b.stretch_height = 77;
  const SDL_Rect r = stretched_rect(&b, MovieRect{13, 10, 37, 21});
  EXPECT_EQ(r.x, 7 + 13 * 133 / 100);
  EXPECT_EQ(r.w, 50 * 133 / 100 - 13 * 133 / 100);
  EXPECT_EQ(r.y, 3 + 10 * 77 / 60);
  EXPECT_EQ(r.h, 31 * 77 / 60 - 10 * 77 / 60);
}

struct GridCase {
  uint32_t bytes_per_pixel;
  uint32_t primary;
  int32_t x, y, want_x, want_y;
};

TEST(PresentGeometry, WindowPositionGrid) {
  ScreenState saved = screen_state();
  const GridCase cases[] = {
      // 4 bytes per pixel: screen x on multiples of 2.
      {4, 0, 10, 5, 11, 5},
      {4, 0, 11, 5, 11, 5},
      {4, 0, -4, -9, -3, -9},
      // 3 bytes: multiples of 8.
      {3, 0, 10, 5, 13, 5},
      {3, 0, 13, 5, 13, 5},
      {3, 0, 14, 5, 21, 5},
      // 2 bytes (and anything else): multiples of 4.
      {2, 0, 10, 5, 13, 5},
      {2, 0, 9, 5, 9, 5},
      {1, 0, 8, 5, 9, 5},
      // Style 1 keeps the picture on the screen (640 x 480 here, picture 100 x 50).
      {4, 1, 600, 470, 537, 426},
      {4, 1, -50, -50, -3, -4},
      {2, 1, 100, 100, 101, 100},
  };
  for (const GridCase& c : cases) {
    screen_state() = ScreenState{c.bytes_per_pixel, c.bytes_per_pixel * 8, 640, 480, 0};
    PresentationBuffer b{};
    b.width = 100;
    b.height = 50;
    b.client_offset_x = 3;  // client area 3 right of and 4 below the window's corner
    b.client_offset_y = 4;
    b.is_primary = c.primary;
    int32_t x = c.x, y = c.y;
    check_window_position(&b, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.bytes_per_pixel << " bytes, x " << c.x;
    EXPECT_EQ(y, c.want_y) << c.bytes_per_pixel << " bytes, y " << c.y;
  }
  screen_state() = saved;
}

using PresentScale = WindowTest;

// A size the buffer cannot stretch to leaves that axis as it was and says
// so; the window size follows what was kept.
TEST_F(PresentScale, RefusedAxisKeepsItsSize) {
  PresentationBuffer* primary = open_buffer(window, 64, 48, BLIT_PRIMARY);
  ASSERT_NE(primary, nullptr) << get_buffer_error();
  EXPECT_EQ(primary->scale_caps, 0u);
  EXPECT_EQ(set_buffer_scale(primary, 128, 48), 0u);
  EXPECT_EQ(primary->stretch_width, 64u);
  EXPECT_EQ(primary->stretch_height, 48u);
  EXPECT_EQ(set_buffer_scale(primary, 64, 48), 1u);
  EXPECT_EQ(primary->window_width, 64u + primary->extra_width);
  close_buffer(primary);

  PresentationBuffer* b = open_buffer(window, 64, 48, BLIT_SOFTWARE_SURFACE);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  EXPECT_EQ(b->scale_caps, SCALE_CLASS_MASK);
  EXPECT_EQ(set_buffer_scale(b, 100, 24), 1u);
  EXPECT_EQ(b->stretch_width, 100u);
  EXPECT_EQ(b->stretch_height, 24u);
  EXPECT_EQ(b->window_height, 24u + b->extra_height);
  // 0 means the screen's size.
  EXPECT_EQ(set_buffer_scale(b, 0, 0), 1u);
  EXPECT_EQ(b->stretch_width, screen_state().width);
  EXPECT_EQ(b->stretch_height, screen_state().height);
  close_buffer(b);
}

}  // namespace
}  // namespace vexo::present_test
