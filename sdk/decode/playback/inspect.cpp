// Read-only views of a movie's engine record for callers of the public API.
#include <vexo/inspect.h>
#include <vexo/sound.h>

#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

// A plane that is absent or has no memory yields a null pointer with zero pitch and size, so
// callers can test the pointer alone.
PlaneView view_of(const PlaneSlot& slot, uint32_t width, uint32_t height) {
  if (!slot.present || !slot.pixels) return PlaneView{nullptr, 0, 0, 0};
  return PlaneView{slot.pixels, slot.pitch, width, height};
}

}  // namespace

uint32_t get_movie_info(const MovieHandle* movie, MovieInfo* out) {
  if (!movie || !out) return 0;
  const Movie* m = movie_of(movie);
  *out = MovieInfo{m->signature,          m->stored_frame_count,   m->stored_width,
                   m->stored_height,      m->stored_rate_dividend, m->stored_rate_divider,
                   m->largest_frame_size, m->index_capacity};
  return 1;
}

uint32_t get_track_info(const MovieHandle* movie, uint32_t index, TrackInfo* out) {
  // The three track tables run parallel with audio_track_count entries each, so this one bound
  // covers all the reads below.
  if (!movie || !out || index >= movie->audio_track_count) return 0;
  const Movie* m = movie_of(movie);
  *out = TrackInfo{m->track_ids[index], m->track_flags[index], m->track_buffer_sizes[index]};
  return 1;
}

uint32_t get_frame_entry(const MovieHandle* movie, uint32_t frame, FrameEntry* out) {
  if (!movie || !out) return 0;
  const Movie* m = movie_of(movie);
  // Frames count from 1, and the last one is valid because the index holds a further entry marking
  // where it ends.
  if (frame == 0 || frame > m->stored_frame_count) return 0;
  // Bit 0 of an entry is the keyframe mark, not part of the offset. Entries 1001 and 1500 give
  // offset 1000, size 500, keyframe 1.
  const uint32_t start = m->frame_index[frame - 1], end = m->frame_index[frame] & ~1u;
  *out = FrameEntry{start & ~1u, end - (start & ~1u), start & 1u};
  return 1;
}

uint32_t count_keyframes(const MovieHandle* movie, uint32_t frames) {
  if (!movie) return 0;
  const Movie* m = movie_of(movie);
  // Clamping keeps the loop inside the index, so an oversized request counts the whole movie.
  if (frames > m->stored_frame_count) frames = m->stored_frame_count;
  uint32_t keyframes = 0;
  for (uint32_t i = 0; i < frames; ++i) keyframes += m->frame_index[i] & 1u;
  return keyframes;
}

// Walks parts made of a 4-byte little-endian length and that many bytes, stopping at the first
// that doesn't fit. With size 20 and lengths 6 and 8, the second would end at 22, so 1 is
// returned.
uint32_t get_audio_part_sizes(const uint8_t* packet, uint32_t size, uint32_t track_count,
                              uint32_t* sizes) {
  if (!packet || !sizes) return 0;
  uint64_t at = 0;
  uint32_t parts = 0;
  for (; parts < track_count && at + 4 <= size; ++parts) {
    const uint8_t* p = packet + at;
    const uint32_t n =
        uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // The sum is 64-bit because at is, so a huge length cannot wrap past this test.
    if (at + 4 + n > size) break;
    sizes[parts] = n;
    at += 4 + uint64_t(n);
  }
  return parts;
}

uint32_t get_frame_planes(const MovieHandle* movie, FramePlanes* out) {
  if (!movie || !out) return 0;
  const DecodedPlanes* p = movie_of(movie)->frame_buffers;
  if (!p) return 0;
  const PlaneSlot* set = p->sets[p->current].planes;
  out->luma = view_of(set[PLANE_LUMA], p->luma_width, p->luma_height);
  out->first_chroma = view_of(set[PLANE_CHROMA_FIRST], p->chroma_width, p->chroma_height);
  out->second_chroma = view_of(set[PLANE_CHROMA_SECOND], p->chroma_width, p->chroma_height);
  out->alpha = view_of(set[PLANE_ALPHA], p->luma_width, p->luma_height);
  out->first_chroma_is_cb = (movie->open_flags & OPEN_REVISION_PRE_H) ? 1 : 0;
  return 1;
}

// Here k counts the played tracks, while track_index receives the position in the container's
// track table. The record belongs to the movie and is gone after close_movie.
SoundOutput* get_played_track(MovieHandle* movie, uint32_t k, uint32_t* track_index) {
  if (!movie) return nullptr;
  Movie* m = movie_of(movie);
  if (k >= m->played_track_count) return nullptr;
  if (track_index) *track_index = m->played_tracks[k];
  return &m->sound_tracks[k];
}

uint32_t sample_to_rgb(uint32_t y, uint32_t cb, uint32_t cr) {
  static constexpr ChannelLayout kRgb = {{0, 8, 16, 24}, {0, 0, 0, 8}};
  return reference_pixel(kRgb, nullptr, 0, y & 0xFF, cb & 0xFF, cr & 0xFF);
}

}  // namespace vexo
