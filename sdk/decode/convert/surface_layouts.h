// Per-format facts: the channel layout and the bytes per output and staged
// pixel of each SurfaceType.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

struct SurfaceInfo {
  ChannelLayout layout;   // absent channels drop 8 bits
  uint8_t out_bytes;      // bytes per output pixel (luma bytes for YV12)
  uint8_t staging_shift;  // log2 of bytes per staged pixel
  uint8_t staged;         // needs staging even unscaled (24-bit types)
};

// type is the low four bits of the copy flags.
const SurfaceInfo& surface_info(uint32_t type);

}  // namespace vexo
