#include "sdk/decode/feed/audio_feed.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <vexo/sound.h>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {
namespace {

// The ring's write pointer moves only on decode threads and its read pointer
// only where the outputs are fed: each side reads the other's atomically.
uint8_t* load(uint8_t* const& p) {
  return std::atomic_ref<uint8_t* const>(p).load(std::memory_order_acquire);
}
void store(uint8_t*& p, uint8_t* v) {
  std::atomic_ref<uint8_t*>(p).store(v, std::memory_order_release);
}

uint32_t held_between(const SoundOutput* out, const uint8_t* read, const uint8_t* write) {
  const intptr_t d = write - read;
  return uint32_t(d >= 0 ? d : d + intptr_t(out->ring_size));
}

// Scratch for blocks that do not fit the ring's contiguous room: one per
// decode thread, grown (rarely) to the largest block seen, never per frame.
struct Scratch {
  void* memory = nullptr;
  uint32_t bytes = 0;
  ~Scratch() { engine_free(memory); }
};
thread_local Scratch t_scratch;

void* scratch_for(uint32_t bytes) {
  if (t_scratch.bytes < bytes) {
    void* grown = VEXO_ALLOC(bytes);
    if (!grown) return nullptr;
    engine_free(t_scratch.memory);
    t_scratch.memory = grown;
    t_scratch.bytes = bytes;
  }
  return t_scratch.memory;
}

// Copies n bytes to the ring at write, continuing at ring_start past ring_end.
uint8_t* ring_put(SoundOutput* out, uint8_t* write, const uint8_t* from, uint32_t n) {
  const uint32_t first = std::min<uint32_t>(n, uint32_t(out->ring_end - write));
  std::memcpy(write, from, first);
  std::memcpy(out->ring_start, from + first, n - first);
  write += n;
  if (write >= out->ring_end) write -= out->ring_size;
  return write;
}

}  // namespace

uint32_t ring_held(const SoundOutput* out) {
  return held_between(out, load(out->read), load(out->write));
}

void decode_audio_part(Movie* m, uint32_t slot, const uint8_t* part, uint32_t size,
                       const uint8_t* packet, const uint8_t* packet_end) {
  if (slot >= m->played_track_count) return;
  SoundOutput* out = &m->sound_tracks[slot];
  AudioDecoder* dec = out->decoder;
  if (!dec || !out->ring_start) return;
  // The part and 4 look-ahead bytes must lie inside the packet. A part of 1
  // to 3 bytes still announces a count (its word runs into the look-ahead)
  // and decodes to blocks without input.
  if (!size || part < packet || uint64_t(packet_end - part) < uint64_t(size) + 4) return;
  uint32_t count;
  std::memcpy(&count, part, 4);
  count &= ~15u;
  if (count < 16) return;
  const uint8_t* input = part + 4;
  const uint8_t* const input_end = part + size;

  uint8_t* write = load(out->write);
  const uint32_t held = held_between(out, load(out->read), write);
  uint32_t room = (out->ring_size - held) & ~15u;
  if (room > 31) room -= 16;

  const uint32_t block = dec->block_bytes;
  const uint32_t yield = audio_block_yield(dec);
  const uint32_t work_bytes = audio_work_floats(dec) * 4;
  uint8_t* scratch = nullptr;
  for (uint32_t produced = 0; produced < count;) {
    const uint32_t contiguous = uint32_t(out->ring_end - write);
    const uint32_t target = std::min(room, contiguous);
    uint8_t* pcm = write;
    uint8_t* work = write;
    if (target < block || target < 2 * block) {
      if (!scratch && !(scratch = static_cast<uint8_t*>(scratch_for(std::max(block, work_bytes)))))
        return;
      if (target < block) pcm = scratch;
      if (target < 2 * block) work = scratch;
    }
    const bool input_left = input < input_end;
    input += audio_decode_block(dec, input, input_end, reinterpret_cast<int16_t*>(pcm),
                                reinterpret_cast<float*>(work));
    dec->first_block = 0;
    const uint32_t take = std::min(yield, count - produced);
    const uint32_t keep = std::min(room, take);  // beyond the room audio is dropped
    if (pcm == write) {
      write += keep;
      if (write >= out->ring_end) write -= out->ring_size;
    } else {
      write = ring_put(out, write, pcm, keep);
    }
    room -= keep;
    produced += take;
    // With the ring full, the rest of the part is dropped, and a block without
    // input leaves the decoder as the one before left it: a damaged count
    // must not cost millions of transforms.
    if (room == 0 && !input_left) break;
  }
  store(out->write, write);
}

