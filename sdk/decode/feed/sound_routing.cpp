// Installing a sound back-end and routing a track to speakers.
#include <vexo/sound.h>

#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/feed/sound_thread.h"

namespace vexo {

uint32_t set_sound_output(SoundOutputOpener opener) {
  init_engine_globals();
  lock_global_sound();
  uint32_t installed = 0;
  if (!(g_sound.installed_opener && g_sound.installed_opener != opener &&
        g_sound.open_track_count)) {
    g_sound.installed_opener = opener;
    if (TrackOpenFunction f = opener ? opener(0) : nullptr) {
      g_sound.track_open_function = f;
      installed = 1;
    }
  }
  unlock_global_sound();
  return installed;
}

void set_speaker_volumes(MovieHandle* handle, uint32_t track_id, const uint32_t* speakers,
                         uint32_t count) {
  if (!handle) return;
  Movie* m = movie_of(handle);
  SoundOutput* out = nullptr;
  for (uint32_t k = 0; k < m->played_track_count && !out; ++k)
    if (m->track_ids[m->played_tracks[k]] == track_id) out = &m->sound_tracks[k];
  if (!out || !out->apply_speaker_matrix) return;

  // Every speaker a track is routed to plays it at full volume.
  const uint32_t s = out->channels == 2 ? 2 : 1;
  const uint32_t right = s - 1;
  float matrix[16] = {};
  if (speakers) {
    for (uint32_t i = 0; i < count && i < 8; ++i) {
      const uint64_t at = uint64_t(speakers[i]) * s + (i & right);
      if (at < 16) matrix[at] = 1.0f;
    }
  } else {
    // The default layout: left on speakers 0, 4 and 6, right on 1, 5 and 7;
    // the centre (2) and low-frequency (3) speakers only once count reaches
    // them, fed by both channels of a stereo track at half volume each.
    for (uint32_t speaker : {0u, 4u, 6u}) matrix[speaker * s] = 1.0f;
    for (uint32_t speaker : {1u, 5u, 7u}) matrix[speaker * s + right] = 1.0f;
    const float shared = s == 2 ? 0.5f : 1.0f;
    for (uint32_t speaker = 2; speaker < 4 && speaker < count; ++speaker)
      for (uint32_t channel = 0; channel < s; ++channel) matrix[speaker * s + channel] = shared;
  }
  uint32_t n = count > 8 ? count : 8;
  if (m->output_channel_limit && m->output_channel_limit < n) n = m->output_channel_limit;
  out->apply_speaker_matrix(out, matrix, n);
}

}  // namespace vexo
