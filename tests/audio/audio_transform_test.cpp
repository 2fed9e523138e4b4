// The inverse transforms against direct sums in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "sdk/decode/audio/audio_tables.h"
#include "sdk/decode/audio/audio_transform.h"
#include "tests/audio/audio_reference.h"

namespace vexo {
namespace {

// Picks the table set for a transform of n floats: the shared one up to its size, a private one
// above. size describes the set, so for n = 512 it is larger than n, and the transform needs it to
// find its nested sub-table. t may point into own, so a copy would depend on the original staying
// alive.
struct Tables {
  std::vector<float> own;
  const float* t;
  uint32_t size;
  explicit Tables(uint32_t n) {
    if (n <= AUDIO_SHARED_TWIDDLE_SIZE) {
      t = audio_shared_tables();
      size = AUDIO_SHARED_TWIDDLE_SIZE;
    } else {
      own.resize(n + n / 4);
      audio_build_tables(own.data(), n, false);
      t = own.data();
      size = n;
    }
  }
};

std::vector<float> random_floats(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// Largest error relative to the largest reference magnitude.
double relative_error(const std::vector<float>& got, const std::vector<double>& want) {
  double err = 0, peak = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::fabs(double(got[i]) - want[i]));
    peak = std::max(peak, std::fabs(want[i]));
  }
  // An all-zero reference makes this NaN or infinity, and both fail the EXPECT_LT of the callers.
  return err / peak;
}

TEST(AudioTransform, ComplexDftBothDirections) {
  for (uint32_t n : {512u, 1024u, 2048u, 4096u}) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(testing::Message() << n << (forward ? " forward" : " backward"));
      const Tables tb(n);
      std::vector<float> a = random_floats(n, n + forward);
      // The n floats are n / 2 complex values with real and imaginary parts interleaved. Neither
      // direction is scaled, so a forward and a backward pass together multiply by m.
      const uint32_t m = n / 2;
      std::vector<double> want(n);
      for (uint32_t q = 0; q < m; ++q) {
        std::complex<double> sum = 0;
        for (uint32_t p = 0; p < m; ++p) {
          // Whole turns are removed as integers before multiplying by pi, which keeps the angle
          // small and accurate. For m = 256 and p = q = 255, 65025 % 256 = 1, a single step.
          const double ang = (forward ? -2 : 2) * M_PI * double((uint64_t(p) * q) % m) / m;
          sum += std::complex<double>(a[2 * p], a[2 * p + 1]) * std::polar(1.0, ang);
        }
        want[2 * q] = sum.real();
        want[2 * q + 1] = sum.imag();
      }
      // The transform overwrites a, so the direct sum has to be finished by now.
      audio_complex_dft(a.data(), n, tb.t, tb.size, forward);
      EXPECT_LT(relative_error(a, want), 2e-6);
    }
  }
}

TEST(AudioTransform, InverseRealDftAndDct) {
  for (uint32_t n : {512u, 1024u, 2048u, 4096u}) {
    for (bool dct : {false, true}) {
      if (dct && n > 2048) continue;  // the DCT variant never exceeds 2048
      SCOPED_TRACE(testing::Message() << n << (dct ? " DCT" : " real DFT"));
      const Tables tb(n);
      std::vector<float> a = random_floats(n, 7 * n + dct);
      // The reference reads the same input that the transform below replaces with its result,
      // hence this order.
      const std::vector<double> want =
          dct ? audio_ref::inverse_dct(a.data(), n) : audio_ref::inverse_rdft(a.data(), n);
      if (dct)
        audio_inverse_dct(a.data(), n, tb.t, tb.size);
      else
        audio_inverse_rdft(a.data(), n, tb.t, tb.size);
      EXPECT_LT(relative_error(a, want), 2e-6);
    }
  }
}

// A single coefficient exercises one frequency alone: a wrong twiddle or sign
// for it shows here even where random data would average it out.
TEST(AudioTransform, SingleFrequencies) {
  // 1024 is smaller than the shared set, so these runs go through a nested sub-table.
  const uint32_t n = 1024;
  const Tables tb(n);
  for (bool dct : {false, true}) {
    // The indices cover both ends and the neighbours of n / 4 = 256 and n / 2 = 512, where a fast
    // transform tends to treat coefficients specially.
    for (uint32_t j : {0u, 1u, 2u, 3u, 5u, 255u, 256u, 257u, 511u, 512u, 513u, 1023u}) {
      SCOPED_TRACE(testing::Message() << (dct ? "DCT " : "real DFT ") << j);
      std::vector<float> a(n, 0.0f);
      a[j] = 1.0f;
      const std::vector<double> want =
          dct ? audio_ref::inverse_dct(a.data(), n) : audio_ref::inverse_rdft(a.data(), n);
      if (dct)
        audio_inverse_dct(a.data(), n, tb.t, tb.size);
      else
        audio_inverse_rdft(a.data(), n, tb.t, tb.size);
      EXPECT_LT(relative_error(a, want), 2e-6);
    }
  }
}

}  // namespace
}  // namespace vexo
