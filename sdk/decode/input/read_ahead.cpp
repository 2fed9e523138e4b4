// The file reader's read-ahead ring: 128 KB chunks filled by background reads
// at chunk offsets that match the file offset, so device reads start and end
// on 128 KB file boundaries; frame packets are copied out of it, and only
// what it does not hold is read from the device directly.
#include "sdk/decode/input/read_ahead.h"

#include <cstring>

#include "platform/profiler.h"
#include "sdk/decode/input/file_reader.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Copies up to size bytes out of the ring; returns how many.
uint32_t copy_from_ring(InputProvider* io, uint8_t* out, uint32_t size) {
  // The acquire load pairs with the background read's add to buffered, so bytes counted here are
  // already in the ring. This lets frames be copied without the lock while a background read fills
  // another chunk.
  uint32_t n = min_u32(io_load(io->buffered), size);
  if (n == 0) return 0;
  uint32_t at = io_load(io->ring_read_offset);
  // A run past the ring's end is copied in two parts: with ring_size 262144, at 260000 and n 5000,
  // 2144 bytes come from the end and 2856 from the start.
  uint32_t first = min_u32(n, io->ring_size - at);
  std::memcpy(out, io->ring_start + at, first);
  std::memcpy(out + first, io->ring_start, n - first);
  io->logical_position += n;
  io_add(io, &io->buffered, -static_cast<int32_t>(n));
  // Space is handed back only after the copy, or a background read could overwrite bytes still
  // being copied.
  io_add(io, &io->free, static_cast<int32_t>(n));
  // The wrap is folded into one atomic add (260000 + 5000 - 262144 = 2856), so another thread
  // never sees an offset beyond the ring.
  int32_t step = static_cast<int32_t>(n);
  if (at + n >= io->ring_size) step -= static_cast<int32_t>(io->ring_size);
  io_add(io, &io->ring_read_offset, step);
  return n;
}

// Called before a real device read, which moves the device away from the movie's start. With
// PLAY_LOOPING cleared too, the start is not touched again until that flag is set anew.
void clear_looping(InputProvider* io) {
  io->loop_seek_done = 0;
  if (io->owner) std::atomic_ref<uint32_t>(io->owner->open_flags).fetch_and(~PLAY_LOOPING);
}

}  // namespace

void rearm_loop_touch(InputProvider* io) {
  io_lock(io);
  if (io->loop_seek_done) {
    io->loop_seek_done = 0;
    if (io->owner) std::atomic_ref<uint32_t>(io->owner->open_flags).fetch_or(PLAY_LOOPING);
  }
  io_unlock(io);
}

uint32_t ring_get_buffer_size(InputProvider*, uint32_t requested) {
  // 300000 becomes three chunks plus RING_ALIGN, 397312; the extra 4096 bytes pay for aligning the
  // start in ring_set_info. A request of 0, or one that wraps, ends at the minimum of two chunks.
  uint32_t rounded =
      ((requested + (RING_CHUNK - 1)) & ~(RING_CHUNK - 1)) + RING_ALIGN;  // wraps on purpose
  return rounded < RING_MIN_ALLOCATION ? RING_MIN_ALLOCATION : rounded;
}

void ring_set_info(InputProvider* io, void* memory, uint32_t size, uint32_t file_size, uint32_t) {
  io_lock(io);
  uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  uintptr_t start = (base + (RING_ALIGN - 1)) & ~static_cast<uintptr_t>(RING_ALIGN - 1);
  uint64_t usable = memory && start - base < size ? size - (start - base) : 0;
  io->ring_start = memory ? reinterpret_cast<uint8_t*>(start) : nullptr;
  // Only whole chunks count: 266240 bytes starting 16 past a 4096 boundary lose 4080 to alignment,
  // and the remaining 262160 are cut to 262144. Null memory gives size 0, so every frame is then
  // read directly from the device.
  io->ring_size = static_cast<uint32_t>(usable & ~static_cast<uint64_t>(RING_CHUNK - 1));
  io->ring_end = io->ring_start + io->ring_size;
  io_store(io->ring_read_offset, 0);
  io->ring_write = io->ring_start;
  io_store(io->free, io->ring_size);
  io_store(io->buffered, 0);
  io->file_size = file_size;
  io_unlock(io);
}

