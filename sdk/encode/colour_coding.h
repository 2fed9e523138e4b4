// How colour values are coded: revisions before 'i' remap the coded byte, so
// some pixel values (0) have no code and map to their nearest neighbour.
#pragma once

#include <cstdint>

namespace vexo {

struct ColourCoding {
  uint8_t code_of[256];   // pixel -> code giving the nearest decodable pixel
  uint8_t value_of[256];  // code -> decoded pixel
};

const ColourCoding& colour_coding(bool pre_i);

}  // namespace vexo
