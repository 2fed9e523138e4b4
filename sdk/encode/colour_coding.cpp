/*
 * Builds both colour mappings on the first call, finding each pixel's code by exhaustive search,
 * and returns references to them.
 */
#include "sdk/encode/colour_coding.h"

#include <cstdlib>

namespace vexo {
namespace {

ColourCoding make(bool pre_i) {
  ColourCoding cc;
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t m = v & 0x7F;
    // With pre_i, codes 0 and 128 both give 128, and code 255 gives 1.
    cc.value_of[v] = static_cast<uint8_t>(!pre_i ? v : v < 128 ? m + 128 : (128 - m) & 0xFF);
  }
  for (int p = 0; p < 256; ++p) {
    int best = 0, best_d = 1 << 30;
    for (int v = 0; v < 256; ++v) {
      int d = std::abs(cc.value_of[v] - p);
      // Ties keep the lowest code, so pre_i pixel 128 takes code 0.
      if (d < best_d) best_d = d, best = v;
    }
    cc.code_of[p] = static_cast<uint8_t>(best);
  }
  return cc;
}

}  // namespace

const ColourCoding& colour_coding(bool pre_i) {
  static const ColourCoding plain = make(false), remapped = make(true);
  return pre_i ? remapped : plain;
}

}  // namespace vexo