uint32_t ring_read_frame(InputProvider* io, uint32_t frame_number, uint32_t offset,
                         void* destination, uint32_t size) {
  if (io_load(io->read_error)) return 0;
  FileReaderState* st = file_reader_state(io);
  uint32_t t0 = io_timer(io);
  if (frame_number < st->last_frame_number) profile_event("Loop");
  st->last_frame_number = frame_number;
  VEXO_PROFILE_ZONE("%s %s", "Vexo IO", "read frame");

  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  bool locked = false;
  if (offset != POSITION_CURRENT && offset != io->logical_position) {
    VEXO_PROFILE_ZONE("%s %s", "Vexo IO", "seek to new position");
    io_lock(io);
    locked = true;
    uint32_t d = offset - io->logical_position;
    // The first test also rejects backward jumps, for which the unsigned d has wrapped. From 1000
    // to 5000 with 131072 buffered, d is 4000 and only the counters move.
    if (io->logical_position < offset && offset <= io->device_position &&
        d <= io_load(io->buffered)) {
      // Inside what was read ahead: skip forward, no device seek.
      io->logical_position = offset;
      io_add(io, &io->free, static_cast<int32_t>(d));
      io_add(io, &io->buffered, -static_cast<int32_t>(d));
      uint32_t at = io_load(io->ring_read_offset);
      int32_t step = static_cast<int32_t>(d);
      if (at + static_cast<uint64_t>(d) >= io->ring_size)
        step -= static_cast<int32_t>(io->ring_size);
      io_add(io, &io->ring_read_offset, step);
    } else {
      // The target is not in the ring, so its contents are dropped and both positions restart at
      // offset. The lock keeps a background read from adding bytes of the old position meanwhile.
      ++st->repositions;
      io->device_position = io->logical_position = offset;
      io_store(io->free, io->ring_size);
      io_store(io->buffered, 0);
      io_store(io->ring_read_offset, 0);
      io->ring_write = io->ring_start;
    }
  }

  // The ring is drained without the lock first. If that falls short, taking the lock waits out a
  // background read, and what it delivered is copied before the device is asked for the rest. With
  // the lock held nothing can refill the ring, so the loop ends.
  for (;;) {
    done += copy_from_ring(io, out + done, size - done);
    if (done == size) break;
    if (!locked) {
      VEXO_PROFILE_ZONE("%s %s", "Vexo IO", "wait on background");
      io_lock(io);
      locked = true;
      if (io_load(io->buffered)) continue;
    }
    VEXO_PROFILE_ZONE("%s %s", "Vexo IO", "blocking read");
    uint32_t t1 = io_timer(io);
    if (io->loop_seek_done) clear_looping(io);
    uint32_t want = size - done;
    // The ring is empty here, so device_position equals logical_position and the read continues
    // exactly where the copied bytes stopped.
    uint32_t n = device_read(io, io->device_position, out + done, want);
    if (n < want) io_store(io->read_error, 1);
    uint32_t now = io_throttle(io, n, t1);
    io->device_position += n;
    io->logical_position += n;
    io->bytes_read += n;
    io->read_ms += now - t1;
    done += n;
    break;
  }

  uint32_t now = io_timer(io);
  io->frame_read_ms += now - t0;
  uint32_t left = io->file_size - io->logical_position;
  uint32_t target = min_u32(left, io->ring_size);
  uint32_t buffered = io_load(io->buffered);
  // When another chunk would not fit, the present fill becomes the target and movie_fill reports
  // the ring as full: with a 262144 ring and 140000 buffered, the target is 140000.
  if (static_cast<uint64_t>(buffered) + RING_CHUNK > target) target = buffered;
  io_store(io->target_fill, target);
  if (locked) io_unlock(io);
  io_data_read(io, destination, done);
  return done;
}

