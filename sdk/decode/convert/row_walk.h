// The walks over rows and runs of pixels that drive the converters: the full
// walk and the walk over changed 16x16 blocks only.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"
#include "sdk/decode/planes/frame_planes.h"

namespace vexo {

// Destination and source of one copy. pitch is the caller's pitch after the
// bottom-up adjustment (dest then addresses the top row).
struct WalkTarget {
  uint8_t* dest;
  intptr_t pitch;
  uint32_t dest_height;
  const PlaneSet* planes;  // luma, first chroma (Cr), second chroma (Cb), alpha
  uint32_t width, height;  // source pixels and rows to convert
  uint32_t flags;          // effective copy flags
};

// Converts every row; nothing happens without a run converter or with an
// empty size.
void full_walk(ConverterSelection* sel, const WalkTarget& t);

// Converts only the pixels that lie in blocks whose mask byte is nonzero
// (one byte per 16x16 block of the source, mask_pitch bytes per block row);
// every other destination byte is left as it was.
void changed_block_walk(ConverterSelection* sel, const WalkTarget& t, const uint8_t* mask,
                        uint32_t mask_pitch);

}  // namespace vexo
