// SURFACE_YV12: a straight copy of the decoded planes into a luma plane and
// two chroma planes (Cr, then Cb) behind it.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

uint32_t yv12_row(RowContext* c, uint32_t n, uint32_t x);
uint32_t yv12_row_doubled(RowContext* c, uint32_t n, uint32_t x);  // width-doubling modes

}  // namespace vexo
