/*
 * Turns frame counts into a throttled status line; progress_start must run first, since
 * progress_update measures speed and the redraw interval from the times it stores.
 */
#include "tools/vexotool/progress.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace vexotool {
namespace {

constexpr uint32_t kIntervalMs = 250;

uint32_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

}  // namespace

void progress_start(Progress* p, const char* verb, uint32_t rate_dividend, uint32_t rate_divider) {
  p->on = isatty(STDERR_FILENO);
  p->verb = verb;
  p->movie_fps = rate_divider ? double(rate_dividend) / rate_divider : 0.0;
  p->start_ms = p->shown_ms = now_ms();
}

void progress_update(Progress* p, uint32_t done, uint32_t total, bool final_line) {
  if (!p->on) return;
  const uint32_t now = now_ms();
  // Unsigned subtraction stays right when the 32-bit millisecond count wraps; the final line skips
  // this test so the last count and its newline appear.
  if (!final_line && now - p->shown_ms < kIntervalMs) return;
  p->shown_ms = now;
  const uint32_t elapsed = now - p->start_ms;
  // With no time elapsed the rate is 0 instead of a division by zero; 50 frames in 2000 ms give
  // 25.0.
  const double fps = elapsed ? done * 1000.0 / elapsed : 0.0;
  const double factor = p->movie_fps > 0 ? fps / p->movie_fps : 0.0;
  if (total)
    std::fprintf(stderr, "\r%s %u/%u frames (%u%%) - %.1f fps (%.1fx real time)%s", p->verb, done,
                 total, uint32_t(uint64_t(done) * 100 / total), fps, factor,
                 final_line ? "\n" : "");
  else
    std::fprintf(stderr, "\r%s %u frames - %.1f fps (%.1fx real time)%s", p->verb, done, fps,
                 factor, final_line ? "\n" : "");
}

}  // namespace vexotool
