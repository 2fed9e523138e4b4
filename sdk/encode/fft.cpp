/*
 * Fourier analysis on doubles: both real transforms load the caller's scratch vector, run the
 * in-place FFT over it and scale the bins they need.
 */
#include "sdk/encode/fft.h"

#include <cmath>

namespace vexo {

void fft_forward(std::complex<double>* x, uint32_t n) {
  // Bit-reversal order: j counts up from the top bit down, so for n = 8, i = 1, 2, 3 meets j = 4,
  // 2, 6. Testing i < j swaps each pair once.
  for (uint32_t i = 1, j = 0; i < n; ++i) {
    uint32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (uint32_t len = 2; len <= n; len <<= 1) {
    double ang = -2.0 * M_PI / len;
    std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (uint32_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (uint32_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
        // Recompute now and then to keep the twiddles exact.
        w = (k & 63) == 63 ? std::polar(1.0, ang * (k + 1)) : w * wl;
      }
    }
  }
}

void forward_real_dft(const double* x, uint32_t n, double* a,
                      std::vector<std::complex<double>>& s) {
  s.resize(n);
  for (uint32_t k = 0; k < n; ++k) s[k] = x[k];
  fft_forward(s.data(), n);
  // R[j] = Re X[j] / sqrt(n), I[j] = -Im X[j] / sqrt(n).
  double f = 1.0 / std::sqrt(double(n));
  // For real input, bins 0 and n/2 have no imaginary part, so both fit in the first pair.
  a[0] = s[0].real() * f;
  a[1] = s[n / 2].real() * f;
  for (uint32_t j = 1; j < n / 2; ++j) {
    a[2 * j] = s[j].real() * f;
    a[2 * j + 1] = -s[j].imag() * f;
  }
}

void forward_dct_audio(const double* x, uint32_t n, double* a,
                       std::vector<std::complex<double>>& s) {
  // DCT-II through a 2n-point FFT of the mirrored signal.
  s.resize(2 * n);
  for (uint32_t k = 0; k < n; ++k) s[k] = s[2 * n - 1 - k] = x[k];
  fft_forward(s.data(), 2 * n);
  double f = 1.0 / std::sqrt(double(n));
  for (uint32_t j = 0; j < n; ++j) {
    // Mirroring puts each x[k] in twice; the half-sample phase turn makes the two terms conjugate,
    // adding up to twice the cosine, hence the 0.5.
    std::complex<double> t = s[j] * std::polar(1.0, -M_PI * j / (2.0 * n));
    double sum = 0.5 * t.real();  // sum of x[k] cos(πj(k + ½)/n)
    a[j] = (j ? 1.0 : 0.5) * sum * f;
  }
}

}  // namespace vexo
