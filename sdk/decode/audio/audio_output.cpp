/*
 * Converts transformed floats to saturated 16-bit PCM and ramps the start of a block from the
 * previous block's tail to the new samples. Each instruction set has a pair of functions in a
 * dispatch table; the decoder takes its pair through audio_output_paths, while the two wrappers at
 * the end pick one by the caller's feature word. The sample loops load their floats before
 * storing, and write no further than they have read, which lets out start at work's address.
 */
#include "sdk/decode/audio/audio_output.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <mmintrin.h>

#include "platform/cpu.h"

namespace vexo {
namespace {

// The output may overwrite the floats it is made from.
typedef float __attribute__((may_alias)) aliased_float;
// Without may_alias the compiler could assume that 16-bit stores never touch the floats and move a
// store ahead of a load it overwrites.
typedef int16_t __attribute__((may_alias)) aliased_i16;

// Adding and removing 1.5 * 2^52 rounds a double of magnitude below 2^51 to
// an integer, ties to even, in the default rounding mode.
inline int16_t round_exact(float x, float scale) {
  constexpr double ROUNDER = 6755399441055744.0;
  // Two 24-bit significands multiply to at most 48 bits, so the double product is exact and only
  // the last step rounds.
  double d = static_cast<double>(x) * static_cast<double>(scale);
  d = d > 32767.0 ? 32767.0 : d;
  d = d < -32768.0 ? -32768.0 : d;
  // 2.5 becomes 2 and 3.5 becomes 4. The cast alone would truncate, so the build must not let the
  // compiler cancel the two ROUNDER terms.
  return static_cast<int16_t>(static_cast<int32_t>((d + ROUNDER) - ROUNDER));
}

void output_exact(int16_t* out, const float* work, uint32_t n, uint32_t transforms, float scale) {
  aliased_i16* o = out;
  const aliased_float* w = work;
  if (transforms == 1) {
    for (uint32_t i = 0; i < n; ++i) o[i] = round_exact(w[i], scale);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      // With a shared buffer the two stores below cover exactly the bytes of w[i], so it must be
      // read first; w[n + i] lies ahead of the writes.
      const float l = w[i], r = w[n + i];
      o[2 * i] = round_exact(l, scale);
      o[2 * i + 1] = round_exact(r, scale);
    }
  }
}

// Clamping before the conversion keeps huge values saturated (the conversion
// alone would turn them into -32768); within range it changes nothing.
inline __m128i scale_sse2(__m128 x, __m128 s) {
  const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
  return _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(x, s), hi), lo));
}

void output_sse2(int16_t* out, const float* work, uint32_t n, uint32_t transforms, float scale) {
  const __m128 s = _mm_set1_ps(scale);
  if (transforms == 1) {
    // Each pass handles eight samples whole, so n must be a multiple of 8 or the last pass runs
    // past both buffers.
    for (uint32_t i = 0; i < n; i += 8) {
      const __m128i a = scale_sse2(_mm_loadu_ps(work + i), s);
      const __m128i b = scale_sse2(_mm_loadu_ps(work + i + 4), s);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
  } else {
    for (uint32_t i = 0; i < n; i += 4) {
      const __m128i l = scale_sse2(_mm_loadu_ps(work + i), s);
      const __m128i r = scale_sse2(_mm_loadu_ps(work + n + i), s);
      // The unpacks give l0 r0 l1 r1 and l2 r2 l3 r3, which the pack joins into four stereo frames
      // in order.
      const __m128i lo = _mm_unpacklo_epi32(l, r), hi = _mm_unpackhi_epi32(l, r);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(lo, hi));
    }
  }
}

// The new block's weight is i / 2^shift, so sample 0 is purely prev. With prev 100, out 200, shift
// 3 and i 4 the result is 100 + (400 >> 3) = 150. The difference needs 32 bits, as it can reach
// 65535 either way.
void fade_scalar(int16_t* out, const int16_t* prev, uint32_t shift) {
  const uint32_t count = 1u << shift;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t p = prev[i];
    const int32_t d = static_cast<int32_t>(out[i]) - p;
    out[i] = static_cast<int16_t>(p + ((d * static_cast<int32_t>(i)) >> shift));
  }
}

