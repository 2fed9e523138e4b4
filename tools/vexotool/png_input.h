// PNG frame sequences for `vexotool encode`: a folder of *.png files in name
// order, or a numbered pattern such as frames/f_%06d.png. Every frame is read
// as 8-bit RGBA and converted to 4:2:0 Y'CbCr with the inverse of the
// decoder's colour arithmetic. Every failure names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/encode/y4m_reader.h"

namespace vexotool {

struct PngSequence {
  std::string source;              // the folder or pattern as given
  std::vector<std::string> files;  // the frames, in order
  uint32_t width = 0, height = 0;
  bool alpha = false;  // some frame has an alpha value below 255
  size_t next = 0;
  std::vector<uint8_t> rgba;  // the frame being read
};

// True when `path` names PNG frames rather than a Y4M stream: a folder, a
// name with one integer conversion (%d, %0Nd, %i, %u), or a single *.png.
bool is_png_input(const std::string& path);

// Finds the frames, checks that each is a PNG of the first one's size and
// whether any of them has real alpha. False with err set on failure.
bool png_sequence_open(PngSequence& s, const std::string& path, std::string& err);

// Reads the next frame: 1 read, 0 no more frames, -1 error (err set). The
// alpha plane (width x height) is filled when `alpha` is not null.
int png_sequence_read(PngSequence& s, vexo::Picture420& pic, std::vector<uint8_t>* alpha,
                      std::string& err);

// 8-bit RGBA rows (4 * w bytes each) to luma, 2x2-averaged chroma and alpha.
void rgba_to_420(const uint8_t* rgba, uint32_t w, uint32_t h, vexo::Picture420& pic,
                 std::vector<uint8_t>* alpha);

}  // namespace vexotool
