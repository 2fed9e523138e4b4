// Displaced blocks of the reference plane.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {

// A displaced source is valid when its linear offset from the top-left of the
// reference plane lies in [0, pitch × (height − 8) + width − 8]; nothing else
// is tested, so a source crossing the left or right edge reads the adjacent
// row or the row padding, always inside the plane.
struct MotionBounds {
  int64_t max_offset;  // pitch × (height − 8) + width − 8
  int64_t pitch;
};

inline MotionBounds motion_bounds(uint32_t width, uint32_t height, uint32_t pitch) {
  return MotionBounds{int64_t(pitch) * (int64_t(height) - 8) + int64_t(width) - 8, int64_t(pitch)};
}

// Offset of the source of the block whose co-located offset is block_offset,
// displaced by (dx, dy); negative when invalid.
inline int64_t motion_source(const MotionBounds& m, int64_t block_offset, int32_t dx, int32_t dy) {
  int64_t off = block_offset + dx + int64_t(dy) * m.pitch;
  return (off >= 0 && off <= m.max_offset) ? off : -1;
}

// Copies an 8×8 block row by row, top row first, each row read whole before
// it is written (src and d may overlap when decoding in place).
inline void copy_block8(uint8_t* d, const uint8_t* src, uint32_t pitch) {
  for (uint32_t row = 0; row < 8; ++row) {
    uint64_t v;
    std::memcpy(&v, src + size_t(row) * pitch, 8);
    std::memcpy(d + size_t(row) * pitch, &v, 8);
  }
}

}  // namespace vexo
