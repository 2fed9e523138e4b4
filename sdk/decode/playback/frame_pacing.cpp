// Pacing a movie against its clock: waiting for the next frame, skipping
// late copies, advancing, pausing.
#include <vexo/playback.h>
#include <vexo/sound.h>

#include <atomic>

#include "platform/timer.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/frame_clock.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/async_decode.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/feed/sound_tracks.h"

namespace vexo {

namespace {

// The first output's measured speed; outputs update it while they play.
uint32_t clock_speed_of(const Movie* m) {
  // Without an output, or while its speed reads 0, the clock runs at 1.0; a speed of 0 would make
  // every frame due at the clock's start.
  if (!m->sound_tracks) return CLOCK_SPEED_ONE;
  uint32_t speed =
      std::atomic_ref<uint32_t>(m->sound_tracks[0].clock_speed).load(std::memory_order_relaxed);
  return speed ? speed : CLOCK_SPEED_ONE;
}

bool sound_fed_here(const Movie* m) {
  return m->played_track_count != 0 && m->sound_tracks && m->sound_tracks[0].feed_mode == 1;
}

void restart_clock(Movie* m, uint32_t now) {
  m->pacing_start = now;
  // One less than the frames played, so the next frame is due one period after now: 40 ms at a
  // rate of 25/1 and speed 1.0. With no frame played yet the value wraps, and the unsigned
  // subtraction in expected_frame_ms still gives 1.
  m->pacing_frame = m->frames_played - 1;
  m->paused_elapsed = 0;
}

void resynchronise(Movie* m) {
  m->sound_resync_count += 1;
  restart_sound(m);
}

// The underrun flag is set by the output's own thread.
bool take_underrun(SoundOutput* out) {
  // Reading and clearing in one exchange keeps a flag raised in between from being lost.
  return std::atomic_ref<uint32_t>(out->underrun).exchange(0, std::memory_order_acq_rel) != 0;
}

}  // namespace

void account_idle(Movie* m, uint32_t now) {
  // Both constants are reserved marks, so only a real start time is charged, and clearing it keeps
  // the same stretch from being counted twice.
  if (m->idle_mark != IDLE_NONE && m->idle_mark != IDLE_AFTER_DECODE) {
    m->idle_ms += now - m->idle_mark;
    m->idle_mark = IDLE_NONE;
  }
}

void start_clock(Movie* m, uint32_t now) {
  if (m->pacing_start == 0) restart_clock(m, now);
}

// At 25/1 and speed 1.0, a clock started at 1000 with pacing_frame 9 and 12 frames played expects
// 120 ms: at 1150 the result is 30, at 1100 it is -20.
int32_t movie_lateness(Movie* m, uint32_t now) {
  start_clock(m, now);
  uint32_t expected = expected_frame_ms(m->frames_played, m->pacing_frame, m->rate_divider,
                                        m->rate_dividend, clock_speed_of(m));
  return frame_lateness(now, expected, m->pacing_start);
}

uint32_t should_skip(Movie* m, bool probe) {
  uint32_t now = timer_read();
  start_clock(m, now);
  if (m->rate_dividend != 0) {
    int32_t late = movie_lateness(m, now);
    // The sign is tested first because the cast would turn an early frame into a huge lateness.
    // With a threshold of 80, a frame 80 ms late still passes and one 81 ms late does not.
    if (late >= 0 && static_cast<uint32_t>(late) > m->skip_threshold_ms) {
      if (m->played_track_count == 0) {
        // Without sound nothing needs the picture to catch up: move the clock.
        restart_clock(m, now);
      } else {
        if (late > SOUND_LATE_MS) m->sound_late = 1;
        // Once the count has reached 4, the next late frame is shown and the count restarts, so
        // the picture keeps moving however far behind the caller is.
        if (m->consecutive_skips >= MAX_CONSECUTIVE_SKIPS) {
          m->consecutive_skips = 0;
        } else {
          m->consecutive_skips += 1;
          if (probe) return 1;
          m->skipped_frames += 1;
          m->skip_state = SKIP_SKIPPED;
          m->frame_skipped = 1;
          return 1;
        }
      }
    }
  }
  m->skip_state = SKIP_SHOWN;
  return 0;
}

uint32_t wait_for_frame(MovieHandle* handle) {
  if (!handle) return 0;
  Movie* m = movie_of(handle);
  if (m->frames_played == 0 && !m->paused) return 0;
  if (m->read_error) return 0;
  uint32_t now = timer_read();
  start_clock(m, now);
  feed_sound_on_caller(m);
  account_idle(m, now);
  // While paused, or with sound tracks that are not playing, the caller waits whatever the clock
  // says.
  bool hold = m->paused || (m->played_track_count != 0 && !m->sound_playing);
  if (!hold) {
    if (m->rate_dividend == 0) return 0;
    if (movie_lateness(m, now) >= 0) return 0;
  }
  // Waiting: without an IO thread, use the time to read ahead here.
  if (!m->preloaded_data && (m->open_flags & OPEN_NO_IO_THREAD) && m->io.background_read) {
    bool suspended = m->io.control && (m->io.control(&m->io, 0) & 1);
    if (!suspended) m->io.background_read(&m->io);
  }
  return 1;
}

void next_frame(MovieHandle* handle) {
  if (!handle) return;
  Movie* m = movie_of(handle);
  // An outstanding job may still be reading the packet that fetch_frame would replace, so the
  // movie stays on its current frame.
  if (decode_job_outstanding(m)) return;
  if (m->played_track_count != 0 && m->rate_dividend != 0 && !m->paused && m->sound_playing) {
    if (m->skip_state == SKIP_UNJUDGED) should_skip(m, false);
    m->skip_state = SKIP_UNJUDGED;
    io_store(m->io.busy, 0);
    if (m->sound_late) {
      m->sound_late = 0;
      resynchronise(m);
    } else if (m->sound_tracks) {
      // Every flag is cleared; one restart serves all tracks that ran dry.
      bool resync = false;
      for (uint32_t k = 0; k < m->played_track_count; ++k) {
        SoundOutput* out = &m->sound_tracks[k];
        // The exchange comes first in the condition so that the flag is cleared even when the
        // frame test rules out a restart.
        if (take_underrun(out) && m->current_frame > 1 && m->current_frame <= out->last_sync_frame)
          resync = true;
      }
      if (resync) resynchronise(m);
    }
  }
  io_store(m->io.busy, 1);
  feed_sound_on_caller(m);
  account_idle(m, timer_read());
  const bool wraps = m->current_frame >= m->frame_count;
  // A one-frame movie wraps onto the frame it shows; it is decoded again, as
  // the first frame of any wrapped movie is, so that the clock paces it.
  if (wraps && m->frame_count == 1) m->last_decoded_frame = 0;
  fetch_frame(m, wraps ? 1 : m->current_frame + 1);
  io_store(m->io.busy, 0);
}

uint32_t pause_movie(MovieHandle* handle, uint32_t pause) {
  if (!handle) return 0;
  Movie* m = movie_of(handle);
  uint32_t now = timer_read();
  account_idle(m, now);
  uint32_t old = m->paused;
  m->last_frame_time = 0;
  m->paused = pause;

  if (m->played_track_count != 0 && m->sound_tracks) {
    bool locked = !sound_fed_here(m) && lock_created(&m->instance_sound_lock);
    if (locked) lock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
    for (uint32_t k = 0; k < m->played_track_count; ++k) {
      SoundOutput* out = &m->sound_tracks[k];
      if (out->pause_output) out->pause_output(out, pause);
    }
    if (locked) unlock(&m->instance_sound_lock, INSTANCE_SOUND_LOCK_NAME);
  }

  if (pause && !old) {
    // The time already run is kept across the pause: with a start at 1000 and a pause at 1300 it
    // is 300, and resuming at 5000 moves the start to 4700, so the paused time makes no frame
    // late.
    m->paused_elapsed = m->pacing_start ? now - m->pacing_start : 0;
  } else if (!pause && old) {
    m->pacing_start = now - m->paused_elapsed;
  }
  feed_sound_on_caller(m);
  wake_io_thread();
  return m->paused;
}

}  // namespace vexo
