// Decoding one plane (luma, a chroma plane or alpha) block by block, with the
// changed-block mask.
#pragma once

#include <cstdint>

#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

struct PlaneDecodeInput {
  const uint8_t* start;     // first byte of the plane's data
  const uint8_t* data_end;  // end of the frame's video data; bytes at or after
                            // it read as zero; data_limit is data_end + 4
  const uint8_t* ref;       // reference plane (may equal dst: in-place decode)
  uint8_t* dst;             // plane to write
  uint32_t width;           // plane size in pixels, multiples of 8
  uint32_t height;
  uint32_t pitch;                // bytes per row of ref and dst (>= width)
  uint8_t* mask;                 // mask row of the first block row; null: no mask
  uint32_t mask_pitch;           // bytes per mask row; 0 without a mask
  uint32_t mask_step;            // 1 luma and alpha, 2 chroma, 0 without a mask
  const BundleStorage* storage;  // the nine bundle storages
  bool pre_i;                    // OPEN_REVISION_PRE_I: colours remapped
};

struct PlaneDecodeResult {
  uintptr_t next;            // address after the last word the reader needed
  uint32_t unchanged_count;  // BLOCK_SAME blocks whose mask byte was clear
};

// Decodes the plane. Never reads outside [start, data_end), ref, the
// storages; never writes outside dst, the mask and the storages. Allocates
// nothing.
PlaneDecodeResult decode_plane(const PlaneDecodeInput& in);

}  // namespace vexo
