// Double-precision transforms for the audio encoder's analysis: a radix-2
// complex FFT and the forward transforms that the decoder's inverse real DFT
// and inverse DCT undo.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vexo {

// In-place forward FFT (e^(-2πi·pq/N)); N a power of two.
void fft_forward(std::complex<double>* x, uint32_t n);

// Coefficients a[0..n-1] in the real DFT variant's layout (a[0] = R[0],
// a[1] = R[n/2], a[2j] = R[j], a[2j+1] = I[j]) whose inverse, times
// 2 / sqrt(n), gives back x.
void forward_real_dft(const double* x, uint32_t n, double* a,
                      std::vector<std::complex<double>>& scratch);

// Coefficients a[0..n-1] whose inverse DCT, times 2 / sqrt(n), gives back x.
void forward_dct_audio(const double* x, uint32_t n, double* a,
                       std::vector<std::complex<double>>& scratch);

}  // namespace vexo
