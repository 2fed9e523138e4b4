#include "sdk/decode/convert/row_walk.h"

#include <vexo/copy.h>

#include <cstring>

#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/row_steps.h"

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

namespace vexo {

namespace {

// Stack buffers of one walk.
struct WalkBuffers {
  alignas(16) uint8_t staging[kStagingBytes];
  alignas(16) uint8_t gray[kGrayRunLimit];
};

uint32_t scale_mode(uint32_t flags) { return (flags & COPY_SCALE_MODE) >> COPY_SCALE_MODE_SHIFT; }

void row_setup(RowContext* c, ConverterSelection* sel, const WalkTarget& t, WalkBuffers* b) {
  const uint32_t mode = scale_mode(t.flags);
  const uint32_t type = t.flags & SURFACE_TYPE_MASK;
  const bool gray = (t.flags & COPY_GRAYSCALE) != 0;
  const PlaneSlot* p = t.planes->planes;
  const uint32_t x0 = 0, r0 = 0;
  uint32_t w = t.width, h = t.height;

  std::memset(c, 0, sizeof *c);
  c->sel = sel;
  c->pitch = t.pitch;
  c->dest = c->dest_start = t.dest;
  c->out_pitch = t.pitch;
  c->luma_pitch = c->alpha_pitch = p[PLANE_LUMA].pitch;
  intptr_t first_pitch = p[PLANE_CHROMA_FIRST].pitch, second_pitch = p[PLANE_CHROMA_SECOND].pitch;
  c->row = r0;
  if (mode == 6) {
    h /= 2;
    c->row = r0 / 2;
    c->out_pitch *= 2;
    c->luma_pitch *= 2;
    c->alpha_pitch *= 2;
    first_pitch *= 2;
    second_pitch *= 2;
  }
  c->end_row = c->row + h;
  if (mode == 2 || mode == 5) c->out_pitch *= 2;

  // Without an alpha plane the alpha pointer follows luma and is never read.
  const bool has_alpha = p[PLANE_ALPHA].pixels != nullptr;
  const uint8_t* luma = p[PLANE_LUMA].pixels;
  const uint8_t* alpha = has_alpha ? p[PLANE_ALPHA].pixels : luma;
  if (has_alpha && (t.flags & COPY_SHOW_ALPHA)) {
    const uint8_t* s = luma;
    luma = alpha;
    alpha = s;
  }
  c->luma = luma + c->row * c->luma_pitch + x0;
  c->alpha = alpha + c->row * c->alpha_pitch + x0;

  if (gray) {
    c->cr_pitch = c->cb_pitch = 0;
    c->cr = c->cb = b->gray;
  } else {
    const uint8_t* cr = p[PLANE_CHROMA_FIRST].pixels;
    const uint8_t* cb = p[PLANE_CHROMA_SECOND].pixels;
    c->cr_pitch = first_pitch;
    c->cb_pitch = second_pitch;
    if (t.flags & COPY_SWAP_CHROMA) {
      const uint8_t* s = cr;
      cr = cb;
      cb = s;
      c->cr_pitch = second_pitch;
      c->cb_pitch = first_pitch;
    }
    c->cr = cr + (c->row / 2) * c->cr_pitch + x0 / 2;
    c->cb = cb + (c->row / 2) * c->cb_pitch + x0 / 2;
  }

  c->dest_advance = c->out_pitch - intptr_t(w) * sel->out_step;
  c->luma_advance = c->luma_pitch - intptr_t(w);
  c->alpha_advance = c->alpha_pitch - intptr_t(w);

  intptr_t chroma;
  if (type == SURFACE_YV12) {
    // The chroma planes follow the luma plane in memory, dest_height / 2
    // rows of pitch / 2 bytes each; a bottom-up buffer stores them bottom-up
    // too, so that every row stays inside the buffer.
    const intptr_t hp = t.pitch / 2;
    const uintptr_t ap = uintptr_t(hp < 0 ? -hp : hp);
    const uintptr_t rows = t.dest_height / 2;
    uint8_t* low = t.pitch >= 0 ? t.dest : t.dest + intptr_t(t.dest_height - 1) * t.pitch;
    c->yv12_cr_low = reinterpret_cast<uintptr_t>(low) +
                     uintptr_t(t.pitch >= 0 ? t.pitch : -t.pitch) * t.dest_height;
    c->yv12_cr_high = c->yv12_cb_low = c->yv12_cr_low + rows * ap;
    c->yv12_cb_high = c->yv12_cb_low + rows * ap;
    if (t.pitch >= 0) {
      c->yv12_cr_dest = c->yv12_cr_low;
      c->yv12_cb_dest = c->yv12_cb_low;
    } else {
      c->yv12_cr_dest = c->yv12_cr_high - ap;
      c->yv12_cb_dest = c->yv12_cb_high - ap;
    }
    c->yv12_cr_row = c->yv12_cr_dest;
    c->yv12_cb_row = c->yv12_cb_dest;
    c->yv12_advance[0] = c->out_pitch / 2;
    c->yv12_advance[1] = 0;
    chroma = (w + 1) / 2;
  } else {
    chroma = ((x0 & 1) + w) / 2 + ((x0 + w) & 1);
  }
  c->cr_advance[0] = -chroma;
  c->cr_advance[1] = c->cr_pitch - chroma;
  c->cb_advance[0] = -chroma;
  c->cb_advance[1] = c->cb_pitch - chroma;
  if (mode == 1 || mode == 4) {
    c->dest_advance += t.pitch;
    c->yv12_advance[0] += t.pitch / 2;
  }
  if (c->row & 1) exchange_dither(&sel->dither);

  c->run_limit = sel->staging ? (kStagingBytes >> sel->staging_shift) : kUnlimitedRun;
  if (gray) {
    if (c->run_limit > kGrayRunLimit) c->run_limit = kGrayRunLimit;
    if (c->run_limit > w) c->run_limit = w;
    std::memset(b->gray, 128, c->run_limit);
  }
}

// Converts n pixels from column x in chunks of at most run_limit, through
// the staging buffer when it is on.
inline void convert_span(RowContext* c, uint32_t n, uint32_t x, bool gray, WalkBuffers* b) {
  ConverterSelection* sel = c->sel;
  uint8_t* real = c->dest;
  while (n) {
    uint32_t chunk = n < c->run_limit ? n : c->run_limit;
    if (sel->staging) c->dest = b->staging;
    if (gray) c->cr = c->cb = b->gray;
    uint32_t k = sel->run_converter(c, chunk, x);
    x += chunk - k;
    n -= chunk - k;
    if (sel->staging) real = sel->flush(c, real, b->staging, c->dest);
  }
  if (sel->staging) c->dest = real;
}

// Moves every pointer past n unconverted pixels from column x.
inline void skip_span(RowContext* c, uint32_t n, uint32_t x) {
  const uint32_t chroma = chroma_span(x, n);
  c->luma += n;
  c->alpha += n;
  c->cr += chroma;
  c->cb += chroma;
  c->dest += intptr_t(n) * c->sel->out_step;
  c->yv12_cr_dest += uintptr_t(chroma) * c->sel->out_step;
  c->yv12_cb_dest += uintptr_t(chroma) * c->sel->out_step;
}

// First block after b (up to count) whose changed state differs from
// `changed`; runs of unchanged blocks are skipped eight mask bytes at a time.
inline uint32_t next_block_of_other_state(const uint8_t* blocks, uint32_t b, uint32_t count,
                                          bool changed) {
  ++b;
  if (changed) {
    while (b < count && blocks[b]) ++b;
    return b;
  }
  for (uint64_t word; b + 8 <= count; b += 8) {
    std::memcpy(&word, blocks + b, 8);
    if (word) break;
  }
  while (b < count && !blocks[b]) ++b;
  return b;
}

}  // namespace

uint32_t row_doubling_converter(RowContext* c, uint32_t n, uint32_t x) {
  uint8_t* dest = c->dest;
  const uint8_t *luma = c->luma, *cr = c->cr, *cb = c->cb, *alpha = c->alpha;
  const uintptr_t ycr = c->yv12_cr_dest, ycb = c->yv12_cb_dest;
  c->sel->pixel_converter(c, n, x);
  uint8_t* dest1 = c->dest;
  const uintptr_t ycr1 = c->yv12_cr_dest, ycb1 = c->yv12_cb_dest;
  c->dest = dest + c->out_pitch;
  c->yv12_cr_dest = ycr + uintptr_t(c->yv12_advance[0] / 2);
  c->yv12_cb_dest = ycb + uintptr_t(c->yv12_advance[0] / 2);
  c->luma = luma;
  c->cr = cr;
  c->cb = cb;
  c->alpha = alpha;
  uint32_t k = c->sel->pixel_converter(c, n, x);
  c->dest = dest1;
  c->yv12_cr_dest = ycr1;
  c->yv12_cb_dest = ycb1;
  return k;
}

namespace {

// Selections whose converter can take whole rows: nothing between the runs
// (row doubling, the grey buffer) for the walk to do.
inline bool whole_rows(const ConverterSelection* sel, bool gray) {
  return sel->rows_converter && !gray && sel->run_converter == sel->pixel_converter;
}

// Most spans one block row can have: changed and unchanged blocks alternate.
constexpr uint32_t kMaxSpans = 512;

// The changed spans of one mask row, in pixels; consecutive changed blocks
// form one span. Returns the span count.
uint32_t changed_spans(const uint8_t* blocks, uint32_t block_count, uint32_t w, Span* out) {
  uint32_t count = 0;
  for (uint32_t b = 0; b < block_count;) {
    if (!blocks[b]) {
      b = next_block_of_other_state(blocks, b, block_count, false);
      continue;
    }
    const uint32_t next = next_block_of_other_state(blocks, b, block_count, true);
    const uint32_t end = next * 16 < w ? next * 16 : w;
    out[count++] = {b * 16, end - b * 16};
    b = next;
  }
  return count;
}

}  // namespace

void full_walk(ConverterSelection* sel, const WalkTarget& t) {
  if (!sel->run_converter || !t.width || !t.height) return;
  WalkBuffers b;
  RowContext c;
  row_setup(&c, sel, t, &b);
  const bool gray = (t.flags & COPY_GRAYSCALE) != 0;
  // Unstaged rows go to the run converter in one call each: the rows
  // converter measured no faster there. Staged rows gain from it.
  if (sel->staging && whole_rows(sel, gray)) {
    const Span row{0, t.width};
    sel->rows_converter(&c, t.width, &row, 1, c.end_row - c.row);
    return;
  }
  while (c.row < c.end_row) {
    convert_span(&c, t.width, 0, gray, &b);
    end_of_row(&c);
  }
}

void changed_block_walk(ConverterSelection* sel, const WalkTarget& t, const uint8_t* mask,
                        uint32_t mask_pitch) {
  if (!sel->run_converter || !t.width || !t.height) return;
  WalkBuffers b;
  RowContext c;
  row_setup(&c, sel, t, &b);
  const bool gray = (t.flags & COPY_GRAYSCALE) != 0;
  // Row counters per block row: 16, or 8 when only every other row is read.
  const uint32_t rows_per_block = scale_mode(t.flags) == 6 ? 8 : 16;
  const uint32_t w = t.width;
  const uint32_t blocks_per_row = (w + 15) / 16;
  const intptr_t row_stride = c.dest_advance + intptr_t(w) * sel->out_step;
  const bool rows_at_once = whole_rows(sel, gray) && blocks_per_row <= 2 * kMaxSpans;
  Span spans[kMaxSpans];
  while (c.row < c.end_row) {
    const uint32_t block_row = c.row / rows_per_block;
    const uint32_t last = (block_row + 1) * rows_per_block;
    const uint32_t rows = (last < c.end_row ? last : c.end_row) - c.row;
    const uint8_t* blocks = mask + size_t(block_row) * mask_pitch;
    if (rows_at_once) {
      const uint32_t count = changed_spans(blocks, blocks_per_row, w, spans);
      sel->rows_converter(&c, w, spans, count, rows);
      continue;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      uint32_t x = 0;
      while (x < w) {
        const bool changed = blocks[x / 16] != 0;
        // Blocks up to the next one whose state differs form one span.
        const uint32_t next = next_block_of_other_state(blocks, x / 16, blocks_per_row, changed);
        const uint32_t end = next * 16 < w ? next * 16 : w;
        if (changed) {
          // The same blocks change in the next rows: fetch their bytes while
          // this row converts (scattered spans defeat the hardware prefetch).
          if (r + 1 < rows) {
            const intptr_t bytes = intptr_t(end - x) * sel->out_step;
            for (intptr_t i = 0; i < bytes + 63; i += 64)
              __builtin_prefetch(c.dest + row_stride + i, 1);
            __builtin_prefetch(c.luma + c.luma_pitch, 0);
          }
          convert_span(&c, end - x, x, gray, &b);
        } else {
          skip_span(&c, end - x, x);
        }
        x = end;
      }
      end_of_row(&c);
    }
  }
}

}  // namespace vexo
