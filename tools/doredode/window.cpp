#include "tools/doredode/window.h"

#include <SDL.h>

#include "tools/doredode/picture_geometry.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/playback.h"
#include "tools/doredode/saver_mode.h"
#include "tools/doredode/saver_preview.h"
#include "tools/doredode/stats_line.h"
#include "tools/doredode/window_icon.h"

namespace doredode {

namespace {

void fill_bands(vexo::PresentationBuffer* b, const Band* bands, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (bands[i].width && bands[i].height)
      vexo::fill_window_black(b, bands[i].x, bands[i].y, int32_t(bands[i].width),
                              int32_t(bands[i].height));
}

void fill_borders(PlayerState& p) {
  Band bands[4];
  border_bands(p.picture_x, p.picture_y, p.stats_height, p.buffer->stretch_width,
               p.buffer->stretch_height, bands);
  fill_bands(p.buffer, bands, 4);
}

// The window that /# names, wrapped for SDL: ours stays above it as an owned
// window does (set again at every placement, since SDL may make our X
// window anew).
SDL_Window* g_owner = nullptr;

void follow_owner(const PlayerState& p) {
  if (!p.options.parent_window || saver_previews(p.saver_mode)) return;
  if (!g_owner)
    g_owner =
        SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(p.options.parent_window)));
  if (g_owner) SDL_SetWindowModalFor(p.window, g_owner);
}

// Picture offset into the buffer, then a frame if one is due.
void follow_window(PlayerState& p) {
  if (p.buffer)
    vexo::set_buffer_offset(p.buffer, p.picture_x, p.picture_y + int32_t(p.stats_height));
  if (p.movie && p.buffer) service_playback();
}

}  // namespace

