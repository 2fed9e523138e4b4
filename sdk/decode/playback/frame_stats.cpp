#include "sdk/decode/playback/frame_stats.h"

#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {

void record_frame_stats(Movie* m, uint32_t now) {
  uint32_t length = m->stats_ring_length ? m->stats_ring_length : 1;
  uint32_t slot = m->stats_ring_index % length;

  // A pause sets last_frame_time to 0, so paused time is never a slow frame.
  if (m->last_frame_time != 0) {
    uint32_t d = now - m->last_frame_time;
    if (d > m->slowest_ms) {
      m->second_slowest_ms = m->slowest_ms;
      m->second_slowest_frame = m->slowest_frame;
      m->slowest_ms = d;
      m->slowest_frame = m->last_decoded_frame;
    } else if (d > m->second_slowest_ms) {
      m->second_slowest_ms = d;
      m->second_slowest_frame = m->last_decoded_frame;
    }
  }
  m->last_frame_time = now;

  if (m->playback_start_time == 0) {
    // One frame period before the first frame, so the first window has a
    // sensible length. Written before the newest slot, which wins when the
    // ring has a single slot.
    uint32_t period =
        m->stored_rate_dividend
            ? static_cast<uint32_t>(1000ull * m->stored_rate_divider / m->stored_rate_dividend)
            : 0;
    if (m->stat_rings[STAT_FRAME_END_TIME])
      m->stat_rings[STAT_FRAME_END_TIME][(slot + 1) % length] = now - period;
    m->playback_start_time = now;
    // The IO thread adds to these while the caller's thread reads and resets them.
    io_store(m->io.idle_background_ms, 0);
    io_store(m->io.busy_background_ms, 0);
  }

  const uint32_t values[STAT_RING_COUNT] = {
      now,
      m->audio_ms,
      m->video_ms,
      m->idle_ms,
      m->io.frame_read_ms,
      io_load(m->io.idle_background_ms),
      io_load(m->io.busy_background_ms),
  };
  for (uint32_t r = 0; r < STAT_RING_COUNT; ++r)
    if (m->stat_rings[r]) m->stat_rings[r][slot] = values[r];
}

}  // namespace vexo
