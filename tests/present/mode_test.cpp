// Display-mode changes on SDL's dummy display (one mode, 1024 x 768 at 32
// bits): the depth search of each style family, the reference count that
// keeps a changed mode between buffers, and the restore.
#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

uint32_t fullscreen(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0; }

using PresentMode = WindowTest;

TEST_F(PresentMode, ChangedOnceKeptBetweenBuffersRestoredByTheLast) {
  for (const uint32_t style : {BLIT_SOFTWARE_SURFACE, BLIT_OFFSCREEN_YV12}) {
    request_display_mode(1024, 768, 32);
    PresentationBuffer* first = open_buffer(window, 64, 48, style | BUFFER_DISPLAY_MODE);
    ASSERT_NE(first, nullptr) << get_buffer_error();
    EXPECT_EQ(display_mode_changed(), 1u) << style;
    EXPECT_EQ(fullscreen(window), 1u);
    EXPECT_EQ(screen_bits_per_pixel(), 32u);
    EXPECT_EQ(first->screen_width, 1024u);
    // The request was used up; the next movie's buffer opens before the
    // previous one closes and the mode stays.
    EXPECT_EQ(requested_mode().width, 0u);
    PresentationBuffer* next = open_buffer(window, 32, 32, style | BUFFER_DISPLAY_MODE);
    ASSERT_NE(next, nullptr) << get_buffer_error();
    close_buffer(first);
    EXPECT_EQ(display_mode_changed(), 1u);
    EXPECT_EQ(fullscreen(window), 1u);
    close_buffer(next);
    EXPECT_EQ(display_mode_changed(), 0u);
    EXPECT_EQ(fullscreen(window), 0u);
  }
}

struct SearchCase {
  uint32_t style, width, height, depth;
  uint32_t changed;
};

// Only 1024 x 768 x 32 exists. The software surface style ends its search
// with any depth at the right size; the renderer styles do not.
const SearchCase SEARCHES[] = {
    {BLIT_SOFTWARE_SURFACE, 1024, 768, 32, 1},
    {BLIT_SOFTWARE_SURFACE, 1024, 768, 16, 1},
    {BLIT_SOFTWARE_SURFACE, 1024, 768, DEPTH_HIGH_COLOUR, 1},
    {BLIT_SOFTWARE_SURFACE, 800, 600, DEPTH_TRUE_PREFERRED, 0},
    {BLIT_SOFTWARE_SURFACE, 1024, 768, 0, 0},
    {BLIT_OFFSCREEN_VIDEO, 1024, 768, 16, 0},
    {BLIT_OFFSCREEN_VIDEO, 1024, 768, 24, 0},
    {BLIT_OFFSCREEN_VIDEO, 1024, 768, DEPTH_HIGH_COLOUR, 1},
    {BLIT_OFFSCREEN_VIDEO, 1024, 768, DEPTH_TRUE_ONLY, 1},
    {BLIT_PRIMARY, 1024, 768, DEPTH_TRUE_PREFERRED, 1},
    {BLIT_OFFSCREEN_SYSTEM, 1024, 768, 8, 0},
};

class PresentModeSearch : public WindowTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(PresentModeSearch, EndsInTheModeItCanGet) {
  const SearchCase& c = GetParam();
  request_display_mode(c.width, c.height, c.depth);
  PresentationBuffer* b = open_buffer(window, 64, 48, c.style | BUFFER_DISPLAY_MODE);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  EXPECT_EQ(display_mode_changed(), c.changed);
  EXPECT_EQ(fullscreen(window), c.changed);
  EXPECT_EQ(screen_bits_per_pixel(), 32u);  // the depth obtained either way
  // Used up by the attempt; an incomplete request is no attempt for this style.
  const bool kept = c.style == BLIT_SOFTWARE_SURFACE && c.depth == 0;
  EXPECT_EQ(requested_mode().width, kept ? c.width : 0u);
  close_buffer(b);
  EXPECT_EQ(display_mode_changed(), 0u);
  EXPECT_EQ(fullscreen(window), 0u);
}

// A buffer that fails after changing the mode gives it back.
TEST_F(PresentMode, RefusedOpenRestoresTheMode) {
  const struct {
    uint32_t flags, width, height;
  } refused[] = {{BLIT_PRIMARY | SCALE_W_UP, 64, 48},
                 {BLIT_OFFSCREEN_VIDEO, 0x40000000, 2},
                 {BLIT_SOFTWARE_SURFACE, 0x40000000, 2}};
  for (const auto& r : refused) {
    request_display_mode(1024, 768, 32);
    EXPECT_EQ(open_buffer(window, r.width, r.height, r.flags | BUFFER_DISPLAY_MODE), nullptr);
    EXPECT_EQ(display_mode_changed(), 0u) << r.flags;
    EXPECT_EQ(fullscreen(window), 0u) << r.flags;
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, PresentModeSearch, ::testing::ValuesIn(SEARCHES));

TEST_F(PresentMode, WithoutTheFlagTheRequestWaits) {
  request_display_mode(1024, 768, 32);
  PresentationBuffer* b = open_buffer(window, 64, 48, BLIT_SOFTWARE_SURFACE);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(display_mode_changed(), 0u);
  close_buffer(b);
  b = open_buffer(window, 64, 48, BLIT_SOFTWARE_SURFACE | BUFFER_DISPLAY_MODE);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(display_mode_changed(), 1u);
  close_buffer(b);
}

// While a renderer style holds its mode, the software surface style shares
// that hold instead of taking its own.
TEST_F(PresentMode, SoftwareSurfaceSharesTheRendererStylesMode) {
  request_display_mode(1024, 768, 32);
  PresentationBuffer* texture =
      open_buffer(window, 64, 48, BLIT_OFFSCREEN_YV12 | BUFFER_DISPLAY_MODE);
  ASSERT_NE(texture, nullptr);
  PresentationBuffer* surface = open_buffer(window, 64, 48, BLIT_SOFTWARE_SURFACE);
  ASSERT_NE(surface, nullptr) << get_buffer_error();
  EXPECT_EQ(surface->uses_window_mode, 0u);
  EXPECT_EQ(surface->uses_render_mode, 1u);
  close_buffer(texture);
  EXPECT_EQ(display_mode_changed(), 1u);
  close_buffer(surface);
  EXPECT_EQ(display_mode_changed(), 0u);
}

}  // namespace
}  // namespace vexo::present_test
