// Test streams: random quantised blocks written with the audio block writer,
// and a decoder with its buffers.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/encode/audio_writer.h"

namespace audio_test {

struct TestDecoder {
  std::vector<uint8_t> memory;
  vexo::AudioDecoder* s;
  std::vector<float> work;
  explicit TestDecoder(uint32_t rate, uint32_t channels, uint32_t flags);
  // Decodes one block and clears first_block, as the engine does. With
  // in_place the work buffer starts at the output's address.
  std::vector<int16_t> decode(const uint8_t* input, const uint8_t* input_end, uint32_t* used,
                              bool in_place = false);
};

// The fields of one transform, with their storage.
struct TransformData {
  std::vector<vexo::AudioRun> runs;
  std::vector<int32_t> values;
  vexo::AudioTransformFields fields{};
  void bind();  // points fields at runs and values
};

struct RandomOptions {
  uint32_t max_width = 7;   // widths of non-zero runs: 1 .. max_width, now and then 15
  uint32_t max_quant = 30;  // quantiser indices 0 .. max_quant
  // Magnitude times level stays below this, bar a few coefficients of levels
  // above it: the float pipeline is within one step of an exact sum only while
  // its rounding errors, relative to the block's peak, stay below that step.
  double max_coefficient = 1e6;
  bool saturated_quant = false;  // some indices drawn from 96 .. 255
  double zero_run = 0.3;         // share of width-0 runs
  float leading_peak = 20000;    // coefficients 0 and 1 within +-leading_peak
};

std::vector<TransformData> random_fields(const vexo::AudioDecoder* shape, std::mt19937& rng,
                                         const RandomOptions& opt);

// Only coefficient 0 (and 1) non-zero, no bands used: every run has width 0.
std::vector<TransformData> dc_fields(const vexo::AudioDecoder* shape, float c0, float c1 = 0.0f);

// Appends the written block to out and returns its size (asserting success).
uint32_t append_block(const vexo::AudioDecoder* shape, std::vector<TransformData>& t,
                      std::vector<uint8_t>& out);

}  // namespace audio_test
