/*
 * Reduces a frame's changed-block mask to a short list of repaint rectangles and caches it on the
 * movie. The search starts from the box around all changed blocks and keeps splitting the
 * rectangle that saves the most area. It works in whole blocks until the end, when the results are
 * scaled to output pixels, clipped and sorted. get_rects decides whether to answer with nothing,
 * the full picture, the cached list or a fresh search.
 */
#include "sdk/decode/playback/changed_rects.h"

#include <algorithm>
#include <cstring>

#include <vexo/playback.h>

#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/movie.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {
namespace {

// Rectangles are kept in whole blocks while searching: [x0, x1) x [y0, y1).
struct BlockRect {
  uint32_t x0, y0, x1, y1;
  uint64_t area() const { return uint64_t(x1 - x0) * (y1 - y0); }
};

struct Candidate {
  BlockRect rect;
  BlockRect half1, half2;
  uint64_t gain;  // 0: no split pays
};

bool row_has_change(const RectSearch& s, uint32_t row, uint32_t x0, uint32_t x1) {
  const uint8_t* p = s.mask + size_t(row) * s.pitch;
  for (uint32_t x = x0; x < x1; ++x)
    if (p[x]) return true;
  return false;
}

bool column_has_change(const RectSearch& s, uint32_t col, uint32_t y0, uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y)
    if (s.mask[size_t(y) * s.pitch + col]) return true;
  return false;
}

// Shrinks r to the smallest block range holding all its changed blocks.
// Returns false when none changed.
bool shrink(const RectSearch& s, BlockRect& r) {
  uint32_t top = r.y0;
  while (top < r.y1 && !row_has_change(s, top, r.x0, r.x1)) ++top;
  // The scans below have no end check of their own; they stop because this return leaves at least
  // one changed block in range.
  if (top == r.y1) return false;
  uint32_t bottom = r.y1;
  while (!row_has_change(s, bottom - 1, r.x0, r.x1)) --bottom;
  uint32_t left = r.x0;
  while (!column_has_change(s, left, top, bottom)) ++left;
  uint32_t right = r.x1;
  while (!column_has_change(s, right - 1, top, bottom)) --right;
  r = {left, top, right, bottom};
  return true;
}

// Half of n blocks of 16 pixels, rounded up to whole blocks.
uint32_t half_blocks(uint32_t n) { return (n * 16 / 2 + 15) / 16; }

// Best split of a shrunk rectangle: at half its width or height (whole
// blocks), each half shrunk again; vertical wins a tie.
Candidate best_split(const RectSearch& s, const BlockRect& r) {
  Candidate c{r, {}, {}, 0};
  const uint32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (w >= 2) {
    // half_blocks rounds up, so 5 blocks split into 3 and 2, and with two or more blocks neither
    // half is empty.
    BlockRect a{r.x0, r.y0, r.x0 + half_blocks(w), r.y1};
    BlockRect b{r.x0 + half_blocks(w), r.y0, r.x1, r.y1};
    if (shrink(s, a) && shrink(s, b)) {
      const uint64_t used = a.area() + b.area();
      // The gain is the area no longer repainted. If only two opposite corners of a 10x10 block
      // range changed, the halves shrink to one block each and the gain is 100 - 2 = 98.
      if (used < r.area()) c = {r, a, b, r.area() - used};
    }
  }
  if (h >= 2) {
    BlockRect a{r.x0, r.y0, r.x1, r.y0 + half_blocks(h)};
    BlockRect b{r.x0, r.y0 + half_blocks(h), r.x1, r.y1};
    if (shrink(s, a) && shrink(s, b)) {
      const uint64_t used = a.area() + b.area();
      if (used < r.area() && r.area() - used > c.gain) c = {r, a, b, r.area() - used};
    }
  }
  return c;
}

}  // namespace

