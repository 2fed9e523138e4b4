// Every blit style end to end: open, the surface type, lock, write a
// picture, show it scaled at an offset, read the window back; then clear.
#include <cstring>
#include <vector>

#include "tests/present/present_window.h"

namespace vexo::present_test {
namespace {

// Takes blit styles 0 to 10 through a full cycle: open, scale, offset, lock, write four coloured
// quadrants, unlock, blit, read back, clear. Pixels are read from a capture taken in the
// draw_extra callback when the buffer has a renderer, and from the window surface otherwise. Size,
// offset and callback are set before the first blit, and the picture is written only between lock
// and unlock. RectBlitTest repeats the path for the two software surface styles with a single
// rectangle at a fractional stretch.
constexpr uint32_t W = 64, H = 48;
// Even doubled to 128 x 96 the picture ends at (144, 104), inside the 320 x 240 window, which
// leaves a margin on every side to check for black.
constexpr int32_t OFFSET_X = 16, OFFSET_Y = 8;
constexpr uint32_t STRETCH = SCALE_W_UP_INT | SCALE_H_UP_INT;
const Rgb QUADRANT[4] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {235, 235, 235}};

// Adds 1 for the right half and 2 for the bottom half, so (40, 30) gives 3, the near-white
// quadrant.
uint32_t quadrant_of(uint32_t x, uint32_t y) { return (x >= W / 2 ? 1 : 0) + (y >= H / 2 ? 2 : 0); }

// Writes the four quadrant colours in the buffer's type.
void write_picture(PresentationBuffer* b) {
  // The field also carries flags such as SURFACE_ON_SCREEN, which would spoil the comparisons
  // below.
  const uint32_t type = b->surface_type & SURFACE_TYPE_MASK;
  uint8_t* base = b->pixels;
  const int32_t pitch = b->pitch;
  if (type == SURFACE_YV12) {
    // The V plane follows the luma rows and the U plane follows V, each with half the pitch and
    // half the rows. The offsets use surface_height, not H, because the planes start after the
    // surface's rows. With pitch 64 and height 48, V starts at byte 3072 and U at 3840.
    uint8_t* cr = base + intptr_t(pitch) * b->surface_height;
    uint8_t* cb = cr + intptr_t(pitch / 2) * (b->surface_height / 2);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        uint8_t Y, U, V;
        rgb_to_yuv(QUADRANT[quadrant_of(x, y)], &Y, &U, &V);
        base[y * pitch + x] = Y;
        // Four pixels write the same chroma sample and the last one stays. The quadrant edges at
        // 32 and 24 are even, so all four have the same colour.
        cr[(y / 2) * (pitch / 2) + x / 2] = V;
        cb[(y / 2) * (pitch / 2) + x / 2] = U;
      }
    return;
  }
  if (type == SURFACE_YUY2 || type == SURFACE_UYVY) {
    // Four bytes hold two pixels with one shared U and V, hence the step of 2; the edge at column
    // 32 never splits a pair.
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; x += 2) {
        uint8_t Y, U, V;
        rgb_to_yuv(QUADRANT[quadrant_of(x, y)], &Y, &U, &V);
        uint8_t* p = base + y * pitch + x * 2;
        const uint8_t yuy2[4] = {Y, U, Y, V}, uyvy[4] = {U, Y, V, Y};
        std::memcpy(p, type == SURFACE_YUY2 ? yuy2 : uyvy, 4);
      }
    return;
  }
  const uint32_t bytes = surface_type_bytes(type);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t v = pack_rgb(type, QUADRANT[quadrant_of(x, y)]);
      // Copies the low bytes of v, which on a little-endian machine puts the lowest channel first:
      // blue, green, red for SURFACE_BGR24.
      std::memcpy(base + y * pitch + x * bytes, &v, bytes);
    }
}

// What the window shows: the renderer's picture just before it is presented
// (its back buffer holds nothing afterwards), or the window surface.
struct Capture {
  std::vector<uint32_t> argb;
  int w = 0, h = 0;
  bool taken = false;
};

// Runs at each present and overwrites the previous capture, so the samples belong to the latest
// one. Without a renderer it leaves taken false.
void capture_back_buffer(PresentationBuffer* b, void* context) {
  auto* c = static_cast<Capture*>(context);
  if (!b->renderer) return;
  SDL_GetRendererOutputSize(b->renderer, &c->w, &c->h);
  c->argb.assign(size_t(c->w) * c->h, 0);
  c->taken = SDL_RenderReadPixels(b->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, c->argb.data(),
                                  c->w * 4) == 0;
}

