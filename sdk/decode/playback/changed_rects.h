// Changed-area rectangles: turns a frame's changed-block mask (one byte per
// 16x16 block) into at most eight rectangles to repaint.
#pragma once

#include <cstdint>

#include <vexo/movie.h>

namespace vexo {

constexpr uint32_t kMaxRects = 8;
constexpr uint32_t COPY_ON_SCREEN_SURFACE = 0x4000000;  // the surface is itself on screen
constexpr uint32_t COPY_STRETCHING_BLIT = 0x8000000;    // the blit stretches: bounding box only

// Where a mask lies and how its rectangles map to output pixels.
struct RectSearch {
  const uint8_t* mask;  // shown mask, pitch bytes per block row
  uint32_t pitch;
  uint32_t stored_width;  // picture size in the file (blocks cover it rounded up to 16)
  uint32_t stored_height;
  uint32_t display_mode;  // 0..7: which axes the output doubles
  uint32_t output_width;  // clip size after doubling
  uint32_t output_height;
  bool bounding_box_only;  // a stretching blit wants one rectangle
};

struct Movie;

// The first mask plane, on first use: one zeroed plane serves as both until
// decoding starts; the picture counts as wholly changed. Nothing when the
// movie has masks already or memory runs out.
void ensure_mask_planes(Movie* m);
// A new zeroed mask plane (mask_size bytes and a zero byte), counted in the
// movie's memory; null when memory runs out.
uint8_t* new_mask_plane(Movie* m);

// Fills out[] (sorted by y, then x) and returns how many rectangles it holds.
uint32_t find_changed_rects(const RectSearch& search, MovieRect out[kMaxRects]);

}  // namespace vexo