uint32_t find_changed_rects(const RectSearch& s, MovieRect out[kMaxRects]) {
  BlockRect whole{0, 0, (s.stored_width + 15) / 16, (s.stored_height + 15) / 16};
  if (whole.x1 == 0 || whole.y1 == 0 || !shrink(s, whole)) return 0;

  Candidate list[kMaxRects];
  uint32_t count = 1;
  // A gain of 0 ends the split loop at once, which leaves the bounding box whole.
  list[0] = s.bounding_box_only ? Candidate{whole, {}, {}, 0} : best_split(s, whole);
  while (count < kMaxRects) {
    uint32_t pick = count;
    for (uint32_t i = 0; i < count; ++i)
      if (list[i].gain > 0 && (pick == count || list[i].gain > list[pick].gain)) pick = i;
    if (pick == count) break;
    // Copied out first, because the next line overwrites the entry that holds it.
    const BlockRect second = list[pick].half2;
    list[pick] = best_split(s, list[pick].half1);
    list[count++] = best_split(s, second);
  }

  const uint32_t mode = s.display_mode;
  const uint32_t sx = (mode == 3 || mode == 4 || mode == 5) ? 2 : 1;
  const uint32_t sy = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const BlockRect& r = list[i].rect;
    const uint32_t x = r.x0 * 16 * sx, y = r.y0 * 16 * sy;
    // Must come before the subtractions below, which would wrap around for a rectangle that starts
    // outside the output.
    if (x >= s.output_width || y >= s.output_height) continue;
    // Blocks can reach past the picture: without doubling, a right edge at block 7 is 112 pixels,
    // cut to 100 for an output 100 wide.
    const uint32_t w = std::min(r.x1 * 16 * sx, s.output_width) - x;
    const uint32_t h = std::min(r.y1 * 16 * sy, s.output_height) - y;
    out[n++] = {x, y, w, h};
  }
  std::sort(out, out + n, [](const MovieRect& a, const MovieRect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return n;
}

}  // namespace vexo

namespace vexo {

uint8_t* new_mask_plane(Movie* m) {
  auto* plane = static_cast<uint8_t*>(VEXO_ALLOC(m->mask_size + 1));
  if (!plane) return nullptr;
  std::memset(plane, 0, m->mask_size + 1);
  m->memory_allocated += m->mask_size + 16;
  return plane;
}

void ensure_mask_planes(Movie* m) {
  if (m->mask_plane_a) return;
  if (uint8_t* plane = new_mask_plane(m)) {
    m->mask_plane_a = m->mask_plane_b = plane;
    m->decode_result_max = m->changed_percent = 100;
  }
}

uint32_t get_rects(MovieHandle* handle, uint32_t copy_flags) {
  if (!handle) return 0;
  Movie* m = movie_of(handle);
  if (copy_flags & COPY_ON_SCREEN_SURFACE) return 0;
  // A skipped frame has nothing to repaint unless this call or the movie itself carries the
  // no-skip flag.
  if (m->skip_state == SKIP_SKIPPED && !(copy_flags & OPEN_NO_SKIP) &&
      !(m->open_flags & OPEN_NO_SKIP))
    return 0;
  // A movie without planes shows nothing and needs no masks.
  if (m->frame_buffers) ensure_mask_planes(m);
  if (!m->shown_mask) {
    m->rects[0] = {0, 0, m->width, m->height};
    m->rect_count = 1;
    return 1;
  }
  // A count of -1 means not computed yet; 0 is a valid cached answer, so an unchanged frame is not
  // searched again.
  if (m->rect_count != -1) return uint32_t(m->rect_count);

  // The doubling comes from the flags of the last copy, while the bounding-box choice comes from
  // this call.
  RectSearch search{m->shown_mask,
                    m->mask_pitch,
                    m->stored_width,
                    m->stored_height,
                    (m->last_copy_flags & OPEN_DISPLAY_MODE) >> OPEN_DISPLAY_MODE_SHIFT,
                    m->width,
                    m->height,
                    (copy_flags & COPY_STRETCHING_BLIT) != 0};
  const uint32_t n = find_changed_rects(search, m->rects);
  m->rect_count = int32_t(n);
  return n;
}

}  // namespace vexo
