// An independent, slow audio decoder for the tests: bits are taken one at a
// time, the transforms are direct sums in double precision, and samples are
// rounded from the exact product.
#pragma once

#include <cstdint>
#include <vector>

namespace audio_ref {

struct Shape {
  bool dct;
  uint32_t channels, n, transforms, block_bytes, overlap_bytes, fade_shift;
  uint32_t band_count;
  uint32_t band_start[26];
  float scale;
};

Shape shape_for(uint32_t rate, uint32_t channels, bool dct);

float quant_level(uint32_t index);  // 10^(0.0664 q) to float, index saturated at 95

// Coefficients of one block, as the reader dequantises them (floats), plus
// whether each transform was read completely.
struct Block {
  std::vector<float> coeffs;   // n * transforms
  std::vector<bool> complete;  // per transform
  uint32_t consumed = 0;       // bytes
};

// Parses a block from data; avail is the distance to the end of the input
// (data must have 3 readable bytes beyond it).
Block parse_block(const Shape& s, const uint8_t* data, uint32_t avail);

// Direct sums: a[k] = (R0 + Rh cos(pi k)) / 2 + sum R_j cos + I_j sin, and
// C[k] = sum a[j] cos(pi j (k + 1/2) / n).
std::vector<double> inverse_rdft(const float* a, uint32_t n);
std::vector<double> inverse_dct(const float* a, uint32_t n);

// Samples of a block before the cross-fade (interleaved), from its coefficients.
std::vector<int16_t> block_samples(const Shape& s, const Block& b);

int16_t round_sample(double x);  // ties to even, saturated

// A whole decoder: cross-fade and tail kept between blocks.
struct Decoder {
  explicit Decoder(const Shape& s) : shape(s) {}
  Shape shape;
  std::vector<int16_t> tail;
  bool first = true;
  // Returns the block's output (block_bytes / 2 samples), sets consumed.
  std::vector<int16_t> decode(const uint8_t* data, uint32_t avail, uint32_t* consumed);
};

}  // namespace audio_ref
