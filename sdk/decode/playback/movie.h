// The engine's whole movie record. Callers see the leading MovieHandle fields;
// every engine module works on Movie, reached from a handle with movie_of().
#pragma once

#include <cstdint>

#include <vexo/movie.h>

#include "platform/lock.h"
#include "sdk/decode/planes/frame_planes.h"
#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

struct SoundOutput;

// Statistics rings, in the order end_frame writes them.
enum StatRing : uint32_t {
  STAT_FRAME_END_TIME = 0,
  STAT_AUDIO_MS,
  STAT_VIDEO_MS,
  STAT_IDLE_MS,
  STAT_FRAME_READ_MS,
  STAT_IDLE_BACKGROUND_MS,
  STAT_BUSY_BACKGROUND_MS,
  STAT_RING_COUNT
};

struct Movie : MovieHandle {
  DecodedPlanes* frame_buffers;  // null with OPEN_NO_FRAME_BUFFERS
  uint8_t* mask_plane_a;
  uint8_t* mask_plane_b;
  uint8_t* decode_mask;
  uint8_t* shown_mask;
  Movie* next_movie;          // engine's list of open movies
  const uint8_t* frame_data;  // current frame's packet
  uint32_t* played_tracks;    // played_track_count indices into the track table
  uint32_t mask_pitch, mask_size;
  uint32_t largest_frame_size, index_capacity;
  uint32_t async_job_a, async_job_b;
  uint32_t paused;
  uint32_t frame_skipped;
  uint32_t sound_playing;
  uint32_t decode_video;
  uint32_t frame_io_pending;
  uint32_t frame_size, frame_is_keyframe;
  uint32_t played_track_count;
  uint32_t decode_result_max;
  uint32_t instance_number;
  BundleSizes bundle_sizes;
  SoundOutput* sound_tracks;    // played_track_count records
  const uint32_t* frame_index;  // index_capacity + 1 raw entries
  void* sound_memory;           // all sound rings and audio-decoder states
  uint32_t in_movie_list, closing;
  uint32_t stored_width, stored_height;
  const uint32_t* track_buffer_sizes;
  const uint32_t* track_flags;
  const uint32_t* track_ids;
  const uint8_t* preloaded_data;  // first frame's bytes when all frame data is in memory
  uint32_t simulated_rate;        // bytes per second, 0 for none
  int32_t throttle_debt;          // ms
  uint32_t frame_offset, frame_to_read;
  InputProvider io;
  Lock priority_io_lock;
  Lock instance_io_lock;
  Lock instance_sound_lock;
  uint8_t* io_ring;  // ring memory followed by the staging buffer
  uint32_t* stat_rings[STAT_RING_COUNT];
  uint32_t stats_ring_length;
  uint32_t stats_ring_index;
  uint32_t io_buffer_size;
  uint32_t frames_played;
  uint32_t playback_start_time, memory_allocated, sound_resync_count, idle_mark, pacing_start,
      pacing_frame, skip_threshold_ms;
  uint32_t slowest_ms, slowest_frame, second_slowest_ms, second_slowest_frame, video_ms, audio_ms,
      idle_ms, open_ms;
  uint32_t stored_rate_dividend, stored_rate_divider;
  uint32_t last_decoded_frame, last_frame_time, loop_mark_time, resync_due, skip_state, sound_late,
      skipped_frames, consecutive_skips, paused_elapsed;
  uint32_t read_position;         // file offset up to which frame data was delivered
  uint32_t signature;             // header's first word
  uint8_t* staging_buffer;        // staging_size + 1280 bytes when streaming
  void* frame_buffer_block;       // allocation holding frame_buffers and the planes
  uint32_t output_channel_limit;  // 0 for no limit
  uint32_t last_copy_flags;       // flags of the last copy_to_buffer that converted or skipped
  uint32_t stored_frame_count;    // header's frame count; frame_count keeps the complete ones
  uint64_t data_end;              // movie offset up to which its bytes are present
  uint32_t staging_size;     // largest frame the staging buffer holds (at most largest_frame_size)
  uint32_t sound_held;       // 1 while a seek rebuilds the rings: nothing is handed over
  uint32_t seek_forward;     // 1 while decoding the frames before a seek's target
  uint32_t seek_video_from;  // meanwhile: first frame whose video is decoded
  uint32_t seek_audio_from;  // meanwhile: first frame whose audio parts are decoded
};

inline Movie* movie_of(MovieHandle* handle) { return static_cast<Movie*>(handle); }
inline const Movie* movie_of(const MovieHandle* handle) {
  return static_cast<const Movie*>(handle);
}
inline Movie* movie_of(InputProvider* io) { return movie_of(io->owner); }

// Offset of the first frame packet (the first index entry without its
// keyframe bit).
inline uint32_t first_frame_offset(const Movie* m) { return m->frame_index[0] & ~1u; }

}  // namespace vexo
