// The forward transform is the inverse of the decoder's integer transform:
// it undoes the inverse butterfly, and coding a block at the finest quantiser gives
// back the block to within the decoder's integer roundings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"
#include "sdk/encode/forward_dct.h"

namespace {

// Pixels built from any coefficients by the inverse butterfly (without its
// roundings) come back as those coefficients.
TEST(ForwardDct, UndoesTheInverseButterfly) {
  const double* m = vexo::idct_basis_1d();
  uint32_t seed = 3;
  auto rnd = [&] {
    return double(int((seed = seed * 1103515245u + 12345u) >> 16) % 2001 - 1000) / 100.0;
  };
  for (int trial = 0; trial < 20; ++trial) {
    double coef[64];
    for (double& v : coef) v = rnd();
    float px[64], back[64];
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        double acc = 0;
        for (int r = 0; r < 8; ++r)
          for (int c = 0; c < 8; ++c) acc += coef[r * 8 + c] * m[r * 8 + i] * m[c * 8 + j];
        px[i * 8 + j] = float(acc / 256.0);
      }
    vexo::forward_dct(px, back);
    for (int k = 0; k < 64; ++k)
      EXPECT_NEAR(back[k], coef[k], 2e-3) << "trial " << trial << " k " << k;
  }
}

// Coding random blocks with the finest tables: the mean error stays under
// half a level, and no pixel is off by more than the coarsest step of those
// tables allows (3 intra, whose high frequencies weigh up to 83/16; 2 inter).
TEST(ForwardDct, FinestQuantiserReproducesTheBlock) {
  uint32_t seed = 7;
  auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (const auto* table : {&vexo::INTRA_QUANT[0], &vexo::INTER_QUANT[0]}) {
    bool intra = table == &vexo::INTRA_QUANT[0];
    double abs_sum = 0;
    int worst = 0;
    for (int b = 0; b < 400; ++b) {
      float in[64], proj[64];
      int base = intra ? 40 + int(rnd() % 150) : 0;  // pixels stay within 20..237
      for (int i = 0; i < 64; ++i) in[i] = float(base + int(rnd() % 41) - 20 + ((i % 8) * (b % 5)));
      vexo::forward_dct(in, proj);
      int16_t coeffs[64];
      vexo::quantise_block(proj, *table, 0.0f, coeffs);
      uint8_t out[64];
      vexo::idct_block(coeffs, *table, out);
      for (int i = 0; i < 64; ++i) {
        int got = intra ? out[i] : int8_t(out[i]);
        int err = std::abs(got - int(in[i]));
        worst = std::max(worst, err);
        abs_sum += err;
      }
    }
    double mean = abs_sum / (400.0 * 64);
    EXPECT_LE(worst, intra ? 3 : 2) << (intra ? "intra" : "inter");
    EXPECT_LT(mean, 0.5) << (intra ? "intra" : "inter");
    std::printf("%s q0: mean |error| %.3f, worst %d\n", intra ? "intra" : "inter", mean, worst);
  }
}

}  // namespace
