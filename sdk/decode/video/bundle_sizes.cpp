/*
 * Derives bundle storage sizes from the output width, enough for the full batch bundle_limits
 * allows at that width.
 */
#include "sdk/decode/video/bundle_sizes.h"

namespace vexo {

BundleSizes compute_bundle_sizes(uint32_t output_width) {
  const uint32_t w = (output_width + 15) & ~15u;
  const uint32_t bw = w / 8;
  const uint32_t hw = w / 16;
  BundleSizes s{};
  s.bytes[BUNDLE_BLOCK_TYPES] = (bw + 527) & ~15u;
  s.bytes[BUNDLE_DOUBLED_BLOCK_TYPES] = (hw + 527) & ~15u;
  // The last 64 bytes cover reads beyond a full batch: width 640 gives 5632 + 64.
  s.bytes[BUNDLE_COLOURS] = ((64 * bw + 527) & ~15u) + 64;
  s.bytes[BUNDLE_PATTERNS] = ((8 * bw + 527) & ~15u) + 8;
  s.bytes[BUNDLE_X_OFFSETS] = (bw + 527) & ~15u;
  s.bytes[BUNDLE_Y_OFFSETS] = (bw + 527) & ~15u;
  // DC entries take two bytes: width 640 gives 1184 bytes, 592 values.
  s.bytes[BUNDLE_INTRA_DC] = (2 * bw + 1039) & ~15u;
  s.bytes[BUNDLE_INTER_DC] = (2 * bw + 1039) & ~15u;
  s.bytes[BUNDLE_RUNS] = ((48 * bw + 527) & ~15u) + 64;
  return s;
}

uint32_t bundle_sizes_total(const BundleSizes& sizes) {
  uint32_t total = 0;
  for (uint32_t b : sizes.bytes) total += b;
  return total;
}

}  // namespace vexo