bool create_window() {
  PlayerState& p = player();
  const PlayerOptions& o = p.options;
  if (saver_previews(p.saver_mode)) {
    p.window = create_preview_window(p.saver_mode);
    if (!p.window) return false;
    vexo::set_blank_cursor(o.hide_cursor ? 1 : 0);
    return true;
  }
  uint32_t flags = SDL_WINDOW_HIDDEN;
  const uint32_t style = o.buffer_flags & 0xF;
  if ((style == 0 || style == 2) && !o.black_background) flags |= SDL_WINDOW_RESIZABLE;
  if (o.window_style != WINDOW_STYLE_NORMAL) flags |= SDL_WINDOW_BORDERLESS;
  if (o.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  p.window = SDL_CreateWindow(PLAYER_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32,
                              32, flags);
  if (!p.window) return false;
  set_window_icon(p.window);
  vexo::set_blank_cursor(o.hide_cursor ? 1 : 0);
  return true;
}

void destroy_window() {
  PlayerState& p = player();
  // A preview's child goes with the other program's window, maybe already.
  if (p.window && !saver_previews(p.saver_mode)) SDL_HideWindow(p.window);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

void release_window() {
  PlayerState& p = player();
  if (p.window) SDL_DestroyWindow(p.window);
  p.window = nullptr;
  // Only the wrapper goes: the other program's window stays.
  if (g_owner) SDL_DestroyWindow(g_owner);
  g_owner = nullptr;
  close_preview_window();
}

std::string title_name(const std::string& name) {
  const size_t cut = name.find_last_of("/:\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

void set_movie_title(const std::string& name) {
  const std::string title = title_name(name) + " - " + PLAYER_TITLE;
  SDL_SetWindowTitle(player().window, title.c_str());
}

void place_window() {
  PlayerState& p = player();
  vexo::PresentationBuffer* b = p.buffer;
  const PlayerOptions& o = p.options;
  // Each axis without a position is centred on the screen.
  const Point centre =
      centred_position(Point{POSITION_CENTRE, POSITION_CENTRE}, b->window_width, b->window_height,
                       b->screen_width, b->screen_height, b->client_offset_x, b->client_offset_y);
  if (p.picture_x == POSITION_CENTRE) p.picture_x = centre.x;
  if (p.picture_y == POSITION_CENTRE) p.picture_y = centre.y;

  Placement place{};
  if (o.black_background) {
    vexo::check_window_position(b, &p.picture_x, &p.picture_y);
    place = {-b->client_offset_x,
             -b->client_offset_y,
             b->extra_width + b->screen_width,
             b->extra_height + b->screen_height,
             p.picture_x,
             p.picture_y,
             0};
  } else {
    place = {p.picture_x, p.picture_y, b->window_width, b->window_height, 0, 0, 0};
  }
  p.stats_height = 0;
  if (o.show_stats) {
    uint32_t line_w = 0, line_h = 0;
    measure_stats_line(&line_w, &line_h);
    reserve_stats_band(&place, line_w, line_h);
    p.stats_height = place.stats_height;
    attach_stats_band(0, place.picture_y, place.width - b->extra_width, line_h);
  }
  p.picture_x = place.picture_x;
  p.picture_y = place.picture_y;
  p.placed_width = place.width - b->extra_width;
  p.placed_height = place.height - b->extra_height;
  SDL_SetWindowSize(p.window, int(p.placed_width), int(p.placed_height));
  SDL_SetWindowPosition(p.window, place.x + b->client_offset_x, place.y + b->client_offset_y);
  SDL_ShowWindow(p.window);
  follow_owner(p);
  // A running saver takes the keyboard, as the desktop gives it one: losing
  // it ends the saver.
  if (saver_runs(p.saver_mode)) SDL_SetWindowInputFocus(p.window);
  vexo::set_buffer_offset(b, p.picture_x, p.picture_y + int32_t(p.stats_height));
  remember_placement();
}

void remember_placement() {
  PlayerState& p = player();
  p.placed_stretch_width = p.buffer->stretch_width;
  p.placed_stretch_height = p.buffer->stretch_height;
  p.placed_picture_x = p.picture_x;
  p.placed_picture_y = p.picture_y;
}

void paint_window() {
  PlayerState& p = player();
  if (p.buffer) {
    // Only the borders: the blit below repaints the picture whole. With an
    // interlaced display option the lines between rows are black too.
    if (p.interlace_fill) {
      vexo::fill_window_black(p.buffer, 0, 0, 4096, 4096);
    } else {
      fill_borders(p);
    }
  }
  p.extra_copy_flags |= COPY_WHOLE_FRAME;
  if (p.buffer) vexo::blit_buffer(p.buffer, nullptr, 1);
  if (p.movie && p.buffer) service_playback();
}

void window_resized(uint32_t cw, uint32_t ch) {
  PlayerState& p = player();
  // The size the player gave the window itself arrives here too, later than
  // on a system that resizes synchronously, possibly after a stale size: it
  // brings back the placement's picture.
  const bool placed = cw == p.placed_width && ch == p.placed_height;
  if (p.buffer && !p.options.black_background && placed) {
    vexo::set_buffer_scale(p.buffer, p.placed_stretch_width, p.placed_stretch_height);
    p.picture_x = p.placed_picture_x;
    p.picture_y = p.placed_picture_y;
    fill_borders(p);
    p.extra_copy_flags |= COPY_WHOLE_FRAME;
  } else if (p.buffer && !p.options.black_background) {
    ch = ch > p.stats_height ? ch - p.stats_height : 0;
    const Refit r = refit_picture(p.buffer->width, p.buffer->height, cw, ch);
    vexo::set_buffer_scale(p.buffer, r.width, r.height);
    p.picture_x = r.picture_x;
    p.picture_y = r.picture_y;
    fill_borders(p);
    p.extra_copy_flags |= COPY_WHOLE_FRAME;
    if (p.options.show_stats && p.stats_height) attach_stats_band(0, 0, cw, p.stats_height);
  }
  follow_window(p);
}

void window_moved() {
  PlayerState& p = player();
  if (p.buffer) {
    // Keep the picture's screen position on the grid the blit style needs.
    int cx = 0, cy = 0;
    SDL_GetWindowPosition(p.window, &cx, &cy);
    const int32_t wx = cx - p.buffer->client_offset_x, wy = cy - p.buffer->client_offset_y;
    int32_t x = wx + p.picture_x, y = wy + int32_t(p.stats_height) + p.picture_y;
    vexo::check_window_position(p.buffer, &x, &y);
    const int32_t nx = x - p.picture_x, ny = y - int32_t(p.stats_height) - p.picture_y;
    if (nx != wx || ny != wy)
      SDL_SetWindowPosition(p.window, nx + p.buffer->client_offset_x,
                            ny + p.buffer->client_offset_y);
  }
  follow_window(p);
}

void remember_window_position() {
  PlayerState& p = player();
  int x = 0, y = 0;
  SDL_GetWindowPosition(p.window, &x, &y);
  const vexo::PresentationBuffer* b = p.buffer ? p.buffer : p.retired_buffer;
  p.picture_x = x - (b ? b->client_offset_x : 0);
  p.picture_y = y - (b ? b->client_offset_y : 0);
}

}  // namespace doredode
