// copy_to_buffer: the skip decision, converter selection and the walk over
// the current frame's planes, all under the global blit lock.
#include "sdk/decode/copy/copy_to_buffer.h"

#include <vexo/copy.h>

#include <cstdio>
#include <cstring>

#include "platform/cpu.h"
#include "platform/profiler.h"
#include "platform/timer.h"
#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/row_walk.h"
#include "sdk/decode/convert/surface_layouts.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/changed_rects.h"
#include "sdk/decode/playback/last_error.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {

namespace {

// Converter choice, layout, dither and tables persist between calls (the
// dither phase of the SIMD 16-bit rows carries over); guarded by the blit lock.
ConverterSelection g_selection;

constexpr uint32_t kMovieCopyBits = 0x70030000;  // scaling mode, swapped chroma, grayscale
constexpr uint32_t kChangedPercentLimit = 75;

// Bytes one output row of w source pixels takes in the chosen format and
// scaling mode (modes 3 to 5 double every pixel).
uint64_t output_row_bytes(uint32_t w, uint32_t flags) {
  const uint32_t mode = (flags & COPY_SCALE_MODE) >> COPY_SCALE_MODE_SHIFT;
  const uint64_t step = uint64_t(surface_info(flags & COPY_SURFACE_TYPE).out_bytes) *
                        (mode >= 3 && mode <= 5 ? 2 : 1);
  return step * w;
}

// Rows closer together than one row of pixels would overlap or run past the
// caller's buffer. A bottom-up buffer's pitch is negative: its size counts.
bool pitch_holds_row(int32_t pitch, uint64_t row_bytes) {
  const int64_t p = pitch;
  return uint64_t(p < 0 ? -p : p) >= row_bytes;
}

}  // namespace

ConverterSelection* copy_selection() { return &g_selection; }

uint32_t copy_to_buffer(MovieHandle* handle, void* dest_bytes, int32_t dest_pitch,
                        uint32_t dest_height, uint32_t copy_width, uint32_t copy_height,
                        uint32_t flags) {
  if (!handle || !dest_bytes) return 0;
  Movie* m = movie_of(handle);
  DecodedPlanes* fb = m->frame_buffers;
  if (!fb || !m->width || !m->height) return 0;

  uint32_t w = uint32_t(uint64_t(copy_width) * m->stored_width / m->width);
  uint32_t h = uint32_t(uint64_t(copy_height) * m->stored_height / m->height);
  if (w > m->stored_width) w = m->stored_width;
  if (h > m->stored_height) h = m->stored_height;
  if (!w || !h || m->skip_state == SKIP_SKIPPED) return m->skip_state == SKIP_SKIPPED ? 1 : 0;

  flags |= m->open_flags & kMovieCopyBits;
  const uint64_t row_bytes = output_row_bytes(w, flags);
  if (!pitch_holds_row(dest_pitch, row_bytes)) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Buffer pitch of %d bytes is smaller than a row of %llu bytes.", dest_pitch,
                  static_cast<unsigned long long>(row_bytes));
    set_last_error(text);
    return 0;
  }

  if (m->idle_mark == IDLE_AFTER_DECODE) m->idle_mark = timer_read();
  io_store(m->io.busy, 1);
  const bool alpha_present = fb->sets[0].planes[PLANE_ALPHA].pixels != nullptr;
  if (!alpha_present) flags &= ~COPY_SHOW_ALPHA;

  if (!init_engine_globals()) {
    io_store(m->io.busy, 0);
    return 0;
  }
  lock_global_blit();
  ConverterSelection* sel = &g_selection;
  select_converter(sel, flags, alpha_present ? 1 : 0, cpu_features());

  uint8_t* dest = static_cast<uint8_t*>(dest_bytes);
  if (dest_pitch < 0) dest -= (intptr_t(dest_height) - 1) * intptr_t(dest_pitch);

  uint32_t result = 0;
  if (m->played_track_count != 0 && m->rate_dividend != 0 && !m->paused && m->sound_playing == 1 &&
      m->skip_state == SKIP_UNJUDGED) {
    if (((flags | m->open_flags) & COPY_NO_SKIP) || m->current_frame >= m->frame_count) {
      result = should_skip(m, true);
    } else if (should_skip(m, false)) {
      io_store(m->io.busy, 0);
      unlock_global_blit();
      return 1;
    }
  }
  m->frame_skipped = 0;

  VEXO_PROFILE_ZONE_BEGIN("YUV to RGB ");
  m->last_copy_flags = flags;

  WalkTarget target{dest, dest_pitch, dest_height, &fb->sets[fb->current], w, h, flags};
  bool walked = false;
  if (!(flags & COPY_FULL) && m->changed_percent < kChangedPercentLimit) {
    ensure_mask_planes(m);
    if (m->shown_mask) {
      changed_block_walk(sel, target, m->shown_mask, m->mask_pitch);
      walked = true;
    }
  }
  if (!walked) full_walk(sel, target);

  unlock_global_blit();
  profile_zone_end();
  io_store(m->io.busy, 0);
  return result;
}

}  // namespace vexo
