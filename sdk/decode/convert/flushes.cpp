/*
 * Moves staged pixels to the destination, each function returning the byte after its output so
 * that the next flush can continue the row. The width doublers emit two pixels per staged one, and
 * flush_twice layers row doubling over whichever copy the selection saved.
 */
#include "sdk/decode/convert/flushes.h"

#include <cstring>

namespace vexo {

uint8_t* flush_copy(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  size_t n = size_t(end - start);
  std::memcpy(dest, start, n);
  return dest + n;
}

uint8_t* flush_pack24(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  // Eight staged bytes become six. The staged length must be a multiple of 4, or the last step
  // would read past end.
  for (const uint8_t* s = start; s < end; s += 4, dest += 3) {
    dest[0] = s[0];
    dest[1] = s[1];
    dest[2] = s[2];
  }
  return dest;
}

namespace {

template <uint32_t kBytes>
inline uint8_t* double_units(uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  for (const uint8_t* s = start; s < end; s += kBytes, dest += 2 * kBytes) {
    std::memcpy(dest, s, kBytes);
    std::memcpy(dest + kBytes, s, kBytes);
  }
  return dest;
}

// Packed pairs become two pairs, each with one of the two luma samples in
// both luma places. A lone 16-bit unit (only ever the first) is doubled.
inline uint8_t* double_packed(uint8_t* dest, const uint8_t* s, const uint8_t* end, uint32_t y0,
                              uint32_t y1) {
  // A length of 4k + 2 means a lone unit; taking it first leaves whole pairs for the loop.
  if ((end - s) & 2) {
    std::memcpy(dest, s, 2);
    std::memcpy(dest + 2, s, 2);
    s += 2;
    dest += 4;
  }
  for (; s < end; s += 4, dest += 8) {
    std::memcpy(dest, s, 4);
    std::memcpy(dest + 4, s, 4);
    // For YUY2 (y0 = 0, y1 = 2), bytes 10 80 20 90 become 10 80 10 90 and 20 80 20 90: both pairs
    // keep the chroma, and each repeats one luma.
    dest[y1] = s[y0];
    dest[4 + y0] = s[y1];
  }
  return dest;
}

}  // namespace

uint8_t* flush_double8(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  return double_units<1>(dest, start, end);
}
uint8_t* flush_double16(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  return double_units<2>(dest, start, end);
}
uint8_t* flush_double32(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  return double_units<4>(dest, start, end);
}

uint8_t* flush_double24(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  for (const uint8_t* s = start; s < end; s += 4, dest += 6) {
    dest[0] = dest[3] = s[0];
    dest[1] = dest[4] = s[1];
    dest[2] = dest[5] = s[2];
  }
  return dest;
}

uint8_t* flush_double_yuy2(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  return double_packed(dest, start, end, 0, 2);
}
uint8_t* flush_double_uyvy(RowContext*, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  return double_packed(dest, start, end, 1, 3);
}

uint8_t* flush_twice(RowContext* c, uint8_t* dest, const uint8_t* start, const uint8_t* end) {
  // saved_flush must not be flush_twice itself, or this would recurse without end.
  uint8_t* r = c->sel->saved_flush(c, dest, start, end);
  c->sel->saved_flush(c, dest + c->out_pitch, start, end);
  return r;
}

}  // namespace vexo
