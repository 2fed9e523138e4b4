// Part of the public interface; include <vexo/vexo.h>.
//
// Where the time of playback went: totals since playback started, and the
// same figures over roughly the last second. Times are milliseconds.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

struct MovieHandle;

struct PlaybackSummary {
  uint32_t width, height;
  uint32_t total_ms;  // since the end of the first decoded frame
  uint32_t stored_rate_dividend, stored_rate_divider;
  uint32_t rate_dividend, rate_divider;
  uint32_t open_ms;
  uint32_t frame_count;
  uint32_t frames_played;
  uint32_t dropped_frames;  // always 0: every frame is decoded
  uint32_t skipped_frames;  // frames whose copy was skipped
  uint32_t sound_resync_count;
  uint32_t idle_ms;  // time spent in the caller
  uint32_t frame_read_ms;
  uint32_t video_ms, audio_ms;
  uint32_t idle_background_ms, busy_background_ms;
  uint32_t read_rate;  // bytes per second of device reads
  uint32_t slowest_ms, second_slowest_ms;
  uint32_t slowest_frame, second_slowest_frame;
  uint32_t average_rate;  // bytes per second of the movie
  uint32_t average_frame_size;
  uint32_t memory_allocated;
  uint32_t ring_size;  // 0 when preloaded or from memory
  uint32_t max_buffered;
  uint32_t highest_rate;
  uint32_t highest_rate_frame;  // counted from 1
};

struct RealtimeStats {
  uint32_t last_frame;
  uint32_t rate_dividend, rate_divider;
  uint32_t window_frames;  // frames the other figures cover
  uint32_t window_ms;
  uint32_t video_ms, audio_ms, frame_read_ms, idle_background_ms, busy_background_ms, idle_ms;
  uint32_t target_fill, buffered;  // the read-ahead ring now
  uint32_t data_rate;              // bytes per second over the window
};

// Null movie: out is left alone.
void get_summary(MovieHandle* movie, PlaybackSummary* out);
// Null movie or out: nothing.
void get_realtime(MovieHandle* movie, RealtimeStats* out);

}  // namespace VEXO_API_NS
