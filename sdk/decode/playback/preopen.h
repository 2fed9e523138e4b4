// Settings that the caller stores before open_movie and that the next open
// consumes.
#pragma once

#include <cstdint>

#include <vexo/movie.h>

namespace vexo {

constexpr uint32_t MAX_PREOPEN_TRACKS = 32;
constexpr uint32_t PREOPEN_NONE = 0xFFFFFFFF;

struct PreOpenSettings {
  uint64_t file_offset;    // OPEN_FILE_OFFSET
  uint32_t rate_dividend;  // OPEN_FRAME_RATE; PREOPEN_NONE for none
  uint32_t rate_divider;
  uint32_t io_buffer_size;  // OPEN_IO_SIZE; PREOPEN_NONE for none
  uint32_t simulated_rate;  // OPEN_SIMULATE; PREOPEN_NONE for none
  uint32_t track_count;     // OPEN_SOUND_TRACKS
  uint32_t track_ids[MAX_PREOPEN_TRACKS];
  InputProviderOpen io_provider_open;  // OPEN_IO_PROVIDER
  uint64_t memory_size;                // OPEN_FROM_MEMORY image length; 0 for unknown
};

// A copy of the settings for one open; the fields that apply to one open
// only are reset at once. The track list stays until reset_preopen_tracks.
PreOpenSettings take_preopen_settings();

// set_max_picture_area's limit (0: none). It is not consumed by an open.
uint64_t max_picture_area();

// After a successful open: back to one track with identifier 0.
void reset_preopen_tracks();

}  // namespace vexo
