// The texts of the two playback reports: the live statistics line drawn
// above the picture and the summary shown at exit. Pure formatting, no
// drawing; the numbers follow the engine's 32-bit statistics records.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vexo/vexo.h>

namespace doredode {

// The widest line the statistics band must hold; the band is measured with it.
extern const char* const STATS_SAMPLE_LINE;

// "%i.%01i" of value / 10 and value modulo 10.
void format_tenths(int32_t value, char* out, size_t capacity);

// "0 milliseconds", "1 second", "2 minutes 5 seconds", "1 hour 0 minutes".
void format_duration(uint32_t ms, char* out, size_t capacity);

// The statistics line for one second of playback.
void format_stats_line(const vexo::RealtimeStats& stats, char* out, size_t capacity);

// What the last two summary lines describe: the presentation in use.
struct SummaryDisplay {
  const char* blit_style_name;
  uint32_t screen_width, screen_height, screen_depth;
};

// The summary text; false (and out untouched) when no frame was played.
bool format_summary(const vexo::PlaybackSummary& summary, const SummaryDisplay& display, char* out,
                    size_t capacity);

}  // namespace doredode
