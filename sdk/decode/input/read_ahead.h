// Sizes of the read-ahead ring (the file reader's ring operations are
// declared in file_reader.h).
#pragma once

#include <cstdint>

namespace vexo {

constexpr uint32_t RING_CHUNK = 131072;        // device reads fill one 128 KB chunk
constexpr uint32_t RING_ALIGN = 4096;
constexpr uint32_t RING_MIN_ALLOCATION = 2 * RING_CHUNK + RING_ALIGN;
constexpr uint32_t STAGING_EXTRA = 1280;       // staging buffer beyond the largest frame

}  // namespace vexo
