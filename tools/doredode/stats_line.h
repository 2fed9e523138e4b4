// The live statistics line in its band above the picture (/Q): yellow text
// on black, in a fixed-width font whose path is a setting.
#pragma once

#include <cstdint>

namespace doredode {

inline constexpr const char* SETTING_STATS_FONT = "VexoStatsFont";
inline constexpr const char* DEFAULT_STATS_FONT =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Loads the font and renders its glyphs once. False (with the reason on
// stderr) when the font cannot be used; the line is then not shown.
bool open_stats_font();
// Before the buffers close: the band's texture belongs to their renderer.
void close_stats_font();

// Width of the sample line plus its margin, and the text height; 0, 0
// without a font.
void measure_stats_line(uint32_t* width, uint32_t* height);

// Sets the band (client coordinates) and has the buffer draw the line after
// every blit.
void attach_stats_band(int32_t x, int32_t y, uint32_t width, uint32_t height);
void detach_stats_band();

// Formats the line from the movie's last second, for the next blit.
void draw_stats();

}  // namespace doredode
