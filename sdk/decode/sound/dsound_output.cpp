/*
 * Streams PCM into a looping ring that the device plays from, and works out from the play and
 * write cursors how much may be written next. open_dsound_output settles which device is used,
 * then dsound_open_track builds the ring and grants a pre-roll. From there data moves in rounds of
 * wants_data, get_buffer and commit: the first sets writable, the second locks that region, the
 * third unlocks it and advances write_pos. The commit that uses up the pre-roll starts playback.
 * Tracks share the device and its user count in g_ds; the rest lives in each track's DsoundState.
 */
#include "sdk/decode/sound/dsound_output.h"

#include <cmath>
#include <cstring>

#include "platform/os/audio_host.h"
#include "platform/processors.h"
#include "sdk/decode/sound/output_operations.h"

namespace vexo {
namespace {

DsoundGlobals g_ds;

uint32_t now_ms() { return audio_host_now(); }

// Forward distance with wrap; both offsets must lie below ring. From 900 to 100 in a ring of 1000
// gives 200. Equal offsets give 0, so a completely full ring cannot be told from an empty one.
uint32_t ring_distance(uint32_t from, uint32_t to, uint32_t ring) {
  return to >= from ? to - from : ring - from + to;
}

// --- The shared device ---------------------------------------------------

uint32_t acquire_device() {
  // Only the first user creates the device, and a failed creation takes its count back so that the
  // next caller tries again. A device handed in from outside is merely counted.
  if (g_ds.ds_users++ != 0) return 1;
  if (g_ds.ds_owned) {
    if (g_ds.create_function == nullptr || g_ds.create_function(&g_ds.ds_object) != SOUND_OK) {
      g_ds.ds_object = nullptr;
      --g_ds.ds_users;
      return 0;
    }
    if (!g_ds.focus_found) {
      // The model plays without a window: there is nothing to look up.
      g_ds.focus_window = 0;
      g_ds.focus_found = 1;
    }
    // Remembered until the next track opens, because the primary buffer's format is taken from
    // that track.
    g_ds.primary_pending = sound_device_set_cooperative_level(g_ds.ds_object, g_ds.focus_window,
                                                              SOUND_LEVEL_PRIORITY) == SOUND_OK;
  }
  return 1;
}

void release_device() {
  if (g_ds.ds_users == 0) return;
  // The last user frees the device only if it was created here, and the primary buffer goes before
  // the device it came from.
  if (--g_ds.ds_users == 0 && g_ds.ds_owned && g_ds.ds_object != nullptr) {
    if (g_ds.primary_buffer != nullptr) {
      sound_buffer_release(g_ds.primary_buffer);
      g_ds.primary_buffer = nullptr;
    }
    sound_device_release(g_ds.ds_object);
    g_ds.ds_object = nullptr;
  }
}

// --- Ring access ---------------------------------------------------------

void lock_region(DsoundState* s, uint32_t position, uint32_t count) {
  s->lock_pointer1 = nullptr;
  s->lock_length1 = 0;
  int32_t r = sound_buffer_lock(s->sound_buffer, position, count, &s->lock_pointer1,
                                &s->lock_length1, &s->lock_pointer2, &s->lock_length2, 0);
  // A lost buffer is restored and locked again, with up to 100 ms of sleeping in total. Other
  // errors end the attempt at once.
  for (uint32_t retry = 0; r == SOUND_ERR_BUFFER_LOST && retry < DSOUND_LOST_RETRIES; ++retry) {
    audio_host_sleep(10);
    sound_buffer_restore(s->sound_buffer);
    r = sound_buffer_lock(s->sound_buffer, position, count, &s->lock_pointer1, &s->lock_length1,
                          &s->lock_pointer2, &s->lock_length2, 0);
  }
  // After a failure both parts are cleared, so callers need to test lock_pointer1 alone.
  if (r != SOUND_OK) {
    s->lock_pointer1 = s->lock_pointer2 = nullptr;
    s->lock_length1 = s->lock_length2 = 0;
  }
}

void unlock_region(DsoundState* s) {
  sound_buffer_unlock(s->sound_buffer, s->lock_pointer1, s->lock_length1, s->lock_pointer2,
                      s->lock_length2);
  // A null lock_pointer1 means that no region is locked; commit relies on this to decide whether
  // to unlock.
  s->lock_pointer1 = nullptr;
}

void fill_silence(DsoundState* s, uint32_t position, uint32_t count) {
  lock_region(s, position, count);
  if (s->lock_pointer1 == nullptr) return;
  uint8_t silence = silence_byte(s->bits);
  std::memset(s->lock_pointer1, silence, s->lock_length1);
  // The second part is present when the region runs past the end of the ring and continues at its
  // start.
  if (s->lock_pointer2 != nullptr) std::memset(s->lock_pointer2, silence, s->lock_length2);
  unlock_region(s);
}

// Three readings; the third is taken when it is within 1024 bytes of the
// first for both cursors, or once 2 ms have gone by.
void read_cursors(DsoundState* s, uint32_t* play, uint32_t* write) {
  uint32_t first = now_ms();
  for (;;) {
    uint32_t p[3] = {}, w[3] = {};
    for (int i = 0; i < 3; ++i) sound_buffer_get_current_position(s->sound_buffer, &p[i], &w[i]);
    *play = p[2];
    *write = w[2];
    // The subtraction is unsigned, so a cursor that wrapped or stepped back between readings gives
    // a huge difference and the readings are repeated.
    if (p[2] - p[0] < 1024 && w[2] - w[0] < 1024) return;
    if (now_ms() - first > 2) return;
  }
}

void apply_volume(DsoundState* s) {
  if (s->sound_buffer == nullptr) return;
  sound_buffer_set_frequency(s->sound_buffer, s->rate);
  sound_buffer_set_pan(s->sound_buffer, dsound_pan(s->pan));
  sound_buffer_set_volume(s->sound_buffer, dsound_volume(s->volume));
}

// Play, restoring a lost buffer: one retry after the restore, more only
// within 2 ms of the first attempt.
void play_buffer(DsoundState* s) {
  s->playing = 1;
  uint32_t first = now_ms();
  for (uint32_t attempt = 0;; ++attempt) {
    if (sound_buffer_play(s->sound_buffer, SOUND_PLAY_LOOPING) != SOUND_ERR_BUFFER_LOST) break;
    if (attempt != 0 && now_ms() - first > 2) break;
    audio_host_sleep(10);
    sound_buffer_restore(s->sound_buffer);
  }
  s->paused = 0;
}

// Waits until the play cursor has left its start (restarting a device that
// does not move after 50 ms, at most twice) and sits inside the first chunk.
// The wait also ends 150 ms after the start, so a cursor that moves and then
// stops cannot hold it.
constexpr uint32_t START_WAIT_LIMIT_MS = 150;

void start_playback(DsoundState* s) {
  play_buffer(s);
  uint32_t t = now_ms();
  s->play_start_time = t;
  uint32_t p0 = 0;
  sound_buffer_get_current_position(s->sound_buffer, &p0, nullptr);
  uint32_t restarts = 0;
  for (;;) {
    sound_buffer_get_current_position(s->sound_buffer, &s->last_play_cursor, &s->last_write_cursor);
    bool moved = s->last_play_cursor != p0;
    if (!moved && static_cast<int32_t>(now_ms() - t) > 50) {
      sound_buffer_play(s->sound_buffer, SOUND_PLAY_LOOPING);
      t = now_ms();
      sound_buffer_get_current_position(s->sound_buffer, &p0, nullptr);
      if (++restarts >= 2) break;
    }
    if (moved && s->last_play_cursor <= s->chunk_size) break;
    // Counted from play_start_time, which restarts leave alone, whereas t begins anew with each
    // restart.
    if (static_cast<int32_t>(now_ms() - s->play_start_time) >
        static_cast<int32_t>(START_WAIT_LIMIT_MS))
      break;
    audio_host_yield();
  }
  s->last_poll_time = now_ms();
}

// --- Operations ----------------------------------------------------------

uint32_t wants_data(SoundOutput* out) {
  DsoundState* s = dsound_state(out);
  if (s->paused || !out->output_active || s->sound_buffer == nullptr) return 0;
  // Before playback starts the cursors say nothing useful; writable still holds what is left of
  // the pre-roll.
  if (!s->playing) return 1;
  const uint32_t ring = s->ring_length;
  enum Step {
    EVALUATE,
    POLL,
    UNDERRUN
  } step = static_cast<int32_t>(now_ms() - s->last_poll_time) > static_cast<int32_t>(DSOUND_POLL_MS)
               ? POLL
               : EVALUATE;
  // EVALUATE judges the last known cursors, POLL refreshes them, and UNDERRUN pads with silence
  // and then polls again. The loop ends by granting space or by returning 0.
  for (;;) {
    if (step == EVALUATE) {
      uint32_t P = s->last_play_cursor, W = s->last_write_cursor;
      uint32_t ahead = ring_distance(P, s->write_pos, ring);
      if (ahead > 0 && ahead < ring_distance(P, W, ring)) {
        s->write_pos = W;  // the device took data that was never written
        step = UNDERRUN;
        continue;
      }
      uint32_t free = ring_distance(s->write_pos, P, ring);
      // The 1024 bytes held back keep write_pos from catching up with the play cursor, where a
      // full ring would look empty. Rounding to 4 keeps 16-bit stereo frames whole: 5001 free
      // bytes give 3976.
      uint32_t usable = free < 1024 ? 0 : (free - 1024) & ~3u;
      // Less than a chunk is normally not worth a grant. If part of an earlier grant is still
      // unwritten, though, the smaller space is offered, so a region split at the ring's end can
      // be finished.
      if (usable < s->chunk_size && (s->writable == 0 || usable == 0)) return 0;
      if (usable < s->dry_threshold) {
        s->writable = usable;
        return 1;
      }
      step = UNDERRUN;  // less than about 30 % of the ring is queued
      continue;
    }
    if (step == UNDERRUN) {
      flag_underrun(out);
      // Two chunks are about 100 ms. With 16-bit stereo at 44100 that is 17920 bytes, so 80000
      // usable bytes shrink to 62080, below the threshold of 74547, and the next evaluation can
      // grant them if the cursors have hardly moved.
      uint32_t pad = 2 * s->chunk_size;
      fill_silence(s, s->write_pos, pad);
      s->write_pos = (s->write_pos + pad) % ring;
      step = POLL;
      continue;
    }
    // POLL
    uint32_t play, write;
    read_cursors(s, &play, &write);
    uint32_t dW = ring_distance(s->last_write_cursor, write, ring);
    uint32_t dP = ring_distance(s->last_play_cursor, play, ring);
    // Both cursors should advance by similar amounts. In a ring of 106496 bytes, a play cursor
    // that steps back by 4 reads as an advance of 106492, far from a write cursor that moved 100.
    // Such readings are dropped without updating last_poll_time, so the next call polls again.
    uint32_t gap = dP > dW ? dP - dW : dW - dP;
    if (gap > ring / 2) return 0;  // readings not trusted
    s->last_play_cursor = play;
    s->last_write_cursor = write;
    uint32_t now = now_ms();
    // After so long a gap the cursors may have covered most of the ring, so whatever it holds is
    // stale and is silenced. last_poll_time is set first; otherwise the poll after the padding
    // would find the same stall again.
    if (static_cast<int32_t>(now - s->last_poll_time) >= static_cast<int32_t>(s->stall_limit_ms)) {
      s->last_poll_time = now;
      fill_silence(s, 0, ring);
      step = UNDERRUN;
      continue;
    }
    if (s->measure_enabled && dW != 0)
      measure_clock(out, &s->measure, DSOUND_CLOCK_WINDOW, s->playing, s->play_start_time, dW, now);
    s->last_poll_time = now;
    step = EVALUATE;
  }
}

uint32_t get_buffer(SoundOutput* out, void** buffer, uint32_t* size) {
  DsoundState* s = dsound_state(out);
  if (s->sound_buffer == nullptr) return 0;
  // The lock stays in place until commit. Only the part up to the ring's end is handed out: with
  // 2048 bytes left there and 8192 writable, size is 2048, and the other 6144 stay in writable for
  // the next round.
  lock_region(s, s->write_pos, s->writable);
  *buffer = s->lock_pointer1;
  *size = s->lock_length1;
  return s->lock_pointer1 != nullptr && s->lock_length1 != 0;
}

uint32_t commit(SoundOutput* out, uint32_t bytes) {
  DsoundState* s = dsound_state(out);
  if (s->sound_buffer == nullptr) return 0;
  if (bytes > s->writable) bytes = s->writable;
  s->write_pos += bytes;
  // One subtraction is enough, since write_pos is below the ring length and writable is never
  // above it.
  if (s->write_pos >= s->ring_length) s->write_pos -= s->ring_length;
  s->writable -= bytes;
  if (s->lock_pointer1 != nullptr) unlock_region(s);
  s->lock_pointer1 = nullptr;
  // The pre-roll is complete once writable reaches 0. While paused the start is put off, and
  // pause_output makes up for it on resume.
  if (!s->playing && s->writable == 0 && !s->paused) start_playback(s);
  return 1;
}

void set_output_volume(SoundOutput* out, uint32_t volume) {
  DsoundState* s = dsound_state(out);
  int32_t v = static_cast<int32_t>(volume);
  s->volume = v < 32767 ? v : 32767;
  apply_volume(s);
}

void set_output_pan(SoundOutput* out, uint32_t pan) {
  DsoundState* s = dsound_state(out);
  s->pan = static_cast<int32_t>(pan < 65536 ? pan : 65536);
  apply_volume(s);
}

uint32_t pause_output(SoundOutput* out, uint32_t pause) {
  DsoundState* s = dsound_state(out);
  if (pause) {
    if (s->playing && s->sound_buffer != nullptr) sound_buffer_stop(s->sound_buffer);
    s->paused = 1;
    return 1;
  }
  // Time spent paused would otherwise count as playing time and make the device look slow.
  reset_clock(out, &s->measure);
  if (s->sound_buffer != nullptr) {
    if (s->playing) {
      play_buffer(s);
      // Without a fresh stamp the pause itself could pass for a stall, and wants_data would
      // silence the queued sound.
      s->last_poll_time = now_ms();
    } else if (s->writable == 0) {
      start_playback(s);
    }
  }
  s->paused = 0;
  return 0;
}

uint32_t set_playing(SoundOutput* out, uint32_t on) {
  DsoundState* s = dsound_state(out);
  if (on == 1) {
    // Begins again as a newly opened track does: the pre-roll must be refilled from offset 0
    // before commit starts the device. Values of on other than 0 and 1 just return the current
    // state.
    if (!out->output_active) {
      s->playing = 0;
      out->output_active = 1;
      s->write_pos = 0;
      s->writable = s->preroll_bytes;
      reset_clock(out, &s->measure);
    }
    return out->output_active;
  }
  if (on == 0) {
    if (out->output_active && s->sound_buffer != nullptr) {
      if (sound_buffer_stop(s->sound_buffer) == SOUND_OK) {
        uint32_t status = 0;
        // Waits until the device reports that it has stopped before the ring is rewound and
        // silenced.
        while (sound_buffer_get_status(s->sound_buffer, &status) == SOUND_OK &&
               (status & SOUND_STATUS_PLAYING)) {
          audio_host_yield();
        }
      }
      sound_buffer_set_current_position(s->sound_buffer, 0);
      fill_silence(s, 0, s->ring_length);
      out->output_active = 0;
    }
    return 0;
  }
  return out->output_active;
}

void close_output(SoundOutput* out) {
  DsoundState* s = dsound_state(out);
  // The null check makes a second close harmless to the counts: the track and device users are
  // given up once.
  if (s->sound_buffer == nullptr) return;
  sound_buffer_stop(s->sound_buffer);
  s->paused = 1;
  sound_buffer_release(s->sound_buffer);
  --g_ds.ds_track_count;
  release_device();
  s->sound_buffer = nullptr;
}

// True for rates outside this list, such as 22050; the listed ones keep the nominal clock speed.
bool measured_rate(uint32_t rate) {
  return rate != 44100 && rate != 48000 && rate != 24000 && rate != 12000 && rate != 32000;
}

const OutputOperations kOperations = {
    wants_data,   get_buffer,  commit,       set_output_volume, set_output_pan,
    pause_output, set_playing, close_output, nullptr,
};

}  // namespace

DsoundGlobals* dsound_globals() { return &g_ds; }

// Maps 0 to -10000, 49152 to 5000 and 65536 to 10000. The default of 32767 comes out as 0, the
// centre, through integer division.
int32_t dsound_pan(int32_t pan) {
  int32_t p = pan < 65536 ? pan : 65536;
  return (p - 32768) * 10000 / 32768;
}

int32_t dsound_volume(int32_t volume) {
  int32_t v = volume < 32767 ? volume : 32767;
  // The logarithm has no value at zero, so silence is answered before it is taken. Half volume,
  // 16384, gives -1003, about -10 dB.
  if (v <= 0) return SOUND_VOLUME_MIN;
  int32_t db =
      static_cast<int32_t>(3333.3333f * std::log10(static_cast<float>(v) * (1.0f / 32767)));
  return db < SOUND_VOLUME_MIN ? SOUND_VOLUME_MIN : db;
}

uint32_t dsound_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                           uint32_t, MovieHandle* movie) {
  if (rate == 0) rate = 44100;
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  if (!acquire_device()) return 0;
  DsoundState* s = dsound_state(out);
  out->rate = s->rate = rate;
  out->bits = s->bits = bits;
  out->channels = s->channels = channels;
  out->underrun = 0;
  WaveFormat format = pcm_wave_format(rate, bits, channels);
  uint32_t bytes_per_second = bits / 8 * channels * rate;

  s->measure_enabled = measured_rate(rate) && processor_info().processor_count >= 2;
  // For 16-bit stereo at 44100, 176400 bytes per second, chunk_size becomes 8960, ring_length
  // 106496 and dry_threshold 74547.
  s->chunk_size = (bytes_per_second * 50 / 1000 + 255) & ~255u;
  s->ring_length = (bytes_per_second * 600 / 1000 + 1023) & ~1023u;
  s->dry_threshold = s->ring_length * 70 / 100;
  s->stall_limit_ms = 420;
  out->latency_ms = 0;
  uint32_t movie_bytes = movie_output_bytes(movie, bytes_per_second, s->ring_length);

  // Done once per newly created device. A failure here does not stop the track from opening.
  if (g_ds.primary_pending) {
    SoundBufferDesc desc{SOUND_BUFFER_DESC_SIZE, SOUND_CAPS_PRIMARY, 0, 0, nullptr};
    if (g_ds.primary_buffer == nullptr &&
        sound_device_create_buffer(g_ds.ds_object, &desc, &g_ds.primary_buffer) != SOUND_OK)
      g_ds.primary_buffer = nullptr;
    if (g_ds.primary_buffer != nullptr) {
      sound_buffer_set_format(g_ds.primary_buffer, &format);
      sound_buffer_play(g_ds.primary_buffer, SOUND_PLAY_LOOPING);
    }
    g_ds.primary_pending = 0;
  }

  SoundBufferDesc desc{SOUND_BUFFER_DESC_SIZE, DSOUND_BUFFER_FLAGS, s->ring_length, 0, &format};
  if (g_ds.ds_object == nullptr ||
      sound_device_create_buffer(g_ds.ds_object, &desc, &s->sound_buffer) != SOUND_OK) {
    s->sound_buffer = nullptr;
    release_device();
    return 0;
  }
  out->min_feed = bits == 8 ? s->chunk_size * 2 : s->chunk_size;
  s->volume = s->pan = 32767;
  apply_volume(s);
  // Silence goes in first, so a movie shorter than the ring is followed by silence when playback
  // runs past its end.
  fill_silence(s, 0, s->ring_length);

  s->write_pos = 0;
  s->playing = 0;
  // A movie shorter than the ring lowers the pre-roll to its own size; otherwise writable would
  // never reach 0 and playback would not start.
  s->preroll_bytes = s->writable = movie_bytes < s->ring_length ? movie_bytes : s->ring_length;
  ++g_ds.ds_track_count;
  s->paused = 0;
  reset_clock(out, &s->measure);
  out->output_active = 1;
  install_operations(out, kOperations);
  return 1;
}

TrackOpenFunction open_dsound_output(uintptr_t device) {
  SoundDevice* given = reinterpret_cast<SoundDevice*>(device);
  // A different device is refused while tracks are open, since their buffers belong to the current
  // one.
  if (g_ds.ds_object != nullptr && g_ds.ds_object != given && g_ds.ds_track_count != 0)
    return nullptr;
  g_ds.ds_object = given;
  if (given != nullptr) {
    g_ds.ds_owned = 0;
  } else {
    g_ds.ds_owned = 1;
    if (g_ds.create_function == nullptr) {
      g_ds.dsound_module = 1;
      g_ds.create_function = sound_library_load();
      if (g_ds.create_function == nullptr) return nullptr;
    }
  }
  // A trial run: it shows whether the device can be created, then gives it back, so an owned
  // device is not held until a track opens.
  if (!acquire_device()) return nullptr;
  release_device();
  return dsound_open_track;
}

}  // namespace vexo
