// Audio block writer: the exact inverse of the audio decoder's block reader.
//
// A block holds, for each transform of the track (one for the real DFT
// variant, one per channel for the DCT variant), in this order:
//   two leading values (29 bits each: exponent 0-4, mantissa 5-27, sign 28;
//     value = mantissa * 2^(exponent - 23)), coefficients 0 and 1;
//   band_count quantiser indices of 8 bits (indices above 95 read as 95);
//   runs covering coefficients 2 .. n-1: a run starts with one bit (0: the
//     run is 8 coefficients; 1: four bits more, a code into RUN_LENGTHS, the
//     run being 8 * RUN_LENGTHS[code] coefficients), then a 4-bit width w;
//     a run of width 0 carries no more bits (all its coefficients are 0);
//     otherwise each coefficient is a w-bit magnitude followed, when it is not
//     0, by one sign bit (1 = negative). The last run may reach past n; the
//     reader cuts it at n.
// Bits are packed least significant first into little-endian 32-bit words;
// the DCT variant leaves the two lowest bits of its first word unused. The
// block ends at the end of its last word, which is zero-padded.
//
// The decoded coefficient i of a run is magnitude * level of i's band
// (see AudioDecoder::band_start: band b covers 2 * band_start[b] up to
// 2 * band_start[b + 1] - 1, with the reader's switching rules); the writer
// only stores the integers and leaves their choice to the encoder.
#pragma once

#include <cstdint>

#include "sdk/decode/audio/audio_decoder.h"

namespace vexo {

struct AudioRun {
  uint8_t long_run;     // 0: 8 coefficients; 1: 8 * RUN_LENGTHS[length_code]
  uint8_t length_code;  // 0-15, used when long_run is 1
  uint8_t width;        // 0-15 bits per magnitude
};

// The quantised fields of one transform.
struct AudioTransformFields {
  uint32_t leading[2];                   // 29-bit words for coefficients 0 and 1
  uint8_t quant_index[AUDIO_MAX_BANDS];  // the first band_count are written
  const AudioRun* runs;                  // in order, covering coefficients 2 .. n-1
  uint32_t run_count;
  const int32_t* values;  // n signed magnitudes; entries 0 and 1 unused;
                          // |values[i]| < 2^width of i's run, 0 in width-0 runs
};

// Writes one block for the track described by shape (a state from
// audio_init; its n, transforms, band_count and flags are used) from
// shape->transforms entries of fields. Returns the bytes written (a multiple
// of 4), or 0 when the fields are invalid (runs not covering 2 .. n-1 exactly,
// a width or code above 15, a magnitude that does not fit its width, a
// non-zero value in a width-0 run, a leading word above 29 bits) or the block
// does not fit in capacity.
uint32_t audio_write_block(const AudioDecoder* shape, const AudioTransformFields* fields,
                           uint8_t* out, uint32_t capacity);

// The 29-bit leading word nearest to value, using the smallest exponent that
// holds it (exponents above 23 are never produced; magnitudes beyond
// 8388607 saturate).
uint32_t audio_leading_word(float value);
// The value the reader gives for a leading word.
float audio_leading_value(uint32_t word);

// A simple run plan for values[2 .. n-1]: each group of 8 coefficients gets
// the width of its largest magnitude, and neighbouring groups of equal width
// are joined into the longest runs RUN_LENGTHS allows. Writes at most
// max_runs runs and returns their count, or 0 if max_runs is too small
// ((n - 2 + 7) / 8 always suffices). Magnitudes must be below 2^15.
uint32_t audio_plan_runs(const int32_t* values, uint32_t n, AudioRun* runs, uint32_t max_runs);

}  // namespace vexo
