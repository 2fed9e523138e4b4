// Part of the public interface; include <vexo/vexo.h>.
//
// Read-only views of an open movie for programs that inspect or export it:
// the stored header values, the audio track table, the decoded planes of the
// current frame, and the sound record of a played track.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

struct MovieHandle;
struct SoundOutput;

// Header values as stored in the file (MovieHandle's width, height and rate
// are the output values after scaling and set_frame_rate, and its frame
// count stops before the first frame a file cut short lacks).
struct MovieInfo {
  uint32_t signature;    // the header's first word, e.g. 'V','X','O','i' in memory order
  uint32_t frame_count;  // as the header says; MovieHandle's counts the complete ones
  uint32_t stored_width, stored_height;
  uint32_t stored_rate_dividend, stored_rate_divider;
  uint32_t largest_frame_size;
  uint32_t index_capacity;
};

// 1 and *out filled; 0 (out untouched) for a null movie or out.
uint32_t get_movie_info(const MovieHandle* movie, MovieInfo* out);

// One entry of the movie's audio track table (audio_track_count entries).
struct TrackInfo {
  uint32_t id;
  uint32_t rate_and_flags;  // AUDIO_RATE_MASK and the AUDIO_FLAG_* bits
  uint32_t buffer_bytes;
};

// 1 and *out filled; 0 when index is not below audio_track_count.
uint32_t get_track_info(const MovieHandle* movie, uint32_t index, TrackInfo* out);

// One entry of the frame index: where the frame's packet lies in the movie
// (offsets from the movie's first byte) and whether it decodes on its own.
struct FrameEntry {
  uint32_t offset;
  uint32_t size;
  uint32_t keyframe;  // 1 for a keyframe
};

// frame counts from 1 up to the header's frame count: 1 and *out filled;
// 0 (out untouched) otherwise.
uint32_t get_frame_entry(const MovieHandle* movie, uint32_t frame, FrameEntry* out);

// Keyframes among the first frames frames of the index (all of them when
// frames exceeds the header's frame count).
uint32_t count_keyframes(const MovieHandle* movie, uint32_t frames);

// Walks the audio parts at the front of a frame packet of size bytes, as the
// decoder does: sizes[i] gets the byte count of track i's part. Returns how
// many of the track_count parts lie wholly inside the packet; the walk stops
// at the first that does not.
uint32_t get_audio_part_sizes(const uint8_t* packet, uint32_t size, uint32_t track_count,
                              uint32_t* sizes);

// One decoded plane: rows of width bytes, pitch bytes apart. pixels is null
// for a plane the movie does not decode.
struct PlaneView {
  const uint8_t* pixels;
  uint32_t pitch;
  uint32_t width, height;  // the plane's full size (rounded up to 8 for luma)
};

// The plane set holding the most recently decoded frame, in stream order.
struct FramePlanes {
  PlaneView luma;
  PlaneView first_chroma;  // Cr, or Cb for revisions f and g
  PlaneView second_chroma;
  PlaneView alpha;              // pixels null without an alpha plane
  uint32_t first_chroma_is_cb;  // 1 for revisions f and g
};

// 1 and *out filled; 0 for a movie opened with OPEN_NO_FRAME_BUFFERS. The
// views show this frame until the next decode starts or close_movie; in a
// movie of more than one frame, whose frames decode into two plane sets in
// turn, until the decode after that one starts.
uint32_t get_frame_planes(const MovieHandle* movie, FramePlanes* out);

// Played track k (0, 1, ... in the order set_sound_tracks chose them): its
// sound record, and in *track_index (if not null) its index in the track
// table. Null when fewer than k + 1 tracks play.
SoundOutput* get_played_track(MovieHandle* movie, uint32_t k, uint32_t* track_index);

// The colour of one decoded sample triple as the 24-bit RGB formats give it:
// red in bits 0-7, green 8-15, blue 16-23. For showing pictures copied in the
// YUV formats.
uint32_t sample_to_rgb(uint32_t y, uint32_t cb, uint32_t cr);

}  // namespace VEXO_API_NS
