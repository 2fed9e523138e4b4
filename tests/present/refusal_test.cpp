// Styles a buffer cannot have: the exact texts, and nothing kept behind.
#include <string>

#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

// Checks which requests open_buffer turns down, the text each refusal leaves in get_buffer_error,
// and that the renderer is given back afterwards. RefusalTest runs one table row per window, then
// opens a primary buffer as proof that the window is free again. The tests after it cover empty
// pictures, a renderer the caller made, and two buffers sharing one renderer. The last calls
// refuse_style directly, with the shared screen state altered.
struct RefusalCase {
  const char* what;
  uint32_t width, height, flags;
  const char* text;
};

// A width of 0x40000000 needs 2^32 bytes per row at 4 bytes per pixel and 2^31 at 2, more than a
// signed 32-bit pitch can hold.
const RefusalCase REFUSALS[] = {
    {"primary stretched", 64, 48, BLIT_PRIMARY | SCALE_W_UP,
     "No capable blitting style available."},
    {"primary shrunk", 64, 48, BLIT_PRIMARY | SCALE_H_DOWN_INT,
     "No capable blitting style available."},
    {"style 11", 64, 48, 11, "No capable blitting style available."},
    {"style 31", 64, 48, 31, "No capable blitting style available."},
    {"surface too large", 0x40000000, 2, BLIT_SOFTWARE_SURFACE, "Unable to create DIBSection."},
    {"system surface too large", 0x40000000, 2, BLIT_OFFSCREEN_SYSTEM,
     "No capable blitting style available."},
    {"texture too large", 0x40000000, 2, BLIT_OFFSCREEN_VIDEO,
     "No capable blitting style available."},
    {"overlay too large", 0x40000000, 2, BLIT_OVERLAY_YUY2, "No capable blitting style available."},
};

class RefusalTest : public WindowTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, FailsWithItsTextAndReleasesEverything) {
  const RefusalCase& c = GetParam();
  // The error text outlives a call, so an earlier case's message could otherwise satisfy the
  // comparison below.
  set_buffer_error("");
  EXPECT_EQ(open_buffer(window, c.width, c.height, c.flags), nullptr);
  EXPECT_STREQ(get_buffer_error(), c.text);
  // Nothing held: the renderer is gone and the window's own surface can be
  // written by a primary buffer again.
  EXPECT_EQ(render_device_window_is(window), 0u);
  PresentationBuffer* after = open_buffer(window, 64, 48, BLIT_PRIMARY);
  EXPECT_NE(after, nullptr) << get_buffer_error();
  close_buffer(after);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "style 11" becomes "style_11".
                           std::string name = info.param.what;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

using PresentRefusal = WindowTest;

TEST_F(PresentRefusal, EmptyPictureHasNoBuffer) {
  EXPECT_EQ(open_buffer(window, 0, 48, BLIT_AUTOMATIC), nullptr);
  EXPECT_EQ(open_buffer(window, 64, 0, BLIT_OVERLAY_YV12), nullptr);
  EXPECT_EQ(open_buffer(nullptr, 64, 48, BLIT_AUTOMATIC), nullptr);
}

TEST_F(PresentRefusal, PrimaryNeedsAWindowWithoutRenderer) {
  SDL_Renderer* theirs = SDL_CreateRenderer(window, -1, 0);
  ASSERT_NE(theirs, nullptr) << SDL_GetError();
  EXPECT_EQ(open_buffer(window, 64, 48, BLIT_PRIMARY), nullptr);
  EXPECT_STREQ(get_buffer_error(), "No capable blitting style available.");
  // A texture style borrows the caller's renderer and leaves it alive.
  PresentationBuffer* b = open_buffer(window, 64, 48, BLIT_OFFSCREEN_YV12);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  EXPECT_EQ(b->renderer, theirs);
  close_buffer(b);
  EXPECT_EQ(SDL_GetRenderer(window), theirs);
  // Destroyed only after close_buffer, because destroying a renderer also destroys its textures.
  SDL_DestroyRenderer(theirs);
}

TEST_F(PresentRefusal, RendererBelongsToOneWindowAtATime) {
  PresentationBuffer* first = open_buffer(window, 64, 48, BLIT_OFFSCREEN_YUY2);
  ASSERT_NE(first, nullptr) << get_buffer_error();
  PresentationBuffer* next = open_buffer(window, 32, 32, BLIT_OVERLAY_UYVY);
  ASSERT_NE(next, nullptr) << get_buffer_error();
  EXPECT_EQ(next->renderer, first->renderer);
  SDL_Window* other = SDL_CreateWindow("vexo present other", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
  ASSERT_NE(other, nullptr);
  // The renderer is held for the first window, so another window is refused with a text of its
  // own.
  EXPECT_EQ(open_buffer(other, 64, 48, BLIT_OFFSCREEN_VIDEO), nullptr);
  EXPECT_STREQ(get_buffer_error(), "DirectDraw is not available");
  // Closing in opening order shows that the renderer outlives the buffer that was opened first and
  // goes with the last one.
  close_buffer(first);
  EXPECT_EQ(render_device_window_is(window), 1u);  // the second buffer still holds it
  close_buffer(next);
  EXPECT_EQ(render_device_window_is(window), 0u);
  SDL_DestroyWindow(other);
}

TEST(PresentRefusalText, DependsOnTheScreenDepth) {
  // screen_state() returns shared state, so a copy is put back at the end. The loop uses EXPECT
  // rather than ASSERT, so a mismatch cannot skip that restore.
  const ScreenState saved = screen_state();
  const struct {
    uint32_t bits;
    const char* text;
  } cases[] = {{8, "256 color mode not supported."},
               {4, "256 color mode not supported."},
               {16, "No capable blitting style available."},
               {32, "No capable blitting style available."}};
  for (const auto& c : cases) {
    screen_state().bits_per_pixel = c.bits;
    refuse_style();
    EXPECT_STREQ(get_buffer_error(), c.text) << c.bits;
  }
  screen_state() = saved;
}

}  // namespace
}  // namespace vexo::present_test
