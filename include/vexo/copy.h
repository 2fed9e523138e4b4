// Part of the public interface; include <vexo/vexo.h>.
//
// Copying the most recently decoded frame into a caller's pixel buffer in one
// of sixteen pixel formats.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

struct MovieHandle;

// Destination pixel formats: the low four bits of the copy flags. Pixel
// values are little-endian; alpha is filled only when the movie has an alpha
// plane (types 5, 6, 7, 8), otherwise those bits are 0.
constexpr uint32_t SURFACE_RGB332 = 0;  // 1 byte: red 0-2, green 3-5, blue 6-7
constexpr uint32_t SURFACE_BGR24 = 1;   // bytes blue, green, red
constexpr uint32_t SURFACE_RGB24 = 2;   // bytes red, green, blue
constexpr uint32_t SURFACE_BGRX32 = 3;  // red 16-23, green 8-15, blue 0-7, top byte 0
constexpr uint32_t SURFACE_RGBX32 = 4;  // red 0-7, green 8-15, blue 16-23, top byte 0
constexpr uint32_t SURFACE_BGRA32 = 5;  // as BGRX32 with alpha in 24-31
constexpr uint32_t SURFACE_RGBA32 = 6;  // as RGBX32 with alpha in 24-31
constexpr uint32_t SURFACE_ARGB4444 = 7;
constexpr uint32_t SURFACE_ARGB1555 = 8;
constexpr uint32_t SURFACE_RGB555 = 9;  // as ARGB1555 with bit 15 always 0
constexpr uint32_t SURFACE_RGB565 = 10;
constexpr uint32_t SURFACE_RGB655 = 11;  // red 10-15, green 5-9, blue 0-4
constexpr uint32_t SURFACE_RGB664 = 12;  // red 10-15, green 4-9, blue 0-3
constexpr uint32_t SURFACE_YUY2 = 13;    // Y0 Cb Y1 Cr per pixel pair
constexpr uint32_t SURFACE_UYVY = 14;    // Cb Y0 Cr Y1 per pixel pair
constexpr uint32_t SURFACE_YV12 = 15;    // luma plane, then Cr plane, then Cb plane
constexpr uint32_t SURFACE_TYPE_MASK = 0xF;
constexpr uint32_t SURFACE_TYPE_COUNT = 16;

// Copy flags (the last argument of copy_to_buffer).
constexpr uint32_t COPY_SURFACE_TYPE = 0xF;
constexpr uint32_t COPY_SHOW_ALPHA = 0x800;       // show the alpha plane in place of luma
constexpr uint32_t COPY_SWAP_CHROMA = 0x10000;    // exchange the two chroma planes
constexpr uint32_t COPY_GRAYSCALE = 0x20000;      // neutral chroma (128) everywhere
constexpr uint32_t COPY_NO_SKIP = 0x80000;        // convert even when the movie is behind
constexpr uint32_t COPY_SCALE_MODE = 0x70000000;  // scaling mode 0-7, OR-ed with the movie's
constexpr uint32_t COPY_SCALE_MODE_SHIFT = 28;
constexpr uint32_t COPY_FULL = 0x80000000;  // whole picture even if few blocks changed

// Converts the current frame into dest (dest_pitch bytes per row, negative
// for a bottom-up buffer of dest_height rows). copy_width and copy_height are
// in the movie's output pixels; the copy starts at the top-left of both.
// Returns 1 when the movie is behind (the frame was or is being skipped, or
// it is late while copying is forced), else 0, including every refusal.
uint32_t copy_to_buffer(MovieHandle* movie, void* dest, int32_t dest_pitch, uint32_t dest_height,
                        uint32_t copy_width, uint32_t copy_height, uint32_t flags);

}  // namespace VEXO_API_NS
