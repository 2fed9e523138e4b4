// The inverse transforms of the audio decoder, in place on float buffers.
// tables: a table set from audio_build_tables for twiddle_size >= n.
#pragma once

#include <cstdint>

namespace vexo {

// Complex DFT of n / 2 points stored as (re, im) pairs, in place, natural
// order in and out. forward: exponent -2 pi i pq / N, else +.
void audio_complex_dft(float* a, uint32_t n, const float* twiddles, uint32_t twiddle_size,
                       bool forward);

// Inverse real DFT of n floats (a[0] = R[0], a[1] = R[n/2], then R[j], I[j]).
void audio_inverse_rdft(float* a, uint32_t n, const float* tables, uint32_t twiddle_size);

// Inverse DCT of n floats: C[k] = sum a[j] cos(pi j (k + 1/2) / n).
void audio_inverse_dct(float* a, uint32_t n, const float* tables, uint32_t twiddle_size);

}  // namespace vexo
