// The cursor display count, the blank cursor, and keeping the cursor off a
// picture that is written straight into the window's memory.
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

int32_t display_count;     // visible while not negative
SDL_Cursor* blank_cursor;  // made on first use; SDL frees it when video quits

// SDL reports no cursor size; the cursors we set are 32 x 32.
constexpr int32_t CURSOR_SIZE = 32;

}  // namespace

int32_t show_cursor(uint32_t show) {
  display_count += show ? 1 : -1;
  SDL_ShowCursor(display_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return display_count;
}

void set_blank_cursor(uint32_t on) {
  if (!on) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    return;
  }
  if (!blank_cursor) {
    SDL_Surface* image =
        SDL_CreateRGBSurfaceWithFormat(0, CURSOR_SIZE, CURSOR_SIZE, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!image) return;
    SDL_FillRect(image, nullptr, 0);  // fully transparent
    blank_cursor = SDL_CreateColorCursor(image, 0, 0);
    SDL_FreeSurface(image);
  }
  if (blank_cursor) SDL_SetCursor(blank_cursor);
}

// The window surface we write is never where SDL or the X server draws the
// cursor, so the picture and the cursor cannot damage each other.
uint32_t probe_software_cursor() { return 0; }

uint32_t hide_cursor_over(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  int mx = 0, my = 0;
  SDL_GetGlobalMouseState(&mx, &my);
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  if (mx + CURSOR_SIZE <= x || mx >= right || my + CURSOR_SIZE <= y || my >= bottom) return 0;
  uint32_t hides = 0;
  while (display_count >= 0) {
    show_cursor(0);
    ++hides;
  }
  return hides;
}

void show_cursor_times(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) show_cursor(1);
}

}  // namespace vexo
