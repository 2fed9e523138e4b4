// Sizes of the video decoder's per-frame bundle storage.
#pragma once

#include <cstdint>

namespace vexo {

// Bundle order, shared with the bit-stream reader.
enum BundleId : uint32_t {
  BUNDLE_BLOCK_TYPES = 0,
  BUNDLE_DOUBLED_BLOCK_TYPES,
  BUNDLE_COLOURS,
  BUNDLE_PATTERNS,
  BUNDLE_X_OFFSETS,
  BUNDLE_Y_OFFSETS,
  BUNDLE_INTRA_DC,
  BUNDLE_INTER_DC,
  BUNDLE_RUNS,
  BUNDLE_COUNT,
};

// Byte size of each bundle's storage, in BundleId order.
struct BundleSizes {
  uint32_t bytes[BUNDLE_COUNT];
};

// The nine storages handed to one plane decode: start[i] is 16-byte aligned
// and holds at least sizes.bytes[i] bytes.
struct BundleStorage {
  uint8_t* start[BUNDLE_COUNT];
  BundleSizes sizes;
};

// Storage sizes for a movie whose output is output_width pixels wide.
BundleSizes compute_bundle_sizes(uint32_t output_width);

// Sum of the nine sizes.
uint32_t bundle_sizes_total(const BundleSizes& sizes);

}  // namespace vexo
