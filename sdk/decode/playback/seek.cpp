// Seeking: making any frame current and decoded, as if playback had just
// reached it. The frames before the target are decoded on the way and never
// shown: their video from the nearest keyframe (or from the frame decoded
// now), their audio far enough back to fill the sound's lead-in with what the
// track held just before the target. The clock and the sound restart at the
// target.
#include <vexo/playback.h>
#include <vexo/sound.h>

#include <cstdio>
#include <cstring>

#include "platform/timer.h"
#include "sdk/decode/playback/async_decode.h"
#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/feed/audio_feed.h"
#include "sdk/decode/playback/frame_cycle.h"
#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/input/read_ahead.h"
#include "sdk/decode/feed/sound_tracks.h"

namespace vexo {
namespace {

constexpr uint32_t MAX_PLAYED_TRACKS = 32;  // set_sound_tracks takes at most 32
// Decoded audio before what is kept: the first block decoded after a reset
// has no cross-fade, so it must fall outside the lead-in.
constexpr uint32_t CROSS_FADE_MARGIN_BLOCKS = 2;
constexpr uint32_t SPARE_FRAMES = 2;

// Ring bytes of one frame period of a track's decoded audio (at least 1).
uint64_t ring_bytes_per_frame(const Movie* m, const SoundOutput* out, uint32_t channels) {
  const uint64_t bytes =
      uint64_t(out->file_rate) * channels * 2 * m->stored_rate_divider / m->stored_rate_dividend;
  return bytes ? bytes : 1;
}

// Empties every played track's ring and resets its decoder, then sets keep[k]
// to the lead-in track k gets before the target's own audio: none at frame 1
// (as at open), else preload_bytes, shortened in the movie's audio-less tail
// by the frames that have passed since its audio ended, so that the sound
// stays in step there too. Returns the first frame whose audio parts must be
// decoded to fill those lead-ins.
uint32_t plan_lead_ins(Movie* m, uint32_t n, uint32_t* keep) {
  uint32_t from = n;
  for (uint32_t k = 0; k < m->played_track_count; ++k) {
    SoundOutput* out = &m->sound_tracks[k];
    keep[k] = 0;
    if (!out->ring_start) continue;
    ring_clear(out);
    const uint32_t flags = m->track_flags[m->played_tracks[k]];
    const uint32_t channels = (flags & AUDIO_FLAG_STEREO) ? 2 : 1;
    if (out->decoder)
      audio_init(out->decoder, out->file_rate, channels, audio_flags_for_track(flags));
    if (n == 1) continue;
    uint64_t lead = out->preload_bytes;
    uint32_t audio_end = n;  // the lead-in's audio comes from the frames before this
    const uint64_t per_frame = ring_bytes_per_frame(m, out, channels);
    if (n > out->last_sync_frame) {
      const uint64_t passed = uint64_t(n - out->last_sync_frame - 1) * per_frame;
      lead = passed < lead ? (lead - passed) & ~uint64_t(3) : 0;
      audio_end = out->last_sync_frame + 1;
    }
    keep[k] = uint32_t(lead);
    if (!out->decoder) continue;
    const uint64_t need = lead + uint64_t(CROSS_FADE_MARGIN_BLOCKS) * out->decoder->block_bytes;
    const uint64_t back = (need + per_frame - 1) / per_frame + SPARE_FRAMES;
    const uint32_t start = audio_end > back ? uint32_t(audio_end - back) : 1;
    if (start < from) from = start;
  }
  return from;
}

// Only the newest keep[k] bytes of each ring are needed: dropping the rest
// before the next part keeps the ring's room for it.
void trim_rings(Movie* m, const uint32_t* keep) {
  for (uint32_t k = 0; k < m->played_track_count; ++k) {
    SoundOutput* out = &m->sound_tracks[k];
    if (out->ring_start && ring_held(out) > keep[k]) ring_set_lead_in(out, keep[k]);
  }
}

// A decode thread to split frames with, besides thread 0; 0 when none runs.
uint32_t second_decode_thread() {
  if (!async_thread_running(0)) return 0;
  for (uint32_t t = 1; t < ASYNC_THREAD_COUNT; ++t)
    if (async_thread_running(t)) return t;
  return 0;
}

// Decodes the current frame on the decode threads (split when second is
// set), or here on the caller's thread. False when the input failed.
bool decode_current(Movie* m, bool threads, uint32_t second) {
  if (threads) {
    if (!start_async_decode(m, second)) return false;
    wait_async_decode(m);
    return true;
  }
  if (!begin_frame(m, timer_read())) return false;
  decode_frame_parts(m, DECODE_MODE_ALL);
  end_frame(m, timer_read());
  return true;
}

void start_sound_after_seek(Movie* m, bool sound) {
  io_store(m->sound_held, 0);
  if (!sound) return;
  start_stopped_sound(m);
  // Restarted outputs play; a paused movie's stay paused.
  if (m->paused) pause_movie(m, 1);
  feed_sound_on_caller(m);
  wake_sound_for(m);
}

}  // namespace

uint32_t get_keyframe_before(const MovieHandle* handle, uint32_t frame) {
  if (!handle) return 0;
  const Movie* m = movie_of(handle);
  if (frame == 0) frame = 1;
  if (frame > m->frame_count) return 0;
  for (uint32_t f = frame; f > 1; --f)
    if (m->frame_index[f - 1] & 1u) return f;
  return 1;
}

uint32_t seek_movie(MovieHandle* handle, uint32_t frame) {
  if (!handle) {
    set_last_error("No movie to seek in.");
    return 0;
  }
  Movie* m = movie_of(handle);
  if (m->async_job_a || m->async_job_b) {
    set_last_error("There is already an async decompression in progress on this HVEXO.");
    return 0;
  }
  const uint32_t n = frame ? frame : 1;
  if (n > m->frame_count) {
    char text[96];
    std::snprintf(text, sizeof text, "Frame %u is beyond the last frame (%u).", n, m->frame_count);
    set_last_error(text);
    return 0;
  }
  if (m->io.read_error) m->read_error = 1;
  if (m->read_error) {
    set_last_error("Error reading Vexo frame data.");
    return 0;
  }

  const bool video = m->decode_video && m->frame_buffers;
  uint32_t video_from = n;
  if (video) {
    // Going on from the frame the planes hold saves decoding from the
    // keyframe again when it lies between the two.
    const uint32_t key = get_keyframe_before(m, n);
    const uint32_t shown = m->last_decoded_frame;
    video_from = (shown >= key && shown < n) ? shown + 1 : key;
  }
  const bool threads = async_thread_running(0);
  const uint32_t second =
      video && !(m->open_flags & OPEN_REVISION_PRE_I) ? second_decode_thread() : 0;

  // Outputs stopped and feeding held until the rings hold the new lead-in.
  const bool sound =
      m->played_track_count != 0 && m->sound_tracks && m->played_track_count <= MAX_PLAYED_TRACKS;
  io_store(m->sound_held, 1);
  uint32_t keep[MAX_PLAYED_TRACKS] = {};
  uint32_t audio_from = n;
  if (sound) {
    set_tracks_playing(m, 0);
    audio_from = plan_lead_ins(m, n, keep);
  }
  if (!m->preloaded_data) rearm_loop_touch(&m->io);

  m->seek_video_from = video_from;
  m->seek_audio_from = audio_from;
  io_store(m->seek_forward, 1);
  bool ok = true;
  for (uint32_t f = video_from < audio_from ? video_from : audio_from; ok && f < n; ++f) {
    fetch_frame(m, f);
    if (sound) trim_rings(m, keep);
    // Split only where it pays: frames whose video is decoded.
    ok = decode_current(m, threads && second && f >= video_from, second);
  }
  io_store(m->seek_forward, 0);

  if (ok) {
    if (sound)
      for (uint32_t k = 0; k < m->played_track_count; ++k)
        if (m->sound_tracks[k].ring_start) ring_set_lead_in(&m->sound_tracks[k], keep[k]);
    fetch_frame(m, n);
    m->last_decoded_frame = 0;  // the target is decoded even when it was current
    m->last_frame_time = 0;     // the seek is no slow frame
    m->frame_skipped = 0;
    m->consecutive_skips = 0;
    m->sound_late = 0;
    ok = decode_current(m, threads, second);
  }
  if (!ok) {
    // The planes hold some frame on the way: nothing to go on from.
    m->last_decoded_frame = 0;
    start_sound_after_seek(m, sound);
    set_last_error("Error reading Vexo frame data.");
    return 0;
  }

  // Everything changed since the picture shown before the seek.
  m->changed_percent = 100;
  if (m->shown_mask) {
    std::memset(m->shown_mask, 1, m->mask_size);
    m->rect_count = -1;
  }
  start_sound_after_seek(m, sound);
  // The clock starts with the next frame's wait (or the resume).
  m->pacing_start = 0;
  m->paused_elapsed = 0;
  m->pacing_frame = m->frames_played - 1;
  return 1;
}

uint32_t seek_movie_ms(MovieHandle* handle, uint32_t ms) {
  if (!handle) {
    set_last_error("No movie to seek in.");
    return 0;
  }
  if (!handle->rate_dividend || !handle->rate_divider) {
    set_last_error("The movie has no frame rate to seek by.");
    return 0;
  }
  const uint64_t index = uint64_t(ms) * handle->rate_dividend / (1000ull * handle->rate_divider);
  const uint32_t frame = index >= 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(index) + 1;
  return seek_movie(handle, frame);
}

}  // namespace vexo
