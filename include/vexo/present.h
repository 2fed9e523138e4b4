// Part of the public interface; include <vexo/vexo.h>.
//
// The presentation buffer: the surface a decoded frame is copied into and
// shown from in an SDL window, in one of ten blit styles; display-mode
// changes for full-screen playback; the window cursor.
//
// Every call runs on the thread that owns the window (the player's main
// thread). Nothing here is locked. Close a window's buffers before the
// window is destroyed: they hold its renderer and its surface.
#pragma once

#include <cstdint>

#include "vexo/copy.h"
#include "vexo/movie.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

// Blit styles: the low five bits of the buffer flags.
constexpr uint32_t BLIT_AUTOMATIC = 0;  // same as BLIT_SOFTWARE_SURFACE
constexpr uint32_t BLIT_PRIMARY = 1;    // the window's own surface, written in place
constexpr uint32_t BLIT_SOFTWARE_SURFACE =
    2;                                     // a surface in the screen format, scaled to the window
constexpr uint32_t BLIT_OVERLAY_YV12 = 3;  // streaming textures shown as soon as unlocked
constexpr uint32_t BLIT_OVERLAY_YUY2 = 4;
constexpr uint32_t BLIT_OVERLAY_UYVY = 5;
constexpr uint32_t BLIT_OFFSCREEN_YV12 = 6;  // streaming textures shown by blit_buffer
constexpr uint32_t BLIT_OFFSCREEN_YUY2 = 7;
constexpr uint32_t BLIT_OFFSCREEN_UYVY = 8;
constexpr uint32_t BLIT_OFFSCREEN_VIDEO = 9;    // streaming texture in the screen format
constexpr uint32_t BLIT_OFFSCREEN_SYSTEM = 10;  // surface in the screen format
constexpr uint32_t BLIT_STYLE_MASK = 0x1F;
constexpr uint32_t BLIT_STYLE_COUNT = 11;

// Buffer flags beside the style.
constexpr uint32_t BUFFER_DISPLAY_MODE = 0x800000;  // apply the requested display mode

// Scale classes (bits 24-31 of the buffer flags, and scale_caps).
constexpr uint32_t SCALE_W_DOWN = 0x10000000;      // width shrinks by a non-integer factor
constexpr uint32_t SCALE_W_DOWN_INT = 0x20000000;  // source width a multiple of the target
constexpr uint32_t SCALE_W_UP = 0x40000000;        // width stretches by a non-integer factor
constexpr uint32_t SCALE_W_UP_INT = 0x80000000;    // target width a multiple of the source
constexpr uint32_t SCALE_H_DOWN = 0x1000000;
constexpr uint32_t SCALE_H_DOWN_INT = 0x2000000;
constexpr uint32_t SCALE_H_UP = 0x4000000;
constexpr uint32_t SCALE_H_UP_INT = 0x8000000;
constexpr uint32_t SCALE_CLASS_MASK = 0xFF000000;

// Bits added to the SurfaceType in surface_type (and so to the copy flags).
constexpr uint32_t SURFACE_ON_SCREEN = 0x4000000;    // the surface is itself shown (styles 1, 3-5)
constexpr uint32_t SURFACE_STRETCHED = 0x8000000;    // a stretch was requested (styles 2, 6-10)
constexpr uint32_t SURFACE_WHOLE_NEXT = 0x80000000;  // the next copy must write the whole frame

// Depth codes of a requested display mode: 8, 16, 24 or 32 ask for that
// depth alone; the lists try several.
constexpr uint32_t DEPTH_HIGH_COLOUR = 1;     // 16, then 32, then 24
constexpr uint32_t DEPTH_TRUE_PREFERRED = 2;  // 32, then 24, then 16
constexpr uint32_t DEPTH_TRUE_ONLY = 3;       // 32, then 24

struct PresentationBuffer;

// Called by blit_buffer after the picture is drawn and before the window is
// shown, so that the caller can add to the window (a statistics band). For
// styles with a renderer, draw with buffer->renderer; otherwise draw into the
// window surface (SDL_GetWindowSurface) inside the extra_* rectangle, which
// blit_buffer then shows together with the picture.
using BufferDrawExtra = void (*)(PresentationBuffer* buffer, void* context);

// One per open movie. Read-only for callers except the draw_extra fields.
struct PresentationBuffer {
  uint32_t width, height;                    // source size
  uint32_t window_width, window_height;      // window size that shows the stretched picture
  uint32_t surface_type;                     // SurfaceType plus the SURFACE_* bits: the copy flags
  uint8_t* pixels;                           // first picture byte, while locked
  int32_t pitch;                             // bytes per row, while locked
  int32_t client_offset_x, client_offset_y;  // client-area origin minus window top-left
  uint32_t screen_width, screen_height, screen_depth;  // the screen when the buffer opened
  uint32_t extra_width, extra_height;                  // window size minus client size
  uint32_t scale_caps;                                 // scale classes this buffer can honour
  uint32_t stretch_width, stretch_height;              // size of the picture on the window

