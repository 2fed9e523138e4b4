/*
 * Finds the displacement of an 8×8 block with a low SAD in narrowing stages: seed vectors, coarse
 * diamonds, a full 5×5 window, then single steps. The stages share one cost function and a running
 * best, replaced just on a strictly lower SAD, so ties keep the earlier vector. A SAD of 0 cannot
 * be beaten and ends the search early.
 */
#include "sdk/encode/motion_search.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vexo {

// Packs two rows per register; _mm_sad_epu8 leaves one sum in each 64-bit half. A half gathers at
// most 4 · 8 · 255 = 8160, so reading the upper one as 16 bits loses nothing.
uint32_t sad8x8(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb) {
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    __m128i x =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * pa)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + (r + 1) * pa)));
    __m128i y =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * pb)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + (r + 1) * pb)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) + _mm_extract_epi16(acc, 4));
}

uint32_t sse8x8(const uint8_t* a, uint32_t pa, const uint8_t* b, uint32_t pb) {
  __m128i acc = _mm_setzero_si128(), zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    __m128i x =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + r * pa)), zero);
    __m128i y =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + r * pb)), zero);
    __m128i d = _mm_sub_epi16(x, y);
    // The bytes were widened to 16 bits so that differences keep their sign; madd squares them and
    // adds neighbours into four 32-bit lanes, which the shuffles below fold into one.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

uint32_t search_motion(const uint8_t* src, uint32_t sp, const uint8_t* ref, uint32_t pitch, int x,
                       int y, int w, int h, const MotionVector* preds, uint32_t npred,
                       MotionVector& best) {
  const uint8_t* co = ref + static_cast<ptrdiff_t>(y) * pitch + x;
  // Vectors out of range or leaving the plane get the largest cost before a pixel is read, so the
  // stages below may propose them freely.
  auto cost = [&](MotionVector mv) -> uint32_t {
    if (mv.dx < -15 || mv.dx > 15 || mv.dy < -15 || mv.dy > 15) return 0xFFFFFFFFu;
    if (!motion_valid(x, y, mv, w, h)) return 0xFFFFFFFFu;
    return sad8x8(src, sp, co + mv.dx + static_cast<ptrdiff_t>(mv.dy) * pitch, pitch);
  };
  best = MotionVector{};
  uint32_t best_sad = cost(best);
  for (uint32_t i = 0; i < npred; ++i) {
    uint32_t c = cost(preds[i]);
    if (c < best_sad) best_sad = c, best = preds[i];
  }
  static const int8_t kLarge[8][2] = {{0, -2}, {2, 0}, {0, 2},  {-2, 0},
                                      {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  static const int8_t kSmall[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  // Offsets are d · step / 2: at step 4 the points lie 4 away along an axis or 2 by 2 diagonally,
  // at step 2 half that. The centre stays fixed for a round of eight, and a round without gain
  // ends the step.
  for (int step = 4; step >= 2 && best_sad; step /= 2) {
    for (int iter = 0; iter < 4; ++iter) {
      MotionVector centre = best;
      for (const auto& d : kLarge) {
        MotionVector mv{static_cast<int8_t>(centre.dx + d[0] * step / 2),
                        static_cast<int8_t>(centre.dy + d[1] * step / 2)};
        uint32_t c = cost(mv);
        if (c < best_sad) best_sad = c, best = mv;
      }
      if (best.dx == centre.dx && best.dy == centre.dy) break;
    }
  }
  // Every vector within 2 of the best, then single steps.
  {
    MotionVector centre = best;
    for (int dy = -2; dy <= 2 && best_sad; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        MotionVector mv{static_cast<int8_t>(centre.dx + dx), static_cast<int8_t>(centre.dy + dy)};
        uint32_t c = cost(mv);
        if (c < best_sad) best_sad = c, best = mv;
      }
  }
  // Follows a falling SAD beyond the 5×5 window, one pixel per round.
  for (int iter = 0; iter < 16 && best_sad; ++iter) {
    MotionVector centre = best;
    for (const auto& d : kSmall) {
      MotionVector mv{static_cast<int8_t>(centre.dx + d[0]), static_cast<int8_t>(centre.dy + d[1])};
      uint32_t c = cost(mv);
      if (c < best_sad) best_sad = c, best = mv;
    }
    if (best.dx == centre.dx && best.dy == centre.dy) break;
  }
  return best_sad;
}

}  // namespace vexo
