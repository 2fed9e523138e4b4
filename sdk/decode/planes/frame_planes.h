// Decoded frame planes: what the video decoder writes and the copy reads.
#pragma once

#include <cstdint>

namespace vexo {

// Slot order inside a PlaneSet.
enum PlaneIndex : uint32_t {
  PLANE_LUMA = 0,
  PLANE_CHROMA_FIRST = 1,   // first chroma plane in the stream (shown as Cr)
  PLANE_CHROMA_SECOND = 2,  // second chroma plane in the stream (shown as Cb)
  PLANE_ALPHA = 3,
  PLANE_COUNT = 4,
};

struct PlaneSlot {
  uint32_t present;  // 1 if the plane exists
  uint8_t* pixels;   // top-left pixel; null until the engine allocates it
  uint32_t pitch;    // bytes per pixel row
};

struct PlaneSet {
  PlaneSlot planes[PLANE_COUNT];  // luma, first chroma, second chroma, alpha
};

struct DecodedPlanes {
  uint32_t set_count;   // 1 for a one-frame movie (decoded in place), else 2
  uint32_t luma_width;  // multiples of 8
  uint32_t luma_height;
  uint32_t chroma_width;
  uint32_t chroma_height;
  uint32_t current;  // set holding the most recently completed frame
  PlaneSet sets[2];
};

// Fills set_count and presence from the stored picture size, the frame
// count and the effective open flags (alpha slots present only with
// OPEN_ALPHA); current = 0, pixels null, pitches 0. The engine allocates.
DecodedPlanes describe_frame_buffers(uint32_t stored_width, uint32_t stored_height,
                                     uint32_t frame_count, uint32_t open_flags);

// Allocation shape of one plane of a set (what the engine allocates for every
// present slot): rows × pitch bytes.
uint32_t plane_alloc_pitch(const DecodedPlanes& planes, uint32_t plane_index);
uint32_t plane_alloc_rows(const DecodedPlanes& planes, uint32_t plane_index);

}  // namespace vexo
