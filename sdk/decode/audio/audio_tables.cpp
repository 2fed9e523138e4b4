/*
 * Supplies the constant tables of the coefficient reader and the inverse transforms.
 * audio_build_tables fills one array with twiddle_size / 4 twiddles followed by twiddle_size
 * cosines; transforms up to the shared size use a single copy built on first use, and audio_init
 * builds larger ones inside the decoder state. The function-local statics are built once, even
 * with concurrent callers, and only read afterwards.
 */
#include "sdk/decode/audio/audio_tables.h"

#include <cmath>

namespace vexo {

// Must stay ascending: audio_init stops at the first entry not below its nyquist value, so 22050
// Hz mono (11025) gets 23 bands.
const uint32_t CRITICAL_FREQUENCIES[25] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                           1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                           4400, 5300, 6400, 7700, 9500, 12000, 15500};

// In units of 8 coefficients: code 14 stands for a run of 256.
const uint8_t RUN_LENGTHS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

namespace {

struct QuantLevels {
  float v[96];
  QuantLevels() {
    // Level 0 is 1.0 and each step multiplies by 10^0.0664. The reader clamps its 8-bit index to
    // 95, the last entry.
    for (int q = 0; q < 96; ++q) v[q] = static_cast<float>(std::pow(10.0, 0.0664 * q));
  }
};

// pi / 4 as a float; every angle of the tables is a multiple of a step derived from it.
constexpr float QUARTER_PI = 0.785398163397448f;

void build_cosines(float* c, uint32_t nc) {
  const uint32_t h = nc / 2;
  // The step is rounded to float before it is widened, and that rounding carries into every entry.
  const float delta = QUARTER_PI / static_cast<float>(h);
  const double d = delta;
  c[0] = static_cast<float>(std::cos(h * d));
  c[h] = static_cast<float>(0.5 * std::cos(h * d));
  // Cosines fill the table from the front and sines from the back. For nc 2048, c[512] is half of
  // cos(pi/8) and c[1536] half of sin(pi/8).
  for (uint32_t j = 1; j < h; ++j) {
    c[j] = static_cast<float>(0.5 * std::cos(j * d));
    c[nc - j] = static_cast<float>(0.5 * std::sin(j * d));
  }
}

void build_twiddles(float* w, uint32_t nw, bool exact_angles) {
  uint32_t h = nw / 2;
  const float delta = QUARTER_PI / static_cast<float>(h);
  const double d = delta;
  w[0] = 1.0f;
  w[1] = static_cast<float>(std::cos(h * d));
  w[2] = static_cast<float>(0.5 / std::cos(2.0 * d));
  w[3] = static_cast<float>(0.5 / std::cos(6.0 * d));
  for (uint32_t j = 4; j < h; j += 4) {
    double x, y;
    if (exact_angles) {
      x = j * d;
      y = 3.0 * j * d;
    } else {
      // Here the angles themselves are rounded to float, so entries can differ slightly from those
      // of the exact branch.
      const float xf = static_cast<float>(j) * delta;
      x = xf;
      y = static_cast<float>(xf * 3.0f);
    }
    w[j] = static_cast<float>(std::cos(x));
    w[j + 1] = static_cast<float>(std::sin(x));
    w[j + 2] = static_cast<float>(std::cos(y));
    w[j + 3] = static_cast<float>(std::sin(y));
  }
  // Each following sub-table serves a transform of half the size: every
  // second group of its parent, with its own half-angle factors.
  uint32_t base = 0;
  // A sub-table doubles its parent's step, so its group j is the parent's group 2j, and the parent
  // must be complete first. With nw 512 the tables fill 510 entries; the last two keep the zeros
  // from audio_build_tables.
  while (h > 2) {
    const uint32_t next = base + h;
    h /= 2;
    w[next] = 1.0f;
    w[next + 1] = w[1];
    if (h >= 4) {
      w[next + 2] = 0.5f / w[base + 4];
      w[next + 3] = 0.5f / w[base + 6];
    }
    if (h > 4) {
      for (uint32_t j = 4; j < h; j += 4) {
        w[next + j] = w[base + 2 * j];
        w[next + j + 1] = w[base + 2 * j + 1];
        w[next + j + 2] = w[base + 2 * j + 2];
        w[next + j + 3] = w[base + 2 * j + 3];
      }
    }
    base = next;
  }
}

struct SharedTables {
  alignas(16) float v[AUDIO_SHARED_TWIDDLE_SIZE + AUDIO_SHARED_TWIDDLE_SIZE / 4];
  SharedTables() { audio_build_tables(v, AUDIO_SHARED_TWIDDLE_SIZE, true); }
};

}  // namespace

const float* audio_quant_levels() {
  static const QuantLevels levels;
  return levels.v;
}

void audio_build_tables(float* out, uint32_t twiddle_size, bool exact_angles) {
  const uint32_t nw = twiddle_size / 4;
  for (uint32_t i = 0; i < nw; ++i) out[i] = 0.0f;
  build_twiddles(out, nw, exact_angles);
  build_cosines(out + nw, twiddle_size);
}

const float* audio_shared_tables() {
  static const SharedTables tables;
  return tables.v;
}

}  // namespace vexo
