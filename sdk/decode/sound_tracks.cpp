// Selecting and opening a movie's sound tracks at open; withdrawing and
// closing them at close.
#include "sdk/decode/sound_tracks.h"

#include <cstring>

#include <vexo/sound.h>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/audio_feed.h"
#include "sdk/decode/engine_locks.h"
#include "sdk/decode/frame_cycle.h"
#include "sdk/decode/movie.h"
#include "sdk/decode/sound_thread.h"
#include "shared/memory/engine_alloc.h"

namespace vexo {
namespace {

constexpr uint32_t MAX_PLAY_RATE = 256000;
constexpr int32_t AUDIO_LEAD_MS = 750;

uint32_t ring_bytes_for(uint32_t audio_buffer_bytes) {
  return (uint32_t(uint64_t(audio_buffer_bytes) * 5 / 4) + 255) & ~255u;
}

uint32_t track_channels(uint32_t flags) { return (flags & AUDIO_FLAG_STEREO) ? 2 : 1; }

// The file rate scaled by a frame-rate override, in exact arithmetic.
uint32_t play_rate_for(const Movie* m, uint32_t file_rate) {
  const unsigned __int128 num =
      (unsigned __int128)file_rate * m->stored_rate_divider * m->rate_dividend;
  const unsigned __int128 den = (unsigned __int128)m->stored_rate_dividend * m->rate_divider;
  if (!den) return file_rate;
  const unsigned __int128 rate = num / den;
  return rate > MAX_PLAY_RATE ? MAX_PLAY_RATE : uint32_t(rate);
}

// Coded in a known variant, at a rate we play, with at most two seconds of
// audio in the ring.
bool track_playable(uint32_t flags, uint32_t audio_buffer_bytes) {
  if (!(flags & (AUDIO_FLAG_VARIANT_A | AUDIO_FLAG_VARIANT_B))) return false;
  const uint32_t file_rate = flags & AUDIO_RATE_MASK;
  if (file_rate > MAX_PLAY_RATE) return false;
  const uint32_t bits = (flags & AUDIO_FLAG_16BIT) ? 16 : 8;
  return ring_bytes_for(audio_buffer_bytes) <= (track_channels(flags) * bits * file_rate * 2) / 8;
}

bool fed_by_thread(const Movie* m) {
  return m->played_track_count != 0 && m->sound_tracks[0].feed_mode == 0;
}

// Sets up played track k at cursor; false when it cannot be played.
bool open_track(Movie* m, uint32_t k, uint8_t*& cursor) {
  const uint32_t index = m->played_tracks[k];
  const uint32_t flags = m->track_flags[index];
  const uint32_t file_rate = flags & AUDIO_RATE_MASK;
  const uint32_t ring_bytes = ring_bytes_for(m->track_buffer_sizes[index]);
  const uint32_t channels = track_channels(flags);
  const uint32_t variant = audio_flags_for_track(flags);
  const uint32_t state_size = audio_state_size(file_rate, channels, variant);
  if (!track_playable(flags, m->track_buffer_sizes[index])) return false;
  uint8_t* const ring = cursor;
  cursor += ring_bytes + 16 + state_size;

  const uint32_t bits = (flags & AUDIO_FLAG_16BIT) ? 16 : 8;
  const uint32_t rate = play_rate_for(m, file_rate);

  SoundOutput* out = &m->sound_tracks[k];
  lock_global_sound();
  const TrackOpenFunction open = g_sound.track_open_function;
  const uint32_t opened = open ? open(out, rate, bits, channels, m->open_flags, m) : 0;
  unlock_global_sound();
  if (!opened) return false;

  out->file_rate = file_rate;
  if (!out->block_mask) out->block_mask = 0xFFFFFFFF;
  out->ring_size = ring_bytes + 16;
  out->ring_start = ring;
  out->ring_end = ring + out->ring_size;
  int32_t delay = AUDIO_LEAD_MS - out->latency_ms;
  if (delay < 0) delay = 0;
  out->is_8bit = bits == 8;
  out->write = out->read = ring;
  uint32_t preload = uint32_t(uint64_t(rate) * channels * 2 * uint32_t(delay) / 1000) & ~3u;
  if (preload > out->ring_size - 16) preload = out->ring_size - 16;
  out->preload_bytes = preload;
  out->decoder = audio_init(ring + out->ring_size, file_rate, channels, variant);
  out->decoder_size = state_size;
  // A movie shorter than the audio lead is near its end from the start
  // (the difference would otherwise wrap and the tail never be handed over).
  const uint64_t lead_frames =
      uint64_t(m->stored_rate_dividend) * 3 / (uint64_t(m->stored_rate_divider) * 4);
  out->last_sync_frame = m->frame_count > lead_frames ? m->frame_count - uint32_t(lead_frames) : 0;
  return true;
}

const FrameSoundHooks kSoundHooks = {set_tracks_playing, decode_audio_part};

}  // namespace

void open_sound_tracks(Movie* m, uint32_t count, const uint32_t* ids) {
  m->played_track_count = 0;
  set_frame_sound_hooks(&kSoundHooks);

  // 1. Select: the first track with each identifier, in the order asked.
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < m->audio_track_count; ++j) {
      if (m->track_ids[j] != ids[i]) continue;
      m->played_tracks[m->played_track_count++] = j;
      const uint32_t flags = m->track_flags[j];
      // Only playable tracks get memory: a header's buffer size is then at
      // most two seconds of its audio.
      if (!track_playable(flags, m->track_buffer_sizes[j])) break;
      total += uint64_t(audio_state_size(flags & AUDIO_RATE_MASK, track_channels(flags),
                                         audio_flags_for_track(flags))) +
               16 + ring_bytes_for(m->track_buffer_sizes[j]);
      break;
    }
  }
  if (!m->played_track_count) return;

  // 2. One block for every ring and decoder state.
  if (total > 0xFFFFFF00u || !(m->sound_memory = VEXO_ALLOC(uint32_t(total)))) {
    m->played_track_count = 0;
    return;
  }
  m->memory_allocated += uint32_t(total);

  // 3-5. Open each; tracks that cannot play leave the list.
  uint8_t* cursor = static_cast<uint8_t*>(m->sound_memory);
  uint32_t kept = 0;
  for (uint32_t k = 0; k < m->played_track_count; ++k) {
    if (!open_track(m, k, cursor)) continue;
    if (kept != k) {
      m->played_tracks[kept] = m->played_tracks[k];
      std::memcpy(static_cast<void*>(&m->sound_tracks[kept]), &m->sound_tracks[k],
                  sizeof(SoundOutput));
    }
    if (!m->sound_tracks[kept].clock_speed) m->sound_tracks[kept].clock_speed = 65536;
    ++kept;
  }
  m->played_track_count = kept;
  if (!kept) {
    m->sound_tracks[0].clock_speed = 65536;
    return;
  }

  // 6.
  m->sound_playing = 1;
  lock_global_sound();
  g_sound.open_track_count += kept;
  if (m->sound_tracks[0].feed_mode == 0) {
    bool ok = create_lock(&m->instance_sound_lock, LOCK_KIND_TRYABLE) != 0;
    if (ok) {
      if (!g_engine.movie_list) set_sound_wait(SOUND_WAIT_MS);
      ok = start_sound_thread() != 0;
      if (ok) add_movie(m);
    }
    if (!ok) {
      if (lock_created(&m->instance_sound_lock)) destroy_lock(&m->instance_sound_lock);
      for (uint32_t k = 0; k < kept; ++k) m->sound_tracks[k].feed_mode = 1;
    }
  }
  unlock_global_sound();
}

void wake_sound_for(Movie* m) {
  if (fed_by_thread(m)) wake_sound_thread();
}

void withdraw_sound_tracks(Movie* m) {
  if (!fed_by_thread(m) || !lock_created(&m->instance_sound_lock)) return;
  lock_with_list(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
  unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
  unlock_list();
}

void close_sound_tracks(Movie* m) {
  if (m->played_track_count) {
    lock_global_sound();
    for (uint32_t k = 0; k < m->played_track_count; ++k) {
      SoundOutput* out = &m->sound_tracks[k];
      if (out->close_output) out->close_output(out);
    }
    g_sound.open_track_count -= m->played_track_count;
    unlock_global_sound();
  }
  engine_free(m->sound_memory);
  m->sound_memory = nullptr;
}

void release_sound_tracks(Movie* m) {
  if (!fed_by_thread(m)) return;
  lock_global_sound();
  release_sound_thread(!(m->open_flags & OPEN_KEEP_THREADS));
  unlock_global_sound();
}

void feed_sound_on_caller(Movie* m) {
  if (m->played_track_count && m->sound_tracks[0].feed_mode == 1) feed_sound(m);
}

}  // namespace vexo