void feed_sound(Movie* m) {
  const uint32_t count = m->played_track_count;
  if (!count || !m->sound_tracks) return;
  // The caller's thread advances these while the sound thread feeds.
  if (!m->sound_tracks[count - 1].wants_data || io_load(m->frames_played) == 0) return;
  const bool locked = m->sound_tracks[0].feed_mode == 0;
  if (locked && !try_lock(&m->instance_sound_lock, 0, INSTANCE_SOUND_LOCK_NAME)) return;
  // A seek is rebuilding the rings (it stopped the outputs under this lock).
  if (io_load(m->sound_held)) {
    if (locked) unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
    return;
  }
  const uint32_t current = io_load(m->current_frame);
  for (uint32_t k = 0; k < count; ++k) {
    SoundOutput* out = &m->sound_tracks[k];
    if (!out->wants_data || !out->ring_start) continue;
    const bool tail = current > out->last_sync_frame;
    while (out->wants_data(out)) {
      uint8_t* read = out->read;
      const uint32_t available = held_between(out, read, load(out->write));
      if (available <= out->min_feed && !(tail && available != 0)) break;
      void* buffer = nullptr;
      uint32_t size = 0;
      if (!out->get_buffer || !out->get_buffer(out, &buffer, &size)) break;
      const uint32_t capacity = out->is_8bit ? size * 2 : size;
      uint32_t n = std::min(capacity, available);
      if (!tail) n &= out->is_8bit ? (out->block_mask << 1) : out->block_mask;
      if (out->is_8bit) n &= ~1u;
      if (n == 0) {
        out->commit(out, 0);
        break;
      }
      if (out->is_8bit) {
        // Each 16-bit sample becomes its high byte minus 128. Ring sizes are
        // multiples of 16, so no sample straddles the wrap.
        uint8_t* dst = static_cast<uint8_t*>(buffer);
        const uint8_t* p = read;
        for (uint32_t i = 0; i < n; i += 2) {
          *dst++ = uint8_t(p[1] - 128);
          p += 2;
          if (p >= out->ring_end) p -= out->ring_size;
        }
      } else {
        const uint32_t first = std::min<uint32_t>(n, uint32_t(out->ring_end - read));
        std::memcpy(buffer, read, first);
        std::memcpy(static_cast<uint8_t*>(buffer) + first, out->ring_start, n - first);
      }
      read += n;
      if (read >= out->ring_end) read -= out->ring_size;
      store(out->read, read);
      out->commit(out, out->is_8bit ? n / 2 : n);
    }
  }
  if (locked) unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
}

void refill_lead_in(SoundOutput* out) {
  if (ring_held(out) < out->preload_bytes) ring_set_lead_in(out, out->preload_bytes);
}

void ring_clear(SoundOutput* out) {
  store(out->write, out->ring_start);
  store(out->read, out->ring_start);
}

void ring_set_lead_in(SoundOutput* out, uint32_t bytes) {
  uint8_t* read = out->read;
  const uint32_t held = held_between(out, read, load(out->write));
  if (held >= bytes) {
    // Only the newest bytes stay.
    read += held - bytes;
    if (read >= out->ring_end) read -= out->ring_size;
    store(out->read, read);
    return;
  }
  const uint32_t d = bytes - held;
  uint8_t* start = read - d;
  if (start < out->ring_start) start += out->ring_size;
  // Zero [start, read), wrapping.
  if (start < read) {
    std::memset(start, 0, d);
  } else {
    std::memset(start, 0, size_t(out->ring_end - start));
    std::memset(out->ring_start, 0, size_t(read - out->ring_start));
  }
  store(out->read, start);
}

uint32_t set_tracks_playing(Movie* m, uint32_t on) {
  const uint32_t count = m->played_track_count;
  if (!count || !m->sound_tracks) return 0;
  const bool locked = m->sound_tracks[0].feed_mode == 0 && lock_created(&m->instance_sound_lock);
  if (locked) lock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
  // Every track is judged against the state before this call.
  const uint32_t was_playing = m->sound_playing;
  uint32_t any = 0;
  for (uint32_t k = 0; k < count; ++k) {
    SoundOutput* out = &m->sound_tracks[k];
    if (!out->set_playing) continue;
    if (out->set_playing(out, on)) {
      any = 1;
      if (!was_playing && !m->sound_playing) {
        m->sound_playing = 1;
        m->pacing_start = 0;
        m->paused_elapsed = 0;
      }
    } else if (was_playing) {
      ring_clear(out);
      if (!(m->current_frame == 1 && m->last_decoded_frame != 1)) refill_lead_in(out);
      m->sound_playing = 0;
    }
  }
  if (locked) unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
  return any;
}

}  // namespace vexo
