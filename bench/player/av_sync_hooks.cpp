// The harness stands between the player and SDL: each window update and
// present is timed and the frame number read from what is shown, and each
// event poll (on the player's own thread) first carries out whatever the
// schedule holds: Space to pause or resume, and window changes.
#include <SDL.h>
#include <dlfcn.h>
#include <vexo/present.h>

#include <cstring>

#include "bench/player/av_sync.h"
#include "bench/player/av_sync_code.h"
#include "tools/doredode/player_state.h"

namespace av_sync {
namespace {

PictureRecord g_pictures;
uint32_t g_last_frame = 0xFFFFFFFF;
uint32_t g_row_pixels[2][4096];

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Where bar i's middle lies on the window, for rows row.
struct Spot {
  int32_t x[BITS];
  int32_t y[2];
};

bool bar_spots(const vexo::PresentationBuffer* b, Spot* s) {
  if (!b || b->stretch_width == 0 || b->stretch_height == 0) return false;
  for (uint32_t i = 0; i < BITS; ++i)
    s->x[i] = b->picture_x + int32_t((i * BAR_WIDTH + BAR_WIDTH / 2) * b->stretch_width / WIDTH);
  for (uint32_t r = 0; r < 2; ++r)
    s->y[r] = b->picture_y + int32_t((r * BAR_ROWS + BAR_ROWS / 2) * b->stretch_height / HEIGHT);
  return true;
}

// The number from the two rows of bar colours; false unless every bar
// agrees with its complement.
bool decode_bars(const uint32_t on[2][BITS], uint32_t* frame) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < BITS; ++i) {
    if (on[0][i] == on[1][i]) return false;
    n = (n << 1) | on[0][i];
  }
  *frame = n;
  return true;
}

void note_picture(bool read, uint32_t frame) {
  const int64_t t = now_ns();
  ++g_pictures.updates;
  if (!read) {
    ++g_pictures.unreadable;
    return;
  }
  if (frame == g_last_frame) return;  // a repaint of the same picture
  g_last_frame = frame;
  if (g_pictures.first == 0) g_pictures.first = t;
  if (g_pictures.arrivals.size() < g_pictures.arrivals.capacity())
    g_pictures.arrivals.push_back({t, frame});
}

uint32_t bright(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) + g + b) > 3 * 128 ? 1 : 0; }

bool read_surface(SDL_Window* window, uint32_t* frame) {
  const doredode::PlayerState& p = doredode::player();
  Spot s{};
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface || p.logo_showing || !bar_spots(p.buffer, &s)) return false;
  uint32_t on[2][BITS];
  for (uint32_t r = 0; r < 2; ++r) {
    if (s.y[r] < 0 || s.y[r] >= surface->h) return false;
    for (uint32_t i = 0; i < BITS; ++i) {
      if (s.x[i] < 0 || s.x[i] >= surface->w) return false;
      const uint8_t* px = static_cast<const uint8_t*>(surface->pixels) + s.y[r] * surface->pitch +
                          s.x[i] * surface->format->BytesPerPixel;
      uint32_t value = 0;
      memcpy(&value, px, surface->format->BytesPerPixel);
      uint8_t cr, cg, cb;
      SDL_GetRGB(value, surface->format, &cr, &cg, &cb);
      on[r][i] = bright(cr, cg, cb);
    }
  }
  return decode_bars(on, frame);
}

bool read_renderer(SDL_Renderer* renderer, uint32_t* frame) {
  const doredode::PlayerState& p = doredode::player();
  Spot s{};
  if (p.logo_showing || !bar_spots(p.buffer, &s) || p.buffer->stretch_width > 4096) return false;
  uint32_t on[2][BITS];
  for (uint32_t r = 0; r < 2; ++r) {
    SDL_Rect row{p.buffer->picture_x, s.y[r], int(p.buffer->stretch_width), 1};
    if (SDL_RenderReadPixels(renderer, &row, SDL_PIXELFORMAT_ARGB8888, g_row_pixels[r],
                             int(sizeof g_row_pixels[r])) != 0)
      return false;
    for (uint32_t i = 0; i < BITS; ++i) {
      const uint32_t v = g_row_pixels[r][s.x[i] - p.buffer->picture_x];
      on[r][i] = bright(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    }
  }
  return decode_bars(on, frame);
}

void run_action(Action& a, SDL_Window* w) {
  switch (a.kind) {
    case ACT_SIZE:
      SDL_SetWindowSize(w, a.a, a.b);
      break;
    case ACT_MOVE:
      SDL_SetWindowPosition(w, a.a, a.b);
      break;
    case ACT_MINIMISE:
      SDL_MinimizeWindow(w);
      break;
    case ACT_RESTORE:
      SDL_RestoreWindow(w);
      break;
    default:
      break;
  }
}

}  // namespace

void reserve_pictures(uint32_t frames) { g_pictures.arrivals.reserve(frames + 16); }
PictureRecord& picture_record() { return g_pictures; }

}  // namespace av_sync

using namespace av_sync;

extern "C" {

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static auto next =
      real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
  uint32_t frame = 0;
  const bool read = read_surface(window, &frame);
  const int rc = next(window, rects, count);
  if (!doredode::player().logo_showing) note_picture(read, frame);
  return rc;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
  static auto next = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
  uint32_t frame = 0;
  const bool read = read_surface(window, &frame);
  const int rc = next(window);
  if (!doredode::player().logo_showing) note_picture(read, frame);
  return rc;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  uint32_t frame = 0;
  const bool read = read_renderer(renderer, &frame);
  next(renderer);
  if (!doredode::player().logo_showing) note_picture(read, frame);
}

// Scheduled actions run here, on the player's thread, timed from the first
// picture: a pause or resume is handed over as the Space the user types.
int SDL_PollEvent(SDL_Event* event) {
  static auto next = real<int (*)(SDL_Event*)>("SDL_PollEvent");
  const doredode::PlayerState& p = doredode::player();
  if (p.buffer && !p.logo_showing) g_pictures.style = vexo::get_blit_style_name(p.buffer);
  if (p.window && (SDL_GetWindowFlags(p.window) & SDL_WINDOW_MINIMIZED))
    ++g_pictures.minimised_polls;
  if (g_pictures.first != 0 && p.window && !p.logo_showing) {
    const int64_t t = now_ns() - g_pictures.first;
    for (Action& a : g_pictures.actions) {
      if (a.done || a.due > t) continue;
      const bool key = a.kind == ACT_PAUSE || a.kind == ACT_RESUME;
      if (key && !event) break;  // a key needs a caller that takes the event
      a.done = now_ns();
      if (key) {
        *event = SDL_Event{};
        event->type = SDL_TEXTINPUT;
        event->text.windowID = SDL_GetWindowID(p.window);
        event->text.text[0] = ' ';
        return 1;
      }
      run_action(a, p.window);
    }
  }
  return next(event);
}

}  // extern "C"
