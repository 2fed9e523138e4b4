// Test-side plane writer: records blocks in raster order and lays them out as
// one plane's bit stream (identity trees, one refill per bundle whenever the
// reader has used the previous batch up, block-local bits after each row's
// refills). Written from the stream layout, independently of the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/video_frame/bit_sink.h"

namespace vexo::test {

class PlaneWriter {
 public:
  // width, height: plane size (multiples of 8). pre_i: colours are stored
  // so that the remapping of revisions before 'i' yields the given values
  // (that remapping never yields 0, so colour 0 aborts).
  PlaneWriter(uint32_t width, uint32_t height, bool pre_i = false);

  void same();
  void solid(uint8_t colour);
  void moved(int dx, int dy);  // |dx|, |dy| ≤ 15
  void dct(uint16_t dc, const int16_t* coeffs,
           uint32_t q);  // dc < 2048; coeffs natural, [0] unused
  void moved_dct(int dx, int dy, int16_t dc, const int16_t* coeffs, uint32_t q);  // |dc| < 1024
  void moved_residue(int dx, int dy, const int8_t* residue);     // residue in scan order
  void raw(const uint8_t* pixels);                               // 64, raster order
  void two_colour(uint8_t c0, uint8_t c1, const uint8_t* rows);  // 8 row masks
  void runs(uint32_t pattern, const uint8_t* scan_values);       // 64 values in scan order
  void untouched(uint32_t code);                                 // codes 10 and 11

  // 16×16 areas at half resolution (even block rows); the block row below
  // takes a doubled_below() at the same place.
  void doubled_solid(uint8_t colour);
  void doubled_dct(uint16_t dc, const int16_t* coeffs, uint32_t q);
  void doubled_raw(const uint8_t* pixels);
  void doubled_two_colour(uint8_t c0, uint8_t c1, const uint8_t* rows);
  void doubled_runs(uint32_t pattern, const uint8_t* scan_values);
  void doubled_below();

  // The plane's bytes, padded to whole 32-bit words.
  std::vector<uint8_t> finish();

 private:
  struct Values {
    std::vector<int32_t> v;
    std::vector<size_t> row_end;  // values taken up to the end of each row
  };
  void type(uint32_t code, uint32_t advance);
  void colour(uint8_t c);
  void runs_body(uint32_t pattern, const uint8_t* scan_values);
  void write_batch(BitSink& out, uint32_t id, size_t from, size_t to);

  uint32_t width_, height_;
  bool pre_i_;
  uint32_t x_ = 0;
  Values bundles_[9];
  std::vector<BitSink> local_;  // block-local bits per row
};

// The video part of a frame: optional alpha section, then luma (with the
// luma_offset field for revision 'i'), then the two chroma planes.
std::vector<uint8_t> assemble_video(const std::vector<uint8_t>* alpha,
                                    const std::vector<uint8_t>& luma,
                                    const std::vector<uint8_t>& chroma1,
                                    const std::vector<uint8_t>& chroma2, bool revision_i);

}  // namespace vexo::test
