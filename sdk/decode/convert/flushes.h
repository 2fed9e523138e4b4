// Copies from the staging buffer to the destination: plain, 24-bit packing,
// width doubling, and the wrapper that writes a row twice.
#pragma once

#include <cstdint>

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

uint8_t* flush_copy(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_pack24(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double8(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double16(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double32(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double24(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double_yuy2(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
uint8_t* flush_double_uyvy(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);
// Calls the selection's saved_flush at dest and at dest + out_pitch; returns
// the end of the first.
uint8_t* flush_twice(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end);

}  // namespace vexo
