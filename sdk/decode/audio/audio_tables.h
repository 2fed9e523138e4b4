// Constant tables of the audio decoder and the builder of its transform tables.
#pragma once

#include <cstdint>

namespace vexo {

extern const uint32_t CRITICAL_FREQUENCIES[25];  // band edges in Hz
extern const uint8_t RUN_LENGTHS[16];            // run lengths in units of 8 coefficients

// QUANT_LEVELS[q] = 10^(0.0664 q), rounded to float once.
const float* audio_quant_levels();

// A transform table set for size N_tw: w (N_tw / 4 floats of FFT twiddles)
// followed by c (N_tw floats of cosines). exact_angles selects the angles of
// the shared set (j * delta formed in double) over the per-state set (angles
// rounded to float first). out holds N_tw + N_tw / 4 floats.
void audio_build_tables(float* out, uint32_t twiddle_size, bool exact_angles);

// The process-wide set for N_tw = 2048, built on first use.
const float* audio_shared_tables();

constexpr uint32_t AUDIO_SHARED_TWIDDLE_SIZE = 2048;

}  // namespace vexo
