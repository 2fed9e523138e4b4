// The progress line of decode and encode: shown on standard error only when
// it is a terminal, rewritten in place at most four times a second.
#pragma once

#include <cstdint>

namespace vexotool {

struct Progress {
  bool on;           // standard error is a terminal
  const char* verb;  // "Decoded", "Encoded"
  double movie_fps;  // frames per second of the movie, for the real-time factor
  uint32_t start_ms, shown_ms;
};

void progress_start(Progress* p, const char* verb, uint32_t rate_dividend, uint32_t rate_divider);

// "Decoded N/M frames (p%) - F fps (x real time)"; without "/M (p%)" when the
// total is not known (0). The final call ends the line.
void progress_update(Progress* p, uint32_t done, uint32_t total, bool final_line);

}  // namespace vexotool
