/*
 * Draws a line of playback statistics in the player's window from glyph images rendered ahead of
 * time. The font has to be open before the line can be measured or a band attached, and attaching
 * installs a drawing hook on the presentation buffer. After that, draw_stats only rewrites the
 * shared text, and the hook composes and shows it at the next blit. All state sits in one global,
 * so there is a single band at a time.
 */
#include "tools/doredode/stats_line.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstring>

#include "tools/doredode/player_state.h"
#include "tools/doredode/report_text.h"
#include "tools/doredode/settings.h"

namespace doredode {

namespace {

constexpr int kPointSize = 12;
constexpr uint32_t kMargin = 8;
constexpr char kFirstGlyph = 32, kLastGlyph = 126;
constexpr size_t kLineCapacity = 160;

// Glyphs of the fixed-width font rendered once, so that each frame only
// composes the line into a band kept between frames.
struct StatsLine {
  // Kept apart from font: after a failed font load a retry does not initialise the library twice,
  // and closing still shuts it down.
  bool ttf_started;
  TTF_Font* font;
  SDL_Surface* glyphs[kLastGlyph - kFirstGlyph + 1];
  int advance, height;
  SDL_Surface* band;     // ARGB8888, the band's size
  SDL_Texture* texture;  // the band for renderer styles
  SDL_Renderer* texture_renderer;
  SDL_Rect rect;  // band in client coordinates
  char text[kLineCapacity];
};

StatsLine g_line;

void free_band() {
  if (g_line.texture) SDL_DestroyTexture(g_line.texture);
  if (g_line.band) SDL_FreeSurface(g_line.band);
  g_line.texture = nullptr;
  g_line.texture_renderer = nullptr;
  g_line.band = nullptr;
}

// Fills the band black and writes the text centred in it.
void compose(SDL_Surface* band, const char* text) {
  SDL_FillRect(band, nullptr, SDL_MapRGB(band->format, 0, 0, 0));
  const int len = int(std::strlen(text));
  // With an advance of 7, 60 characters in a band 488 wide start at (488 - 420) / 2 = 34. A text
  // wider than the band gives a negative x, and SDL clips both ends.
  int x = (band->w - len * g_line.advance) / 2;
  for (const char* c = text; *c; ++c, x += g_line.advance) {
    // A skipped character still advances x, so it leaves a blank cell and the columns after it
    // keep their places.
    if (*c < kFirstGlyph || *c > kLastGlyph) continue;
    SDL_Surface* g = g_line.glyphs[*c - kFirstGlyph];
    if (!g) continue;
    SDL_Rect to{x, 0, g->w, g->h};
    SDL_BlitSurface(g, nullptr, band, &to);
  }
}

// Called by the buffer after each blit, before the window is shown.
void draw_band(vexo::PresentationBuffer* buffer, void*) {
  // The text is empty between attaching and the next draw_stats, so nothing is drawn in that time.
  if (!g_line.band || !g_line.text[0]) return;
  compose(g_line.band, g_line.text);
  if (buffer->renderer) {
    // A texture works only with the renderer that made it, so another renderer needs a new one.
    if (g_line.texture_renderer != buffer->renderer) {
      if (g_line.texture) SDL_DestroyTexture(g_line.texture);
      g_line.texture =
          SDL_CreateTexture(buffer->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            g_line.band->w, g_line.band->h);
      // After a failed creation the owner stays null, which makes the next blit try again.
      g_line.texture_renderer = g_line.texture ? buffer->renderer : nullptr;
    }
    if (!g_line.texture) return;
    SDL_UpdateTexture(g_line.texture, nullptr, g_line.band->pixels, g_line.band->pitch);
    SDL_RenderCopy(buffer->renderer, g_line.texture, nullptr, &g_line.rect);
  } else if (SDL_Surface* window = SDL_GetWindowSurface(buffer->window)) {
    // SDL writes the clipped rectangle back into its destination argument; the copy keeps the
    // stored position intact.
    SDL_Rect to = g_line.rect;
    SDL_BlitSurface(g_line.band, nullptr, window, &to);
  }
}

}  // namespace

bool open_stats_font() {
  if (g_line.font) return true;
  if (!g_line.ttf_started) {
    if (TTF_Init() != 0) {
      std::fprintf(stderr, "doredode: no statistics line: %s\n", TTF_GetError());
      return false;
    }
    g_line.ttf_started = true;
  }
  char path[1024];
  read_setting(SETTING_STATS_FONT, path, DEFAULT_STATS_FONT, sizeof path);
  g_line.font = TTF_OpenFont(path, kPointSize);
  if (!g_line.font) {
    std::fprintf(stderr, "doredode: no statistics line: %s: %s\n", path, TTF_GetError());
    return false;
  }
  const SDL_Color yellow{255, 255, 0, 255}, black{0, 0, 0, 255};
  // The loop ends because kLastGlyph is below 127: where char is signed, a limit of 127 would
  // never be passed.
  for (char c = kFirstGlyph; c <= kLastGlyph; ++c) {
    SDL_Surface* g = TTF_RenderGlyph_Shaded(g_line.font, uint16_t(c), yellow, black);
    // Converted to the band's own format, so blits need no pixel conversion. A glyph that fails
    // stays null and compose skips it.
    g_line.glyphs[c - kFirstGlyph] =
        g ? SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    if (g) SDL_FreeSurface(g);
  }
  // The advance of 'M' serves for all glyphs, which holds only for a fixed-width font.
  TTF_GlyphMetrics(g_line.font, 'M', nullptr, nullptr, nullptr, nullptr, &g_line.advance);
  g_line.height = TTF_FontHeight(g_line.font);
  return true;
}

// Goes in reverse order of opening: the hook and band first, then the glyphs, then the font, which
// must be closed before TTF_Quit. Afterwards the font can be opened again.
void close_stats_font() {
  detach_stats_band();
  for (SDL_Surface*& g : g_line.glyphs) {
    if (g) SDL_FreeSurface(g);
    g = nullptr;
  }
  if (g_line.font) TTF_CloseFont(g_line.font);
  g_line.font = nullptr;
  if (g_line.ttf_started) TTF_Quit();
  g_line.ttf_started = false;
}

void measure_stats_line(uint32_t* width, uint32_t* height) {
  if (!g_line.font) {
    *width = *height = 0;
    return;
  }
  *width = uint32_t(std::strlen(STATS_SAMPLE_LINE)) * uint32_t(g_line.advance) + kMargin;
  *height = uint32_t(g_line.height);
}

// Does nothing without a font, a buffer or a real size. A band of unchanged size is kept with its
// texture, so moving it costs no allocation.
void attach_stats_band(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  PlayerState& p = player();
  if (!g_line.font || !p.buffer || width == 0 || height == 0) return;
  if (!g_line.band || g_line.band->w != int(width) || g_line.band->h != int(height)) {
    free_band();
    g_line.band =
        SDL_CreateRGBSurfaceWithFormat(0, int(width), int(height), 32, SDL_PIXELFORMAT_ARGB8888);
  }
  g_line.rect = SDL_Rect{x, y, int(width), int(height)};
  g_line.text[0] = 0;
  p.buffer->draw_extra = draw_band;
  p.buffer->draw_extra_context = nullptr;
  p.buffer->extra_x = x;
  p.buffer->extra_y = y;
  p.buffer->extra_w = int32_t(width);
  p.buffer->extra_h = int32_t(height);
}

void detach_stats_band() {
  PlayerState& p = player();
  if (p.buffer) {
    p.buffer->draw_extra = nullptr;
    p.buffer->extra_w = p.buffer->extra_h = 0;
  }
  g_line.text[0] = 0;
  // The texture belongs to the buffer's renderer, which may go with the buffer.
  free_band();
}

// Draws nothing itself: draw_band picks up the text when the buffer next blits.
void draw_stats() {
  PlayerState& p = player();
  vexo::RealtimeStats stats{};
  vexo::get_realtime(p.movie, &stats);
  format_stats_line(stats, g_line.text, sizeof g_line.text);
}

}  // namespace doredode
