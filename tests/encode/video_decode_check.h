// Test helper: decodes video parts with the engine's frame decoder into its
// own plane sets, as the engine does, for comparison with the encoder's
// reconstruction.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <vexo/movie.h>

#include "sdk/decode/video/frame_decode.h"
#include "sdk/decode/planes/frame_planes.h"
#include "sdk/decode/video/bundle_sizes.h"
#include "sdk/encode/video_encoder.h"

namespace vexo_test {

struct EngineFrames {
  vexo::DecodedPlanes planes;
  vexo::BundleSizes sizes;
  std::vector<std::vector<uint8_t>> storage;
  uint32_t flags = 0, header_flags = 0;

  EngineFrames(uint32_t w, uint32_t h, uint32_t frame_count, char revision, bool alpha, bool gray) {
    if (revision != 'i') flags |= vexo::OPEN_REVISION_PRE_I;
    if (revision == 'f' || revision == 'g') flags |= vexo::OPEN_REVISION_PRE_H;
    if (alpha) flags |= vexo::OPEN_ALPHA, header_flags |= vexo::VIDEO_FLAG_ALPHA;
    if (gray) flags |= vexo::OPEN_GRAYSCALE, header_flags |= vexo::VIDEO_FLAG_GRAYSCALE;
    planes = vexo::describe_frame_buffers(w, h, frame_count, flags);
    sizes = vexo::compute_bundle_sizes(w);
    for (uint32_t s = 0; s < planes.set_count; ++s)
      for (uint32_t p = 0; p < vexo::PLANE_COUNT; ++p) {
        vexo::PlaneSlot& slot = planes.sets[s].planes[p];
        if (!slot.present) continue;
        uint32_t pitch = vexo::plane_alloc_pitch(planes, p);
        uint32_t rows = vexo::plane_alloc_rows(planes, p);
        bool chroma = p == vexo::PLANE_CHROMA_FIRST || p == vexo::PLANE_CHROMA_SECOND;
        storage.emplace_back(size_t(pitch) * rows, chroma ? 128 : 0);
        slot.pixels = storage.back().data();
        slot.pitch = pitch;
      }
  }

  uint32_t decode(const std::vector<uint8_t>& part) {
    uint32_t r = vexo::decode_video_frame(planes, sizes, nullptr, 0, part.data(),
                                          part.data() + part.size(), flags, header_flags);
    if (planes.set_count == 2) planes.current ^= 1;
    return r;
  }

  const vexo::PlaneSlot& slot(uint32_t p) const { return planes.sets[planes.current].planes[p]; }
};

// Number of bytes in which the decoded plane differs from the reconstruction
// (over the whole decoded plane size).
inline uint32_t plane_mismatches(const vexo::PlaneSlot& slot, const vexo::ReconPlane& r) {
  uint32_t bad = 0;
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x)
      bad += slot.pixels[size_t(y) * slot.pitch + x] != r.pixels[size_t(y) * r.pitch + x];
  return bad;
}

}  // namespace vexo_test
