#include "sdk/decode/video/frame_decode.h"

#include <vexo/movie.h>

#include <algorithm>

#include "sdk/decode/video/decoder_context.h"
#include "sdk/decode/video/plane_decode.h"

namespace vexo {

namespace {

// Section positions are 32-bit offsets from the start of the video data with
// wrapping additions: an offset that points before the data wraps to a huge
// position and is then beyond the limit like one that points past the end.

// Little-endian u32 at pos; bytes at or after len read as zero.
uint32_t field_at(const uint8_t* data, uint32_t len, uint32_t pos) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (pos + i >= pos && pos + i < len) v |= uint32_t(data[pos + i]) << (8 * i);
  return v;
}

struct FrameJob {
  const uint8_t* data;
  const uint8_t* data_end;
  uint32_t limit;  // data_limit as an offset: len + 4
  const PlaneSet* ref;
  PlaneSet* dst;
  uint8_t* mask;
  uint32_t mask_pitch;
  bool has_mask;
  const BundleStorage* storage;
  bool pre_i;
};

// Decodes one plane starting at offset pos; returns false when the plane
// cannot be written (no pixels). next receives the reader's end as an offset
// (0xFFFFFFFF when it lies outside the 32-bit range of the data).
bool decode_one(const FrameJob& job, uint32_t plane, uint32_t pos, uint32_t width, uint32_t height,
                uint32_t mask_step, uint32_t& unchanged, uint64_t& next) {
  const PlaneSlot& d = job.dst->planes[plane];
  const PlaneSlot& r = job.ref->planes[plane];
  if (!d.pixels || !r.pixels || d.pitch < width || r.pitch != d.pitch) return false;
  PlaneDecodeInput in;
  in.start = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(job.data) + pos);
  in.data_end = job.data_end;
  in.ref = r.pixels;
  in.dst = d.pixels;
  in.width = width;
  in.height = height;
  in.pitch = d.pitch;
  in.mask = job.mask;
  in.mask_pitch = job.has_mask ? job.mask_pitch : 0;
  in.mask_step = job.has_mask ? mask_step : 0;
  in.storage = job.storage;
  in.pre_i = job.pre_i;
  const PlaneDecodeResult res = decode_plane(in);
  unchanged = res.unchanged_count;
  const uintptr_t base = reinterpret_cast<uintptr_t>(job.data);
  next = res.next >= base ? uint64_t(res.next - base) : ~uint64_t(0);
  return true;
}

}  // namespace

uint32_t decode_video_frame(DecodedPlanes& planes, const BundleSizes& sizes, uint8_t* mask,
                            uint32_t mask_pitch, const uint8_t* data, const uint8_t* data_end,
                            uint32_t flags, uint32_t header_flags, DecoderContext* ctx) {
  const uint32_t area = (planes.luma_width * planes.luma_height) / 64;
  uint32_t min_unchanged = 0xFFFFFFFFu;
  auto result = [&]() -> uint32_t {
    if (area == 0) return 0;  // no picture: nothing changed
    return ((area - min_unchanged) * 100u) / area;
  };

  // Storages large enough for the caller's sizes and for these planes.
  BundleSizes need = compute_bundle_sizes(std::max(planes.luma_width, planes.chroma_width));
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i)
    need.bytes[i] = std::max(need.bytes[i], sizes.bytes[i]);
  if (!ctx) ctx = thread_decoder_context();
  if (!ctx || !reserve_decoder_context(ctx, need)) return result();
  if (!data || data_end < data) return result();

  const uint32_t cur = planes.current & 1u;
  PlaneSet* ref = &planes.sets[cur];
  PlaneSet* dst = planes.sets[cur ^ 1u].planes[PLANE_LUMA].pixels ? &planes.sets[cur ^ 1u] : ref;

  uint8_t dummy_mask = 0;
  const uint64_t len64 = uint64_t(data_end - data);
  const uint32_t len = uint32_t(std::min<uint64_t>(len64, 0xFFFFFFFBu));
  FrameJob job;
  job.data = data;
  job.data_end = data + len;
  job.limit = len + 4;
  job.ref = ref;
  job.dst = dst;
  job.has_mask = mask != nullptr;
  job.mask = mask ? mask : &dummy_mask;
  job.mask_pitch = mask_pitch;
  job.storage = &ctx->storage;
  job.pre_i = (flags & OPEN_REVISION_PRE_I) != 0;

  const uint32_t lw = planes.luma_width, lh = planes.luma_height;
  const uint32_t cw = planes.chroma_width, ch = planes.chroma_height;
  uint32_t unchanged = 0;
  uint64_t next = 0;
  uint32_t p = 0;

  if (header_flags & VIDEO_FLAG_ALPHA) {
    if ((flags & OPEN_ALPHA) && decode_one(job, PLANE_ALPHA, 4, lw, lh, 1, unchanged, next))
      min_unchanged = unchanged;
    p = field_at(data, len, 0);  // alpha_offset, from position 0
  }
  if (p >= job.limit) return result();

  uint32_t luma_offset = 0;
  if (!job.pre_i) {
    luma_offset = field_at(data, len, p);
    p += 4;
  }
  bool luma_done = false;
  uint64_t luma_next = 0;
  if (!(flags & DECODE_NO_LUMA)) {
    luma_done = decode_one(job, PLANE_LUMA, p, lw, lh, 1, unchanged, luma_next);
    if (luma_done) min_unchanged = std::min(min_unchanged, unchanged);
  }

  if (flags & OPEN_GRAYSCALE) return result();
  uint64_t c;
  if (!job.pre_i)
    c = uint32_t((p - 4) + luma_offset);
  else if (luma_done)
    c = luma_next;
  else
    return result();  // earlier revisions find chroma only behind a decoded luma plane
  if (c >= job.limit) return result();

  if (!decode_one(job, PLANE_CHROMA_FIRST, uint32_t(c), cw, ch, 2, unchanged, next))
    return result();
  min_unchanged = std::min(min_unchanged, 4u * unchanged);
  if (next < job.limit &&
      decode_one(job, PLANE_CHROMA_SECOND, uint32_t(next), cw, ch, 2, unchanged, next))
    min_unchanged = std::min(min_unchanged, 4u * unchanged);
  return result();
}

}  // namespace vexo
