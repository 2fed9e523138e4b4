// Test movies: planes described by describe_frame_buffers and allocated here.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/planes/frame_planes.h"

namespace vexo::test {

// Gives tests a movie to decode into: the constructor takes a plane description, allocates the
// planes marked present and points each slot into buffers, which owns the pixels. Copying is
// deleted because a copy's slots would still point into the original's buffers.
struct TestMovie {
  DecodedPlanes planes;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint8_t> mask;
  uint32_t mask_pitch;

  TestMovie(uint32_t width, uint32_t height, uint32_t frames, uint32_t open_flags, uint8_t fill) {
    planes = describe_frame_buffers(width, height, frames, open_flags);
    for (uint32_t s = 0; s < planes.set_count; ++s)
      for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
        PlaneSlot& slot = planes.sets[s].planes[p];
        if (!slot.present) continue;
        slot.pitch = plane_alloc_pitch(planes, p);
        buffers.emplace_back(size_t(slot.pitch) * plane_alloc_rows(planes, p), fill);
        // The pointer stays valid as buffers grows, because growth moves the inner vectors and
        // leaves their heap storage in place.
        slot.pixels = buffers.back().data();
      }
    // One mask byte stands for 16×16 luma pixels, rounded up: a luma width of 40 gives 3 bytes a
    // row.
    mask_pitch = (planes.luma_width + 15) / 16;
    mask.assign(size_t(mask_pitch) * ((planes.luma_height + 15) / 16), 0);
  }
  TestMovie(const TestMovie&) = delete;

  const PlaneSlot& slot(uint32_t set, uint32_t plane) const {
    return planes.sets[set].planes[plane];
  }
  uint8_t at(uint32_t set, uint32_t plane, uint32_t x, uint32_t y) const {
    const PlaneSlot& s = slot(set, plane);
    return s.pixels[size_t(y) * s.pitch + x];
  }
  // Every pixel of the plane's decoded area equals v.
  bool all(uint32_t set, uint32_t plane, uint8_t v) const {
    // Alpha has the luma size.
    const bool chroma = plane == PLANE_CHROMA_FIRST || plane == PLANE_CHROMA_SECOND;
    const uint32_t w = chroma ? planes.chroma_width : planes.luma_width;
    const uint32_t h = chroma ? planes.chroma_height : planes.luma_height;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (at(set, plane, x, y) != v) return false;
    return true;
  }
};

}  // namespace vexo::test
