// Motion search for 8×8 blocks within ±15 pixels. Sources never cross the
// plane's left or right edge, so a match never depends on row padding.
#pragma once

#include <cstdint>

namespace vexo {

struct MotionVector {
  int8_t dx = 0, dy = 0;
};

uint32_t sad8x8(const uint8_t* a, uint32_t pitch_a, const uint8_t* b, uint32_t pitch_b);
uint32_t sse8x8(const uint8_t* a, uint32_t pitch_a, const uint8_t* b, uint32_t pitch_b);

// Whether a source displaced by mv from block (x, y) is inside a w × h plane.
inline bool motion_valid(int x, int y, MotionVector mv, int w, int h) {
  int sx = x + mv.dx, sy = y + mv.dy;
  return sx >= 0 && sy >= 0 && sx + 8 <= w && sy + 8 <= h;
}

// Best vector by SAD, starting from the zero vector and the predictors,
// refined by diamond steps. Returns the SAD of the result.
uint32_t search_motion(const uint8_t* src, uint32_t src_pitch, const uint8_t* ref, uint32_t pitch,
                       int x, int y, int w, int h, const MotionVector* predictors,
                       uint32_t predictor_count, MotionVector& best);

}  // namespace vexo
