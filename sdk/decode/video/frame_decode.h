// Frame decode: one frame's video part into the non-current plane set.
#pragma once

#include <cstdint>

#include "sdk/decode/planes/frame_planes.h"
#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

struct DecoderContext;

// Decode-time flag set by the engine for a chroma-only decode (revision 'i').
inline constexpr uint32_t DECODE_NO_LUMA = 0x200;

// Decodes the video bytes [data, data_end) from planes.sets[current] into the
// other set (or in place when that set has no luma pixels). flags are the
// effective open flags plus decode-time bits (OPEN_REVISION_PRE_I,
// OPEN_GRAYSCALE, OPEN_ALPHA, DECODE_NO_LUMA); header_flags are the header's
// video_flags (VIDEO_FLAG_ALPHA). mask: the changed-block mask, or null;
// mask_pitch its bytes per row. ctx: the calling thread's decoder context
// (null = thread_decoder_context()); its storages grow to sizes if needed.
// Reads nothing outside [data, data_end); bytes after data_end read as zero.
// Returns changed_percent. Does not change planes.current.
uint32_t decode_video_frame(DecodedPlanes& planes, const BundleSizes& sizes, uint8_t* mask,
                            uint32_t mask_pitch, const uint8_t* data, const uint8_t* data_end,
                            uint32_t flags, uint32_t header_flags, DecoderContext* ctx = nullptr);

}  // namespace vexo