  SDL_Texture* texture;    // styles 3-9
  SDL_Surface* surface;    // styles 2 and 10 (style 1 uses the window's own)
  SDL_Renderer* renderer;  // styles 3-9: the window's renderer (shared)

  int32_t screen_x, screen_y;    // screen position of the picture's top-left
  int32_t picture_x, picture_y;  // picture offset inside the client area
  SDL_Window* window;
  uint32_t minimised;  // the window was minimised at the last set_buffer_offset
  uint32_t is_overlay, is_offscreen, is_primary;
  uint32_t overlay_shown;      // shown once unlocked, hidden while off screen
  uint32_t protect_cursor;     // the cursor is drawn into the picture's memory
  uint32_t cursor_hide_count;  // cursor hides made by lock_buffer
  void* locked_surface;        // what the lock locked, for the unlock
  uint32_t style;              // the style in use (2 for automatic)
  uint32_t uses_renderer;      // holds a reference on the window's renderer
  uint32_t uses_window_mode;   // holds a reference on the surface styles' display mode
  uint32_t uses_render_mode;   // holds a reference on the renderer styles' display mode
  uint32_t surface_height;     // rows of the surface: copy_to_buffer's dest_height
                               // (the height, made even for YV12 textures)

  BufferDrawExtra draw_extra;  // optional, set by the caller
  void* draw_extra_context;
  int32_t extra_x, extra_y, extra_w,
      extra_h;  // client rectangle draw_extra paints (surface styles)
};

// Opens a buffer for a width x height picture in window. flags: the style,
// BUFFER_DISPLAY_MODE and the requested scale classes. Null on failure, with
// the reason in get_buffer_error().
PresentationBuffer* open_buffer(SDL_Window* window, uint32_t width, uint32_t height,
                                uint32_t flags);
void close_buffer(PresentationBuffer* buffer);  // null is ignored

// 1 with pixels and pitch valid until unlock_buffer. 0 when the surface
// cannot be written now (minimised, lost, the picture outside the window):
// the frame is then not copied and the next copy writes the whole frame.
uint32_t lock_buffer(PresentationBuffer* buffer);
uint32_t unlock_buffer(PresentationBuffer* buffer);

// Shows the given source rectangles (or, with rects null, the whole picture)
// scaled to the stretched size at the picture offset. Nothing when count is 0.
void blit_buffer(PresentationBuffer* buffer, const MovieRect* rects, uint32_t count);

// Stretched picture size; 0 means the screen's. 1 only if both axes were
// accepted; a refused axis keeps its size. The window size follows.
uint32_t set_buffer_scale(PresentationBuffer* buffer, uint32_t width, uint32_t height);
// Picture offset inside the client area.
uint32_t set_buffer_offset(PresentationBuffer* buffer, int32_t x, int32_t y);
// Moves a proposed picture position (client coordinates) onto the grid the
// style needs, and for style 1 onto the screen.
void check_window_position(PresentationBuffer* buffer, int32_t* x, int32_t* y);
// Fills the picture with the surface type's black; the next blit shows it.
uint32_t clear_buffer(PresentationBuffer* buffer);

const char* get_blit_style_name(const PresentationBuffer* buffer);
const char* get_buffer_error();

// Paints a client rectangle of the buffer's window black now (the bands
// around the picture). Renderer styles clear the whole window on every blit,
// so for them there is nothing to do.
void fill_window_black(PresentationBuffer* buffer, int32_t x, int32_t y, int32_t width,
                       int32_t height);

// Display mode for full-screen playback, applied by the next buffer opened
// with BUFFER_DISPLAY_MODE and cleared by that attempt. The mode stays while
// any buffer holds it and is restored when the last one closes.
void request_display_mode(uint32_t width, uint32_t height, uint32_t depth_code);
uint32_t display_mode_changed();  // 1 while a changed mode is held
uint32_t
screen_bits_per_pixel();  // of the screen as last measured (after a change: the depth obtained)

// The window cursor: the blank cursor (1) or the standard arrow (0).
void set_blank_cursor(uint32_t on);
// Cursor display count: show_cursor(0) hides one level, show_cursor(1)
// shows one; the cursor is visible while the count is not negative.
int32_t show_cursor(uint32_t show);

}  // namespace VEXO_API_NS
