#include "sdk/decode/playback/frame_cycle.h"

#include <atomic>
#include <cstring>

#include <vexo/sound.h>

#include "platform/profiler.h"
#include "platform/timer.h"
#include "sdk/decode/feed/audio_feed.h"
#include "sdk/decode/input/container.h"
#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/playback/frame_stats.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/feed/sound_tracks.h"
#include "sdk/decode/video/frame_decode.h"

namespace vexo {

namespace {

struct AudioWalk {
  Movie* movie;
  const uint8_t* packet;
  const uint8_t* packet_end;
};

void decode_audio_sink(void* context, uint32_t slot, const uint8_t* part, uint32_t size) {
  AudioWalk* walk = static_cast<AudioWalk*>(context);
  decode_audio_part(walk->movie, slot, part, size, walk->packet, walk->packet_end);
}

// The two halves of a split frame finish on different threads.
void add_shared(uint32_t* field, uint32_t value) {
  std::atomic_ref<uint32_t>(*field).fetch_add(value, std::memory_order_relaxed);
}

void raise_shared(uint32_t* field, uint32_t value) {
  std::atomic_ref<uint32_t> ref(*field);
  uint32_t old = ref.load(std::memory_order_relaxed);
  while (value > old && !ref.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

// Whether the current frame's video is decoded: always, except for the
// frames before a seek's target that precede the frame it decodes from.
bool seek_decodes_video(const Movie* m) {
  return m->decode_video && m->frame_buffers &&
         (!m->seek_forward || m->current_frame >= m->seek_video_from);
}

}  // namespace

bool video_decode_plan(uint32_t open_flags, uint32_t mode, uint32_t* flags) {
  *flags = open_flags | DECODE_FLAG_ENGINE;
  if (open_flags & OPEN_REVISION_PRE_I) return mode != DECODE_MODE_LUMA;
  // Mode bit 0 clear skips luma, bit 1 clear skips chroma and alpha.
  if (!(mode & DECODE_MODE_LUMA)) *flags |= DECODE_NO_LUMA;
  if (!(mode & DECODE_MODE_OTHER)) {
    *flags &= ~OPEN_ALPHA;
    *flags |= DECODE_FLAG_NO_CHROMA;
  }
  return true;
}

void restart_sound(Movie* m) {
  set_tracks_playing(m, 0);
  start_stopped_sound(m);
}

void start_stopped_sound(Movie* m) {
  // Outputs that ran dry before this restart start afresh: a flag left from
  // then would restart sound again at the next frame and drop its audio.
  if (m->sound_tracks)
    for (uint32_t k = 0; k < m->played_track_count; ++k)
      std::atomic_ref<uint32_t>(m->sound_tracks[k].underrun).store(0, std::memory_order_release);
  m->pacing_start = 0;
  m->paused_elapsed = 0;
  set_tracks_playing(m, 1);
}

Movie* begin_frame(Movie* m, uint32_t now) {
  // On the way to a seek's target a frame may be decoded again.
  if (m->last_decoded_frame == m->current_frame && !m->seek_forward) return nullptr;
  if (m->io.read_error) m->read_error = 1;
  if (m->read_error) return nullptr;
  if (m->seek_forward) {
    // Never shown: no masks, no statistics, no clock.
    m->decode_result_max = 0;
    m->decode_mask = nullptr;
    return m;
  }
  account_idle(m, now);
  if (m->resync_due) {
    m->resync_due = 0;
    if (m->sound_playing) restart_sound(m);
    m->pacing_start = 0;
    m->paused_elapsed = 0;
  }
  if (m->paused) {
    m->pacing_start = 0;
    m->paused_elapsed = 0;
  }
  m->skip_state = SKIP_UNJUDGED;
  io_store(m->io.busy, 1);
  // A skipped copy leaves its changes in the mask for the next shown frame.
  if (m->decode_video && m->frame_buffers && !m->frame_skipped && m->mask_plane_b)
    std::memset(m->mask_plane_b, 0, m->mask_size);
  m->decode_result_max = 0;
  m->decode_mask = m->mask_plane_b;
  return m;
}

uint32_t decode_frame_parts(Movie* m, uint32_t mode) {
  complete_frame_io(m);
  const uint8_t* packet = m->frame_data;
  const uint8_t* packet_end = packet + m->frame_size;

  VEXO_PROFILE_ZONE("Decompress");
  uint32_t t0 = timer_read();
  PacketVideo video;
  {
    VEXO_PROFILE_ZONE("Decompress audio");
    AudioWalk walk = {m, packet, packet_end};
    bool decode_audio = (mode & DECODE_MODE_OTHER) && m->played_track_count != 0 &&
                        (!m->seek_forward || m->current_frame >= m->seek_audio_from);
    video = split_frame_packet(packet, m->frame_size, m->audio_track_count, m->played_tracks,
                               m->played_track_count, decode_audio ? decode_audio_sink : nullptr,
                               &walk);
  }
  uint32_t t1 = timer_read();

  if (seek_decodes_video(m)) {
    uint32_t flags;
    bool run = video_decode_plan(m->open_flags, mode, &flags);
    if (run && video.start && video.start >= packet && video.start <= packet_end) {
      VEXO_PROFILE_ZONE("Decompress video");
      const uint8_t* end = video.end && video.end <= packet_end ? video.end : packet_end;
      uint32_t result = decode_video_frame(*m->frame_buffers, m->bundle_sizes, m->decode_mask,
                                           m->mask_pitch, video.start, end, flags, m->video_flags);
      raise_shared(&m->decode_result_max, result);
    }
  }
  uint32_t t2 = timer_read();
  add_shared(&m->audio_ms, t1 - t0);
  add_shared(&m->video_ms, t2 - t1);
  return 1;
}

void end_frame(Movie* m, uint32_t now) {
  if (m->seek_forward) {
    if (seek_decodes_video(m) && m->frame_buffers->set_count > 1) m->frame_buffers->current ^= 1;
    return;
  }
  if (DecodedPlanes* planes = m->frame_buffers) {
    if (planes->set_count > 1) planes->current ^= 1;
  }
  m->stats_ring_index =
      m->stats_ring_index == 0 ? m->stats_ring_length - 1 : m->stats_ring_index - 1;
  record_frame_stats(m, now);
  m->shown_mask = m->decode_mask;
  if (m->shown_mask) m->rect_count = -1;
  // The sound thread reads it to know whether feeding may begin.
  io_store(m->frames_played, m->frames_played + 1);
  start_clock(m, now);
  m->last_decoded_frame = m->current_frame;
  m->last_frame = m->current_frame;
  m->idle_mark = IDLE_AFTER_DECODE;
  m->changed_percent = m->decode_result_max;
  io_store(m->io.busy, 0);
  feed_sound_on_caller(m);
}

}  // namespace vexo