// Returns the bytes read, 0 when there is nothing to do, or 0xFFFFFFFF when the lock was busy and
// the caller may retry. The IO thread already holds instance_io_lock here and takes it again
// through the hook.
uint32_t ring_background_read(InputProvider* io) {
  if (io_load(io->read_error) || io_load(io->suspended)) return 0;
  if (!io_try_lock(io)) {
    io_wait_unlocked(io);
    return 0xFFFFFFFF;
  }
  FileReaderState* st = file_reader_state(io);
  uint32_t remaining = io->file_size - io->device_position;
  Movie* m = io->owner ? movie_of(io) : nullptr;
  if (remaining == 0 && !io->loop_seek_done && m && (io_load(m->open_flags) & PLAY_LOOPING)) {
    // Warm the device for the loop back to frame 1; the ring stays as it is.
    io->loop_seek_done = 1;
    std::atomic_ref<uint32_t>(m->open_flags).fetch_and(~PLAY_LOOPING);
    io_store(io->reading, 1);
    profile_event("Loop Seek Period");
    VEXO_PROFILE_ZONE_BEGIN("%s %s", "Vexo IO", "seek to file start");
    uint32_t first = m->frame_index ? first_frame_offset(m) : 0;
    // A smaller offset would wrap the subtraction below. The touch leaves device_position alone
    // and its byte count is ignored.
    if (first >= sizeof(st->scratch)) {
      ++st->loop_touches;
      device_read(io, first - sizeof(st->scratch), st->scratch, sizeof(st->scratch));
    }
    profile_zone_end();
    io_store(io->reading, 0);
  }
  if (io_load(io->free) < RING_CHUNK || remaining == 0) {
    io_store(io->target_fill, io_load(io->buffered));
    io_unlock(io);
    return 0;
  }
  uint32_t chunk = min_u32(RING_CHUNK, remaining);
  uint32_t a = io->device_position % RING_CHUNK;
  // The file's last piece goes to the chunk's start, since no later read has to line up behind it.
  // Otherwise, at device position 200000, a is 68928 and 62144 bytes are read, ending on the
  // 262144 boundary.
  if (a > chunk || chunk == remaining) {
    a = 0;
  } else if (a != 0) {
    // The first a bytes of this chunk stay unused.
    io_add(io, &io->ring_read_offset, static_cast<int32_t>(a));
    chunk -= a;
  }
  if (io->loop_seek_done) clear_looping(io);
  uint32_t busy_before = io_load(io->busy);
  uint32_t t0 = io_timer(io);
  VEXO_PROFILE_ZONE_BEGIN("%s %s", "Vexo IO", "doing background read");
  io_store(io->reading, 1);
  uint32_t n = device_read(io, io->device_position, io->ring_write + a, chunk);
  io_store(io->reading, 0);
  profile_zone_end();
  uint32_t now = io_throttle(io, n, t0);
  if (n < chunk) io_store(io->read_error, 1);
  if (n) {
    io->bytes_read += n;
    io->device_position += n;
    // Moves on by a whole chunk even after a shorter read, so that ring_write stays on a chunk
    // start.
    io->ring_write += RING_CHUNK;
    if (io->ring_write >= io->ring_end) io->ring_write = io->ring_start;
    io_add(io, &io->free, -static_cast<int32_t>(n));
    // Raised only after the data and the read offset are in place, because a reader without the
    // lock starts copying as soon as buffered is nonzero.
    io_add(io, &io->buffered, static_cast<int32_t>(n));
    uint32_t buffered = io_load(io->buffered);
    if (buffered > io->max_buffered) io->max_buffered = buffered;
    uint32_t elapsed = now - t0;
    io->read_ms += elapsed;
    // Counted as idle only if busy was zero both before and after the read.
    if (!busy_before && !io_load(io->busy))
      io_store(io->idle_background_ms, io_load(io->idle_background_ms) + elapsed);
    else
      io_store(io->busy_background_ms, io_load(io->busy_background_ms) + elapsed);
  }
  io_unlock(io);
  return n;
}

}  // namespace vexo
