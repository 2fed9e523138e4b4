#include "sdk/decode/playback/frame_fetch.h"

#include "platform/profiler.h"
#include "platform/timer.h"
#include "sdk/decode/input/container.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/input/read_ahead.h"
#include "sdk/decode/feed/sound_tracks.h"

namespace vexo {
namespace {

constexpr uint32_t RESYNC_PERIOD_MS = 300000;
// A packet in the staging buffer starts within its first 256 bytes and keeps
// 4 readable bytes after it.
constexpr uint32_t STAGING_SLACK = 256 + 4;

bool uses_io_thread(const Movie* m) {
  return !m->preloaded_data && !(io_load(m->open_flags) & OPEN_NO_IO_THREAD);
}

void plot_io(const Movie* m) {
  if (!profiler()) return;
  const InputProvider& io = m->io;
  uint32_t buffered = io_load(io.buffered);
  VEXO_PROFILE_PLOT(io.ring_size, "Vexo %d/%s/%s (%s)", m->instance_number, "IO buffer", "Size",
                    "ratemem");
  VEXO_PROFILE_PLOT(buffered, "Vexo %d/%s/%s (%s)", m->instance_number, "IO buffer", "In Use",
                    "ratemem");
  VEXO_PROFILE_PLOT(io.ring_size ? static_cast<double>(buffered) / io.ring_size : 0.0,
                    "Vexo %d/%s/%s", m->instance_number, "IO buffer", "Percent Full");
  VEXO_PROFILE_PLOT(static_cast<double>(m->frame_size) *
                        rounded_frame_rate(m->stored_rate_dividend, m->stored_rate_divider),
                    "Vexo %d/%s (%s)", m->instance_number, "Data rate", "ratemem");
}

}  // namespace

uint32_t get_complete_frames(const MovieHandle* movie) { return movie ? movie->frame_count : 0; }

uint32_t read_pending_frame(Movie* m) {
  uint32_t n = m->io.read_frame(&m->io, m->frame_to_read, m->frame_offset,
                                const_cast<uint8_t*>(m->frame_data), m->frame_size);
  m->read_position = m->frame_offset + m->frame_size;
  io_store(m->frame_io_pending, 0);  // publishes read_position with the data
  return n;
}

void complete_frame_io(Movie* m) {
  if (!io_load(m->frame_io_pending)) return;
  VEXO_PROFILE_ZONE("Wait for frame IO to complete");
  lock(&m->priority_io_lock, PRIORITY_IO_LOCK_NAME);
  if (io_load(m->frame_io_pending)) read_pending_frame(m);
  unlock(&m->priority_io_lock, PRIORITY_IO_LOCK_NAME);
  if (uses_io_thread(m)) wake_io_thread();
}

void fetch_frame(Movie* m, uint32_t n) {
  // Frames count from 1; anything past the end starts the movie again.
  if (n == 0 || n > m->frame_count) n = 1;
  uint32_t i = n - 1;
  m->skip_state = SKIP_UNJUDGED;
  feed_sound_on_caller(m);
  m->last_frame = m->current_frame;
  complete_frame_io(m);

  if (i == 0) {
    uint32_t now = timer_read();
    if (m->loop_mark_time == 0) m->loop_mark_time = now;
    if (now - m->loop_mark_time > RESYNC_PERIOD_MS) {
      m->loop_mark_time = now;
      m->resync_due = 1;
    }
  }

  uint32_t entry = m->frame_index[i];
  m->frame_to_read = n;
  m->frame_offset = entry & ~1u;
  m->frame_is_keyframe = entry & 1u;
  uint32_t size = (m->frame_index[i + 1] & ~1u) - m->frame_offset;

  if (m->preloaded_data) {
    // All frame data is in memory up to the end of what is present: a
    // damaged index cannot point outside it.
    uint64_t first = first_frame_offset(m);
    uint64_t end = m->data_end;
    uint64_t at = m->frame_offset >= first ? m->frame_offset - first : 0;
    uint64_t held = end > first ? end - first : 0;
    if (at > held) at = held;
    if (size > held - at) size = static_cast<uint32_t>(held - at);
    m->frame_size = size;
    m->frame_data = m->preloaded_data + at;
  } else {
    // The staging buffer holds staging_size + 1280 bytes; a larger frame
    // than the header admits is cut to what fits.
    uint64_t fits = static_cast<uint64_t>(m->staging_size) + STAGING_EXTRA - STAGING_SLACK;
    if (size > fits) size = static_cast<uint32_t>(fits);
    m->frame_size = size;
    uintptr_t slot = reinterpret_cast<uintptr_t>(m->staging_buffer) + 256;
    slot = (slot & ~static_cast<uintptr_t>(127)) | (m->frame_offset & 127u);
    m->frame_data = reinterpret_cast<const uint8_t*>(slot - 128);
    // Decided before the read is marked pending: from then on the IO thread
    // may serve it and move read_position.
    const uint32_t delivered = m->read_position;
    const uint64_t held_end = static_cast<uint64_t>(delivered) + io_load(m->io.buffered);
    const bool held =
        m->frame_offset >= delivered && static_cast<uint64_t>(m->frame_offset) + size <= held_end;
    io_store(m->frame_io_pending, 1);
    if (held)
      complete_frame_io(m);
    else if (uses_io_thread(m))
      wake_io_thread();
  }

  feed_sound_on_caller(m);
  plot_io(m);
  // The sound thread reads it to tell the movie's tail from the rest.
  io_store(m->current_frame, n);
}

}  // namespace vexo
