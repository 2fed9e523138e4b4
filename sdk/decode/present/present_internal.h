// Shared inside the presentation module: the process-wide screen and mode
// state, the style table and the helpers the styles have in common.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "vexo/present.h"

namespace vexo {

// The screen as last measured; the window-surface and renderer styles both
// read it, the display-mode code refreshes it.
struct ScreenState {
  uint32_t bytes_per_pixel;
  uint32_t bits_per_pixel;
  uint32_t width, height;
  uint32_t format;  // SDL pixel format of the window (the screen format)
};
ScreenState& screen_state();
void measure_screen(SDL_Window* window);

// Requested display mode; cleared by the first attempt to apply it.
struct RequestedMode {
  uint32_t width, height, depth;
};
RequestedMode& requested_mode();

// Display-mode references. The window-surface mode (software surface style)
// is refused while the renderer-style mode is held; the caller then takes the
// renderer-style one instead.
uint32_t acquire_window_mode(SDL_Window* window, uint32_t change);
void release_window_mode();
void acquire_render_mode(SDL_Window* window, uint32_t change);
void release_render_mode();

// The window's renderer, shared by every texture-style buffer of the window.
SDL_Renderer* open_render_device(SDL_Window* window);
void close_render_device();
uint32_t render_scale_caps();  // classes the renderer draws: what SDL_RenderCopy scales
uint32_t render_max_texture_width();
uint32_t render_max_texture_height();
uint32_t render_device_window_is(SDL_Window* window);

// Pixel formats.
constexpr uint32_t SURFACE_UNRECOGNISED = 0xFFFFFFFF;
uint32_t surface_type_of_format(uint32_t sdl_format);
uint32_t software_surface_format(uint32_t screen_format, uint32_t bytes_per_pixel, uint32_t* type);
uint32_t surface_type_bytes(uint32_t type);
void fill_black(uint32_t type, uint8_t* pixels, int32_t pitch, uint32_t width, uint32_t height);

// Geometry.
uint32_t scale_class(uint32_t source, uint32_t target, uint32_t down_bit);
SDL_Rect stretched_rect(const PresentationBuffer* buffer, const MovieRect& source);
uint32_t overlay_on_screen(const PresentationBuffer* buffer);

// Cursor.
uint32_t probe_software_cursor();
uint32_t hide_cursor_over(int32_t x, int32_t y, uint32_t width, uint32_t height);
void show_cursor_times(uint32_t count);

// Errors.
void set_buffer_error(const char* text);
void refuse_style();  // the message for a style this screen cannot serve
// True for a surface type a style can show; otherwise the error is set.
bool usable_surface_type(uint32_t type);

// A blit style's operations. open fills the buffer's surface fields and its
// surface type, or leaves an error and returns 0; close releases what open
// took, also after a partial open.
struct BlitStyleOps {
  uint32_t (*open)(PresentationBuffer* buffer, uint32_t flags);
  void (*close)(PresentationBuffer* buffer);
  uint32_t (*lock)(PresentationBuffer* buffer);
  void (*unlock)(PresentationBuffer* buffer);
  void (*blit)(PresentationBuffer* buffer, const MovieRect* rects, uint32_t count);
  void (*overlay_moved)(PresentationBuffer* buffer);  // may be null
};

struct BlitStyleInfo {
  const char* name;
  const BlitStyleOps* ops;
  uint32_t texture_format;  // SDL format of the style's texture; 0: the screen format
  uint32_t surface_type;    // SurfaceType of a YUV texture; 0: read from the format
};

extern const BlitStyleOps primary_style_ops;
extern const BlitStyleOps software_style_ops;
extern const BlitStyleOps texture_style_ops;
const BlitStyleInfo& blit_style_info(uint32_t style);

}  // namespace vexo