// out * i - prev * i with one multiply-add per pair, exact in 32 bits.
void fade_sse2(int16_t* out, const int16_t* prev, uint32_t shift) {
  const uint32_t count = 1u << shift;
  const __m128i sh = _mm_cvtsi32_si128(static_cast<int>(shift));
  // Weights come in pairs (i, -i) to match the interleaved (out, prev) samples, so each
  // multiply-add yields (out - prev) * i without a 16-bit difference that could overflow.
  __m128i wlo = _mm_setr_epi16(0, 0, 1, -1, 2, -2, 3, -3);
  __m128i whi = _mm_setr_epi16(4, -4, 5, -5, 6, -6, 7, -7);
  const __m128i step = _mm_setr_epi16(8, -8, 8, -8, 8, -8, 8, -8);
  for (uint32_t i = 0; i < count; i += 8) {
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i dlo = _mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(o, p), wlo), sh);
    const __m128i dhi = _mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(o, p), whi), sh);
    // Doubling each sample puts it in the upper half of a 32-bit lane; the arithmetic shift then
    // leaves it sign-extended.
    const __m128i plo = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
    const __m128i phi = _mm_srai_epi32(_mm_unpackhi_epi16(p, p), 16);
    // Each sum lies between prev and out, so the saturating pack never alters a value.
    const __m128i r = _mm_packs_epi32(_mm_add_epi32(plo, dlo), _mm_add_epi32(phi, dhi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    wlo = _mm_add_epi16(wlo, step);
    whi = _mm_add_epi16(whi, step);
  }
}

// Same arithmetic as fade_sse2, four samples per pass.
void fade_mmx(int16_t* out, const int16_t* prev, uint32_t shift) {
  const uint32_t count = 1u << shift;
  const __m64 sh = _mm_cvtsi32_si64(static_cast<int>(shift));
  __m64 wlo = _mm_setr_pi16(0, 0, 1, -1);
  __m64 whi = _mm_setr_pi16(2, -2, 3, -3);
  const __m64 step = _mm_setr_pi16(4, -4, 4, -4);
  for (uint32_t i = 0; i < count; i += 4) {
    __m64 o, p;
    std::memcpy(&o, out + i, 8);
    std::memcpy(&p, prev + i, 8);
    const __m64 dlo = _mm_sra_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(o, p), wlo), sh);
    const __m64 dhi = _mm_sra_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(o, p), whi), sh);
    const __m64 plo = _mm_srai_pi32(_mm_unpacklo_pi16(p, p), 16);
    const __m64 phi = _mm_srai_pi32(_mm_unpackhi_pi16(p, p), 16);
    const __m64 r = _mm_packs_pi32(_mm_add_pi32(plo, dlo), _mm_add_pi32(phi, dhi));
    std::memcpy(out + i, &r, 8);
    wlo = _mm_add_pi16(wlo, step);
    whi = _mm_add_pi16(whi, step);
  }
  // MMX registers share the x87 register stack; without this, later x87 floating-point code would
  // find it marked full.
  _mm_empty();
}

constexpr AudioOutputPaths kOutputSse2 = {output_sse2, fade_sse2};
constexpr AudioOutputPaths kOutputMmx = {output_exact, fade_mmx};
constexpr AudioOutputPaths kOutputC = {output_exact, fade_scalar};

// Without SSE2 the samples take the exact product; the fade has its own MMX
// form for processors that stop there.
constexpr CpuVariant<AudioOutputPaths> kOutputVariants[] = {
    {"sse2", CPU_LEVEL_SSE2, &kOutputSse2},
    {"mmx", CPU_MMX, &kOutputMmx},
    {"c", 0, &kOutputC},
};

// Constant initialisation makes the table ready before any dynamic initialiser runs, including the
// registration that refers to it.
constinit CpuDispatch<AudioOutputPaths> g_output{"audio sample output", kOutputVariants};
const CpuDispatchRegistration g_output_registration{g_output};

}  // namespace

const CpuDispatch<AudioOutputPaths>& audio_output_paths() { return g_output; }

void audio_output_samples(int16_t* out, const float* work, uint32_t n, uint32_t transforms,
                          float scale, uint32_t features) {
  g_output.best_for(features).entries->samples(out, work, n, transforms, scale);
}

void audio_cross_fade(int16_t* out, const int16_t* prev, uint32_t fade_shift, uint32_t features) {
  g_output.best_for(features).entries->cross_fade(out, prev, fade_shift);
}

}  // namespace vexo