// The capture matters only for buffers with a renderer; the others are read straight from the
// window surface, so an empty Capture will do for them.
Rgb shown_pixel(PresentationBuffer* b, const Capture& c, int x, int y) {
  if (!b->renderer) return window_surface_pixel(b->window, x, y);
  EXPECT_TRUE(c.taken);
  if (!c.taken || x >= c.w || y >= c.h) return Rgb{1, 2, 3};
  const uint32_t v = c.argb[size_t(y) * c.w + x];
  return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void expect_near(Rgb got, Rgb want, const char* where) {
  const int tolerance = 12;  // 5-bit channels and the YUV round trip
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

struct StyleCase {
  uint32_t style;
  uint32_t type;       // expected SurfaceType; SCREEN: the window's own format
  uint32_t on_screen;  // SURFACE_ON_SCREEN expected
  const char* name;
};
// A marker in the type column, not a SurfaceType; the test replaces it with the type worked out
// from the window before comparing.
constexpr uint32_t SCREEN = 0xFF;

const StyleCase STYLE_CASES[] = {
    {0, SCREEN, 0, "DIB Section"},
    {1, SCREEN, 1, "DirectDraw primary surface"},
    {2, SCREEN, 0, "DIB Section"},
    {3, SURFACE_YV12, 1, "DirectDraw YV12 overlay"},
    {4, SURFACE_YUY2, 1, "DirectDraw YUY2 overlay"},
    {5, SURFACE_UYVY, 1, "DirectDraw UYVY overlay"},
    {6, SURFACE_YV12, 0, "DirectDraw YV12 off-screen surface"},
    {7, SURFACE_YUY2, 0, "DirectDraw YUY2 off-screen surface"},
    {8, SURFACE_UYVY, 0, "DirectDraw UYVY off-screen surface"},
    {9, SCREEN, 0, "DirectDraw RGB off-screen video surface"},
    {10, SCREEN, 0, "DirectDraw RGB off-screen system surface"},
};

class StyleTest : public WindowTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(StyleTest, ShowsThePictureScaledAtItsOffsetAndClearsToBlack) {
  const StyleCase& c = GetParam();
  // A primary buffer refuses any stretch flag, so this style is opened and shown at its own size.
  const bool scales = c.style != BLIT_PRIMARY;
  PresentationBuffer* b = open_buffer(window, W, H, c.style | (scales ? STRETCH : 0));
  ASSERT_NE(b, nullptr) << get_buffer_error();
  EXPECT_STREQ(get_blit_style_name(b), c.name);
  // Style 0 leaves the choice to open_buffer, which is expected to settle on style 2.
  EXPECT_EQ(b->style, c.style == 0 ? 2u : c.style);

  uint32_t want_type = c.type;
  if (want_type == SCREEN) {
    const uint32_t screen_type = surface_type_of_format(SDL_GetWindowPixelFormat(window));
    want_type = screen_type;
    if (c.style == 0 || c.style == 2) {
      const uint32_t bytes = screen_state().bytes_per_pixel;
      // The software surface follows the screen's depth, not always its channel order: a 32-bit
      // ABGR8888 window still expects SURFACE_BGRX32. Only at two bytes does the screen's own type
      // decide.
      want_type = bytes == 4                      ? SURFACE_BGRX32
                  : bytes == 3                    ? SURFACE_BGR24
                  : screen_type == SURFACE_RGB565 ? SURFACE_RGB565
                                                  : SURFACE_RGB555;
    }
  }
  EXPECT_EQ(b->surface_type & SURFACE_TYPE_MASK, want_type);
  EXPECT_EQ((b->surface_type & SURFACE_ON_SCREEN) != 0, c.on_screen != 0);
  // A requested stretch is marked for the copy on surfaces that are not shown themselves.
  EXPECT_EQ((b->surface_type & SURFACE_STRETCHED) != 0, scales && !c.on_screen);

  const uint32_t sw = scales ? 2 * W : W, sh = scales ? 2 * H : H;
  ASSERT_EQ(set_buffer_scale(b, sw, sh), 1u);
  ASSERT_EQ(set_buffer_offset(b, OFFSET_X, OFFSET_Y), 1u);
  EXPECT_EQ(b->window_width, sw + b->extra_width);
  // The flag must be set here, after the size and offset calls, and gone once unlock_buffer has
  // run.
  EXPECT_EQ(b->surface_type & SURFACE_WHOLE_NEXT, SURFACE_WHOLE_NEXT);

  Capture cap;
  b->draw_extra = capture_back_buffer;
  b->draw_extra_context = &cap;
  // Covers the whole test window, so the margin around the picture has a known colour for the edge
  // checks.
  fill_window_black(b, 0, 0, 320, 240);

  ASSERT_EQ(lock_buffer(b), 1u);
  ASSERT_NE(b->pixels, nullptr);
  EXPECT_NE(b->pitch, 0);
  write_picture(b);
  ASSERT_EQ(unlock_buffer(b), 1u);
  EXPECT_EQ(b->pixels, nullptr);
  EXPECT_EQ(b->surface_type & SURFACE_WHOLE_NEXT, 0u);
  blit_buffer(b, nullptr, 1);

  for (uint32_t q = 0; q < 4; ++q) {
    // Centre of each quadrant in window coordinates. Doubled, q = 3 gives x = 16 + 32 + 64 = 112
    // and y = 8 + 24 + 48 = 80.
    const int x = OFFSET_X + int(sw / 4 + (q % 2) * sw / 2);
    const int y = OFFSET_Y + int(sh / 4 + (q / 2) * sh / 2);
    expect_near(shown_pixel(b, cap, x, y), QUADRANT[q], "quadrant centre");
  }
  // Stretched edges: the last window column of the picture is still picture,
  // the next is black.
  expect_near(shown_pixel(b, cap, OFFSET_X + int(sw) - 1, OFFSET_Y + 1), QUADRANT[1],
              "last column");
  // Doubled, the picture's last column is 143 and this samples 144; an edge rounded one pixel too
  // far would show green here.
  expect_near(shown_pixel(b, cap, OFFSET_X + int(sw), OFFSET_Y + 1), Rgb{0, 0, 0},
              "right of picture");
  expect_near(shown_pixel(b, cap, OFFSET_X - 1, OFFSET_Y + 1), Rgb{0, 0, 0}, "left of picture");

  ASSERT_EQ(clear_buffer(b), 1u);
  // Draws again so that the samples below come from after the clear, not from the earlier picture.
  blit_buffer(b, nullptr, 1);
  for (uint32_t q = 0; q < 4; ++q) {
    const int x = OFFSET_X + int(sw / 4 + (q % 2) * sw / 2);
    const int y = OFFSET_Y + int(sh / 4 + (q / 2) * sh / 2);
    expect_near(shown_pixel(b, cap, x, y), Rgb{0, 0, 0}, "cleared");
  }
  close_buffer(b);
}

// The software surface styles copy only the rectangles they are given: at a
// stretch that is no whole factor, one quadrant shows exactly where its
// scaled edges fall and the rest of the window is left as it was.
class RectBlitTest : public WindowTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RectBlitTest, OnlyTheGivenRectangleReachesTheWindow) {
  PresentationBuffer* b = open_buffer(window, W, H, GetParam() | SCALE_W_UP | SCALE_H_UP);
  ASSERT_NE(b, nullptr) << get_buffer_error();
  // Neither size is a whole multiple of 64 x 48, which is why the buffer is opened with the plain
  // SCALE_W_UP and SCALE_H_UP flags.
  const uint32_t sw = 150, sh = 100;
  ASSERT_EQ(set_buffer_scale(b, sw, sh), 1u);
  ASSERT_EQ(set_buffer_offset(b, OFFSET_X, OFFSET_Y), 1u);
  fill_window_black(b, 0, 0, 320, 240);
  ASSERT_EQ(lock_buffer(b), 1u);
  write_picture(b);
  unlock_buffer(b);
  const MovieRect top_left{0, 0, W / 2, H / 2};
  blit_buffer(b, &top_left, 1);
  const Capture none;
  // Edges of the quadrant on the window: 32 * 150 / 64 = 75, 24 * 100 / 48 = 50.
  const int right = OFFSET_X + int(W / 2 * sw / W), bottom = OFFSET_Y + int(H / 2 * sh / H);
  expect_near(shown_pixel(b, none, OFFSET_X, OFFSET_Y), QUADRANT[0], "first pixel");
  expect_near(shown_pixel(b, none, right - 1, bottom - 1), QUADRANT[0], "last pixel");
  // The quadrant covers columns 16 to 90 and rows 8 to 57, so this reads column 91 and the next
  // check row 58. Had the whole picture been copied, they would show green and blue.
  expect_near(shown_pixel(b, none, right, OFFSET_Y), Rgb{0, 0, 0}, "next quadrant");
  expect_near(shown_pixel(b, none, OFFSET_X, bottom), Rgb{0, 0, 0}, "quadrant below");
  close_buffer(b);
}

INSTANTIATE_TEST_SUITE_P(SoftwareSurfaceStyles, RectBlitTest,
                         ::testing::Values(BLIT_SOFTWARE_SURFACE, BLIT_OFFSCREEN_SYSTEM));

INSTANTIATE_TEST_SUITE_P(AllStyles, StyleTest, ::testing::ValuesIn(STYLE_CASES),
                         [](const auto& info) {
                           // Named by number because the style names contain spaces and styles 0
                           // and 2 share one, while test names must be unique.
                           return "style" + std::to_string(info.param.style);
                         });

}  // namespace
}  // namespace vexo::present_test
