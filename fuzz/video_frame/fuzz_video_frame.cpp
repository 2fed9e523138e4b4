// Any byte string as a frame's video part: the first two bytes choose the
// picture size and the flags, the rest is the data, in an exact-size buffer.
#include <vexo/movie.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/decode/video/frame_decode.h"
#include "sdk/decode/planes/frame_planes.h"
#include "sdk/decode/video/bundle_sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  using namespace vexo;
  if (size < 2) return 0;
  // Width runs from 8 to 113 in steps of 7, height from 8 to 83 in steps of 5, so many sizes are
  // not multiples of 8; a first byte of 0x21 gives 15 by 18.
  const uint32_t width = 8u + (in[0] & 15u) * 7u, height = 8u + (in[0] >> 4) * 5u;
  const uint8_t f = in[1];
  const uint32_t flags = ((f & 1) ? OPEN_REVISION_PRE_I : 0) | ((f & 2) ? OPEN_ALPHA : 0) |
                         ((f & 4) ? OPEN_GRAYSCALE : 0) | ((f & 8) ? DECODE_NO_LUMA : 0);
  // Chosen independently of OPEN_ALPHA, so the open flags and the header can disagree about alpha.
  const uint32_t header = (f & 16) ? VIDEO_FLAG_ALPHA : 0;
  const uint32_t frames = (f & 32) ? 1 : 2;
  DecodedPlanes planes = describe_frame_buffers(width, height, frames, flags & OPEN_ALPHA);
  std::vector<std::vector<uint8_t>> buffers;
  for (uint32_t s = 0; s < planes.set_count; ++s)
    for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
      PlaneSlot& slot = planes.sets[s].planes[p];
      if (!slot.present) continue;
      slot.pitch = plane_alloc_pitch(planes, p);
      // Growing the outer vector moves the inner ones without relocating their bytes, so pixel
      // pointers stored earlier stay valid.
      buffers.emplace_back(size_t(slot.pitch) * plane_alloc_rows(planes, p), uint8_t(p * 40));
      slot.pixels = buffers.back().data();
    }
  // Rounds up to one mask byte per 16 luma pixels: a width of 24 needs 2.
  const uint32_t mask_pitch = (planes.luma_width + 15) / 16;
  std::vector<uint8_t> mask(size_t(mask_pitch) * ((planes.luma_height + 15) / 16));
  std::vector<uint8_t> data(in + 2, in + size);
  // An empty vector's data() may be null; this keeps begin non-null with a zero-length range.
  const uint8_t* begin = data.empty() ? in + size : data.data();
  decode_video_frame(planes, compute_bundle_sizes(width), (f & 64) ? nullptr : mask.data(),
                     mask_pitch, begin, begin + data.size(), flags, header);
  return 0;
}
