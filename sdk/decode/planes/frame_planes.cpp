/*
 * Works out the shape of a movie's frame buffers before any pixel memory exists: padded sizes,
 * planes present and number of sets. The allocation helpers then turn that description into a
 * pitch and a row count for each plane.
 */
#include "sdk/decode/planes/frame_planes.h"

#include <vexo/movie.h>

namespace vexo {

namespace {

// The bit mask works only when m is a power of two.
constexpr uint32_t round_up(uint32_t v, uint32_t m) { return (v + m - 1) & ~(m - 1); }

}  // namespace

DecodedPlanes describe_frame_buffers(uint32_t stored_width, uint32_t stored_height,
                                     uint32_t frame_count, uint32_t open_flags) {
  DecodedPlanes p{};
  p.set_count = frame_count == 1 ? 1 : 2;
  p.luma_width = (stored_width + 7) & ~7u;
  p.luma_height = (stored_height + 7) & ~7u;
  // Halves with rounding up, then pads: a stored width of 37 gives 19, then 24.
  p.chroma_width = ((stored_width + 1) / 2 + 7) & ~7u;
  p.chroma_height = ((stored_height + 1) / 2 + 7) & ~7u;
  p.current = 0;
  PlaneSet& s = p.sets[0];
  for (uint32_t i = 0; i < PLANE_COUNT; ++i) {
    s.planes[i].present = 1;
    s.planes[i].pixels = nullptr;
    s.planes[i].pitch = 0;
  }
  s.planes[PLANE_ALPHA].present = (open_flags & OPEN_ALPHA) ? 1 : 0;
  if (p.set_count == 2) p.sets[1] = p.sets[0];
  return p;
}

uint32_t plane_alloc_pitch(const DecodedPlanes& planes, uint32_t plane_index) {
  bool chroma = plane_index == PLANE_CHROMA_FIRST || plane_index == PLANE_CHROMA_SECOND;
  // A chroma width of 24 gets a pitch of 32.
  return chroma ? round_up(planes.chroma_width, 16) : planes.luma_width;
}

uint32_t plane_alloc_rows(const DecodedPlanes& planes, uint32_t plane_index) {
  bool chroma = plane_index == PLANE_CHROMA_FIRST || plane_index == PLANE_CHROMA_SECOND;
  return chroma ? planes.chroma_height : planes.luma_height;
}

}  // namespace vexo
