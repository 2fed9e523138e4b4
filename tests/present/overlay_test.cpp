// Overlays show a frame once it is unlocked, and only where the screen is.
#include <vector>

#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

struct Shown {
  std::vector<uint32_t> argb;
  int w = 0;
  uint32_t presents = 0;
};

void capture(PresentationBuffer* b, void* context) {
  auto* s = static_cast<Shown*>(context);
  int h = 0;
  SDL_GetRendererOutputSize(b->renderer, &s->w, &h);
  s->argb.assign(size_t(s->w) * h, 0);
  ASSERT_EQ(SDL_RenderReadPixels(b->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->argb.data(),
                                 s->w * 4),
            0);
  ++s->presents;
}

uint32_t green_at(const Shown& s, int x, int y) {
  return (s.argb[size_t(y) * s.w + x] >> 8) & 0xFF;
}

using PresentOverlay = WindowTest;

TEST_F(PresentOverlay, HiddenUntilUnlockedAndWhileOffScreen) {
  PresentationBuffer* b = open_buffer(window, 32, 32, BLIT_OVERLAY_YUY2);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  Shown shown;
  b->draw_extra = capture;
  b->draw_extra_context = &shown;

  blit_buffer(b, nullptr, 1);
  ASSERT_EQ(shown.presents, 1u);
  EXPECT_EQ(b->overlay_shown, 0u);
  EXPECT_EQ(green_at(shown, 16, 16), 0u);  // black: a fresh overlay is hidden

  ASSERT_EQ(lock_buffer(b), 1u);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; x += 2) {
      uint8_t* p = b->pixels + y * b->pitch + x * 2;
      p[0] = p[2] = 235;  // white
      p[1] = p[3] = 128;
    }
  }
  ASSERT_EQ(unlock_buffer(b), 1u);
  EXPECT_EQ(shown.presents, 2u);  // shown by the unlock itself
  EXPECT_EQ(b->overlay_shown, 1u);
  EXPECT_GT(green_at(shown, 16, 16), 200u);
  // The frame's changed rectangles need no drawing: the overlay shows them.
  const MovieRect changed{0, 0, 32, 32};
  blit_buffer(b, &changed, 1);
  EXPECT_EQ(shown.presents, 2u);

  // Entirely off screen: hidden, though still marked shown.
  SDL_SetWindowPosition(window, int(screen_state().width) + 100, 0);
  ASSERT_EQ(set_buffer_offset(b, 0, 0), 1u);
  EXPECT_EQ(shown.presents, 3u);
  EXPECT_EQ(green_at(shown, 16, 16), 0u);
  SDL_SetWindowPosition(window, 0, 0);
  ASSERT_EQ(set_buffer_offset(b, 0, 0), 1u);
  EXPECT_GT(green_at(shown, 16, 16), 200u);
  close_buffer(b);
}

// Off-screen textures are shown by the blit alone.
TEST_F(PresentOverlay, OffScreenTextureWaitsForTheBlit) {
  PresentationBuffer* b = open_buffer(window, 32, 32, BLIT_OFFSCREEN_YUY2);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  Shown shown;
  b->draw_extra = capture;
  b->draw_extra_context = &shown;
  ASSERT_EQ(lock_buffer(b), 1u);
  ASSERT_EQ(unlock_buffer(b), 1u);
  EXPECT_EQ(shown.presents, 0u);
  const MovieRect changed{0, 0, 32, 32};
  blit_buffer(b, &changed, 1);
  EXPECT_EQ(shown.presents, 1u);
  blit_buffer(b, &changed, 0);  // a count of 0 draws nothing
  EXPECT_EQ(shown.presents, 1u);
  close_buffer(b);
}

}  // namespace
}  // namespace vexo::present_test
