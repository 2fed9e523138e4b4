// get_summary and get_realtime: read the movie's accumulators and the
// statistics rings that end_frame writes.
#include <cstring>

#include <vexo/stats.h>

#include "platform/timer.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

// Bytes of frame data after the header, tables and index.
uint32_t frame_bytes(const Movie* m) { return m->file_size_minus_8 - first_frame_offset(m); }

// Bytes per second. Below one second, the +1 keeps a read time of 0 from dividing by zero, and the
// quotient is cut to a whole factor before it multiplies: 3000 bytes in 499 ms give 1000 / 500 =
// 2, so 6000.
uint32_t read_rate(const InputProvider& io) {
  if (io.read_ms < 1000) return (1000 / (io.read_ms + 1)) * io.bytes_read;
  // The product needs 64 bits: times 1000, anything above about 4.29 million bytes would overflow
  // 32.
  return uint32_t(uint64_t(io.bytes_read) * 1000 / io.read_ms);
}

}  // namespace

void get_summary(MovieHandle* handle, PlaybackSummary* out) {
  if (!handle || !out) return;
  Movie* m = movie_of(handle);
  const uint32_t now = timer_read();
  // Must come before idle_ms is copied below, so that the summary includes what this call books up
  // to now.
  account_idle(m, now);
  std::memset(out, 0, sizeof *out);
  out->width = m->width;
  out->height = m->height;
  out->total_ms = now - m->playback_start_time;
  out->stored_rate_dividend = m->stored_rate_dividend;
  out->stored_rate_divider = m->stored_rate_divider;
  out->rate_dividend = m->rate_dividend;
  out->rate_divider = m->rate_divider;
  out->open_ms = m->open_ms;
  out->frame_count = m->frame_count;
  out->frames_played = m->frames_played;
  out->dropped_frames = 0;
  out->skipped_frames = m->skipped_frames;
  out->sound_resync_count = m->sound_resync_count;
  out->idle_ms = m->idle_ms;
  out->frame_read_ms = m->io.frame_read_ms;
  out->video_ms = m->video_ms;
  out->audio_ms = m->audio_ms;
  out->idle_background_ms = m->io.idle_background_ms;
  out->busy_background_ms = m->io.busy_background_ms;
  out->read_rate = read_rate(m->io);
  out->slowest_ms = m->slowest_ms;
  out->second_slowest_ms = m->second_slowest_ms;
  out->slowest_frame = m->slowest_frame;
  out->second_slowest_frame = m->second_slowest_frame;
  // Zero when the movie has no frames or no divider, which is what guards the division below.
  // Example: 3,000,000 bytes in 300 frames at 30/1 give 3,000,000 * 30 / 300 = 300,000 bytes per
  // second.
  const uint64_t frames_per_rate = uint64_t(m->frame_count) * m->stored_rate_divider;
  out->average_rate =
      frames_per_rate
          ? uint32_t(uint64_t(frame_bytes(m)) * m->stored_rate_dividend / frames_per_rate)
          : 0;
  out->average_frame_size = m->frame_count ? frame_bytes(m) / m->frame_count : 0;
  out->memory_allocated = m->memory_allocated;
  const bool ring = !m->preloaded_data;
  out->ring_size = ring ? m->io.ring_size : 0;
  out->max_buffered = ring ? m->io.max_buffered : 0;
  out->highest_rate = m->highest_rate;
  out->highest_rate_frame = m->highest_rate_frame + 1;
}

void get_realtime(MovieHandle* handle, RealtimeStats* out) {
  if (!handle || !out) return;
  Movie* m = movie_of(handle);
  account_idle(m, timer_read());
  // A length of 0 becomes 1 so that the modulo below is defined.
  const uint32_t length = m->stats_ring_length ? m->stats_ring_length : 1;
  // The window spans at most length - 1 slots and no more frames than have gone by, but at least
  // 1: with 16 slots at frame 5, w is 4.
  uint32_t w = length - 1;
  if (m->current_frame - 1 < w) w = m->current_frame - 1;
  if (w < 1) w = 1;
  const uint32_t newest = m->stats_ring_index % length;
  // Older samples lie at higher indexes: with 16 slots, newest 3 and w 4, the older one is in slot
  // 7.
  const uint32_t older = (newest + w) % length;
  // The rings hold running totals, so one subtraction gives the amount within the window; a
  // missing ring counts as 0.
  auto diff = [&](StatRing r) {
    const uint32_t* ring = m->stat_rings[r];
    return ring ? ring[newest] - ring[older] : 0u;
  };
  out->last_frame = m->last_frame;
  out->rate_dividend = m->rate_dividend;
  out->rate_divider = m->rate_divider;
  out->window_frames = w;
  out->window_ms = diff(STAT_FRAME_END_TIME);
  // Kept above 0 so that a caller can divide by it.
  if (out->window_ms == 0) out->window_ms = 1;
  out->video_ms = diff(STAT_VIDEO_MS);
  out->audio_ms = diff(STAT_AUDIO_MS);
  out->frame_read_ms = diff(STAT_FRAME_READ_MS);
  out->idle_background_ms = diff(STAT_IDLE_BACKGROUND_MS);
  out->busy_background_ms = diff(STAT_BUSY_BACKGROUND_MS);
  out->idle_ms = diff(STAT_IDLE_MS);
  out->target_fill = m->io.target_fill;
  out->buffered = m->io.buffered;
  out->data_rate = 0;
  const uint32_t cur = m->current_frame;
  // Frame f starts at entry f - 1, so entry cur is the end of the current frame: cur 5 and w 4
  // span frames 2 to 5. The checks keep both indexes within 0 to frame_count.
  if (m->frame_index && cur >= w && cur <= m->frame_count) {
    const uint32_t bytes = m->frame_index[cur] - m->frame_index[cur - w];
    const uint64_t per = uint64_t(w) * m->stored_rate_divider;
    if (per) out->data_rate = uint32_t(uint64_t(bytes) * m->stored_rate_dividend / per);
  }
}

}  // namespace vexo
