// Block decisions for one plane: every 8×8 block (and every 16×16 area at
// half resolution) is coded in the mode with the lowest rate/distortion cost,
// judged on the exact pixels the decoder will rebuild, which are written to
// the reconstruction as the encoder goes.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/encode/colour_coding.h"
#include "sdk/encode/motion_search.h"
#include "sdk/encode/plane_symbols.h"

namespace vexo {

struct PlaneParams {
  bool key = true;             // intra modes only
  uint32_t q_intra = 4;        // INTRA_QUANT index
  uint32_t q_inter = 4;        // INTER_QUANT index
  float lambda = 3.0f;         // squared error per bit
  uint32_t residue_shift = 1;  // lowest residue bit plane coded
  const ColourCoding* colours = nullptr;
  uint32_t allowed_types = 0x3FF;  // bit t: block type t may be chosen
};

struct PlaneBuffers {
  const uint8_t* src;  // padded source, same size as the plane
  uint32_t src_pitch;
  const uint8_t* ref;      // reconstruction of the previous frame (null on keyframes)
  uint8_t* dst;            // reconstruction being built
  uint32_t pitch;          // of ref and dst
  uint32_t width, height;  // multiples of 8
};

// Motion vectors of the previous and the current frame, one per block, and
// what vectors cost: bits of each offset magnitude (sign included) as the
// previous inter frame's trees coded them, and its most frequent vector.
struct MotionField {
  uint32_t blocks_wide = 0, blocks_high = 0;
  std::vector<MotionVector> previous, current;
  float offset_bits[2][16];  // [0]: x, [1]: y
  MotionVector common;
  MotionField() {
    for (auto& axis : offset_bits)
      for (float& b : axis) b = 4.0f;
  }
};

// Offset costs from the vectors a plane coded (magnitude histograms, 16 each
// for x and y, and the count of each vector).
void update_offset_costs(MotionField& motion, const uint32_t hist[2][16]);

struct PlaneStats {
  uint32_t blocks[10] = {};   // by block type chosen (doubled counted once per area)
  uint32_t doubled[10] = {};  // by sub-type
};

// One plane's decisions in bands of 16 pixel rows (two block rows). A band
// reads nothing another band of the frame writes (its rows of symbols,
// reconstruction and vectors are its own), so any number of threads may
// decide different bands at once and the result is the same as band by band.
struct BandTally {
  uint32_t hist[2][16] = {};       // vector magnitudes coded, x and y
  uint32_t vectors[32 * 32] = {};  // count of each vector coded
  PlaneStats stats;
};

struct PlaneWork {
  PlaneBuffers buf{};
  PlaneParams params;
  MotionField* motion = nullptr;
  PlaneSymbols* out = nullptr;
  uint32_t bands = 0;
  std::vector<BandTally> tally;  // per band
};

// Prepares the plane's rows and vectors once buf, params, motion and out are set.
void plane_work_begin(PlaneWork& w);
// Decides band (0 .. bands - 1).
void plane_work_band(PlaneWork& w, uint32_t band);
// After every band: the vector costs for the next frame, and stats (may be null) counted up.
void plane_work_end(PlaneWork& w, PlaneStats* stats);

}  // namespace vexo
