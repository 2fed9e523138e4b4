#include "sdk/decode/video/plane_decode.h"

#include <atomic>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/bundles.h"

namespace vexo {
namespace {

// Position in the changed-block mask: one byte per 16 luma pixels; the index
// grows by step per 8 pixels of this plane. The planes of a split frame mark
// the same mask on two threads, so its bytes are accessed atomically (plain
// moves on this processor).
struct MaskCursor {
  uint8_t* row;
  uint32_t index;
  uint32_t step;
  uint32_t pitch;

  static void set(uint8_t& byte) {
    std::atomic_ref<uint8_t>(byte).store(1, std::memory_order_relaxed);
  }
  void mark() { set(row[index >> 1]); }
  void mark_pair() {
    set(row[index >> 1]);
    set(row[(index + step) >> 1]);
  }
  bool clear() const {
    return pitch == 0 ||
           std::atomic_ref<uint8_t>(row[index >> 1]).load(std::memory_order_relaxed) == 0;
  }
};

// A run of BLOCK_SAME codes: copies the co-located reference blocks as one
// wide copy per pixel row and counts those whose mask byte is clear.
// Returns the number of blocks (at least 1).
uint32_t copy_same_run(Bundle& types, const uint8_t* ref, uint8_t* dst, uint32_t pitch,
                       uint32_t blocks_left, MaskCursor& mask, uint32_t& unchanged) {
  uint8_t* p = types.cursor;
  uint32_t avail = uint32_t(types.end - p);
  uint32_t limit = avail < blocks_left ? avail : blocks_left;
  uint32_t k = 1;
  while (k < limit && p[k] == BLOCK_SAME) ++k;
  types.cursor = p + k;
  if (ref != dst) {
    const uint32_t bytes = 8 * k;
    for (uint32_t row = 0; row < 8; ++row) {
      const uint8_t* s = ref + size_t(row) * pitch;
      uint8_t* d = dst + size_t(row) * pitch;
      // Fixed-size copies inline to vector moves; runs are mostly short.
      uint32_t i = 0;
      for (; i + 32 <= bytes; i += 32) std::memcpy(d + i, s + i, 32);
      for (; i < bytes; i += 8) std::memcpy(d + i, s + i, 8);
    }
  }
  for (uint32_t j = 0; j < k; ++j) {
    unchanged += mask.clear();
    mask.index += mask.step;
  }
  return k;
}

}  // namespace

PlaneDecodeResult decode_plane(const PlaneDecodeInput& in) {
  BitReader r;
  bit_reader_init(r, in.start, in.data_end);
  PlaneDecodeResult result{stream_pos(r), 0};

  // Only whole 8×8 blocks inside the rows are ever written.
  const uint32_t width = in.width & ~7u;
  const uint32_t height = in.height & ~7u;
  const uint32_t pitch = in.pitch;
  if (!in.storage || !in.ref || !in.dst || pitch < width) return result;

  PlaneBundles pb;
  if (!setup_plane_bundles(pb, *in.storage, width, in.pre_i)) return result;
  read_plane_trees(r, pb);

  alignas(16) uint8_t scratch[64] = {};
  alignas(32) int16_t coeffs[2][64];
  BlockContext ctx{&pb,
                   in.ref,
                   pitch,
                   motion_bounds(width, height, pitch),
                   scratch,
                   coeffs[0],
                   coeffs[1],
                   {TRANSFORM_NONE, nullptr, nullptr, nullptr},
                   in.ref == in.dst};

  Bundle& types = pb.bundle[BUNDLE_BLOCK_TYPES];
  Bundle& doubled = pb.bundle[BUNDLE_DOUBLED_BLOCK_TYPES];
  uint8_t dummy_mask = 0;
  MaskCursor mask = in.mask ? MaskCursor{in.mask, 0, in.mask_step, in.mask_pitch}
                            : MaskCursor{&dummy_mask, 0, 0, 0};
  uint32_t unchanged = 0;

  for (uint32_t y = 0; y < height; y += 8) {
    refill_row(r, pb);
    const size_t row_offset = size_t(y) * pitch;
    uint8_t* drow = in.dst + row_offset;
    const uint8_t* rrow = in.ref + row_offset;
    mask.index = 0;
    uint32_t x = 0;
    // Once the data has run out or the types are used up, the rest of the
    // row reads nothing and writes nothing.
    while (x < width && !past_limit(r) && !bundle_exhausted(types)) {
      const uint32_t t = *types.cursor;
      uint8_t* d = drow + x;
      const int64_t offset = int64_t(row_offset) + x;
      uint32_t advance = 8;
      if (t == BLOCK_SAME) {
        advance = 8 * copy_same_run(types, rrow + x, d, pitch, (width - x) / 8, mask, unchanged);
        x += advance;
        continue;
      }
      ++types.cursor;
      switch (t) {
        case BLOCK_DOUBLED: {
          if (width - x < 16) break;
          if ((y & 8) || bundle_exhausted(doubled)) {
            mask.mark_pair();
            advance = 16;
            break;
          }
          uint32_t s = next_u8(doubled);
          bool writes = doubled_subtype_writes(s);
          if (writes && height - y < 16) break;
          if (writes) decode_doubled(r, ctx, s, d);
          mask.mark_pair();
          advance = 16;
          break;
        }
        case BLOCK_MOVED:
          mask.mark();
          decode_moved(r, ctx, d, offset);
          break;
        case BLOCK_RUNS:
          mask.mark();
          decode_runs(r, ctx, d);
          break;
        case BLOCK_MOVED_RESIDUE:
          mask.mark();
          decode_moved_residue(r, ctx, d, offset);
          break;
        case BLOCK_DCT:
          mask.mark();
          decode_dct(r, ctx, d);
          break;
        case BLOCK_SOLID:
          mask.mark();
          decode_solid(r, ctx, d);
          break;
        case BLOCK_MOVED_DCT:
          mask.mark();
          decode_moved_dct(r, ctx, d, offset);
          break;
        case BLOCK_TWO_COLOUR:
          mask.mark();
          decode_two_colour(r, ctx, d);
          break;
        case BLOCK_RAW:
          mask.mark();
          decode_raw(r, ctx, d);
          break;
        default:
          break;  // 10 to 15: left untouched
      }
      x += advance;
      mask.index += (advance / 8) * mask.step;
    }
    flush_transform(ctx);
    if (mask.pitch != 0 && (mask.step != 1 || (y & 8))) mask.row += mask.pitch;
  }

  result.next = stream_pos(r);
  result.unchanged_count = unchanged;
  return result;
}

}  // namespace vexo
