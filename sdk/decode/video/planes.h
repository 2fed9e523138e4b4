// Decoded frame planes and the sizes of the video decoder's bundle storage.
#pragma once

#include <cstdint>

namespace vexo {

// Slot order inside a PlaneSet.
enum PlaneIndex : uint32_t {
    PLANE_LUMA = 0,
    PLANE_CHROMA_FIRST = 1,   // first chroma plane in the stream (shown as Cr)
    PLANE_CHROMA_SECOND = 2,  // second chroma plane in the stream (shown as Cb)
    PLANE_ALPHA = 3,
    PLANE_COUNT = 4,
};

struct PlaneSlot {
    uint32_t present;  // 1 if the plane exists
    uint8_t* pixels;   // top-left pixel; null until the engine allocates it
    uint32_t pitch;    // bytes per pixel row
};

struct PlaneSet {
    PlaneSlot planes[PLANE_COUNT];  // luma, first chroma, second chroma, alpha
};

struct DecodedPlanes {
    uint32_t set_count;      // 1 for a one-frame movie (decoded in place), else 2
    uint32_t luma_width;     // multiples of 8
    uint32_t luma_height;
    uint32_t chroma_width;
    uint32_t chroma_height;
    uint32_t current;        // set holding the most recently completed frame
    PlaneSet sets[2];
};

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

// Fills sizes, set_count and presence from the stored picture size, the frame
// count and the effective open flags (alpha slots present only with
// OPEN_ALPHA); current = 0, pixels null, pitches 0. The engine allocates.
DecodedPlanes describe_frame_buffers(uint32_t stored_width, uint32_t stored_height,
                                     uint32_t frame_count, uint32_t open_flags);

// Allocation shape of one plane of a set (what the engine allocates for every
// present slot): rows × pitch bytes.
uint32_t plane_alloc_pitch(const DecodedPlanes& planes, uint32_t plane_index);
uint32_t plane_alloc_rows(const DecodedPlanes& planes, uint32_t plane_index);

// Storage sizes for a movie whose output is output_width pixels wide.
BundleSizes compute_bundle_sizes(uint32_t output_width);

// Sum of the nine sizes.
uint32_t bundle_sizes_total(const BundleSizes& sizes);

}  // namespace vexo
