// Installing a sound back-end and routing a track to speakers.
#include <vexo/sound.h>

#include "sdk/decode/engine_locks.h"
#include "sdk/decode/movie.h"
#include "sdk/decode/sound_thread.h"

namespace vexo {

// Installs the function that opens tracks, and turns a caller's speaker choice into a gain matrix
// for one playing track. A different opener is refused while tracks are open, and the result is 1
// only when the opener returns a function. The matrix goes to the track's own apply_speaker_matrix
// hook.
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
  // k indexes sound_tracks, while played_tracks[k] leads to the file's track identifier.
  for (uint32_t k = 0; k < m->played_track_count && !out; ++k)
    if (m->track_ids[m->played_tracks[k]] == track_id) out = &m->sound_tracks[k];
  if (!out || !out->apply_speaker_matrix) return;

  float vol[8];
  for (uint32_t i = 0; i < 8; ++i) vol[i] = i < count ? 1.0f : 0.0f;
  // A count of zero behaves like one, so the default layout is not silent.
  if (count == 0) vol[0] = 1.0f;
  const uint32_t s = out->channels == 2 ? 2 : 1;
  float matrix[16] = {};
  auto at = [&](uint32_t speaker, uint32_t channel) -> float& { return matrix[speaker * s + channel]; };
  if (speakers) {
    // Stereo entries alternate channels: speakers {0, 1, 4} set matrix[0], matrix[3] and
    // matrix[8].
    for (uint32_t i = 0; i < count && i < 8; ++i)
      if (speakers[i] * s + (i & (s - 1)) < 16) matrix[speakers[i] * s + (i & (s - 1))] = vol[i];
  } else {
    const uint32_t right = s - 1;
    at(0, 0) = vol[0];
    at(1, right) = count >= 2 ? vol[1] : vol[0];
    if (s == 1) {
      at(2, 0) = vol[2];
      at(3, 0) = vol[3];
    } else {
      // Each channel gives half, so the two together reach the full gain.
      at(2, 0) = at(2, 1) = 0.5f * vol[2];
      at(3, 0) = at(3, 1) = 0.5f * vol[3];
    }
    at(4, 0) = count >= 5 ? vol[4] : vol[0];
    at(5, right) = count >= 6 ? vol[5] : count == 5 ? vol[4] : count >= 2 ? vol[1] : vol[0];
    // With five or six volumes, speaker 6 reuses vol[4].
    at(6, 0) = count >= 7 ? vol[6] : (count == 5 || count == 6) ? vol[4] : vol[0];
    at(7, right) = count >= 8   ? vol[7]
                   : count == 7 ? vol[6]
                   : count == 6 ? vol[5]
                   : count == 5 ? vol[4]
                   : count >= 2 ? vol[1]
                                : vol[0];
  }
  uint32_t n = count > 8 ? count : 8;
  // A limit of zero means no cap.
  if (m->output_channel_limit && m->output_channel_limit < n) n = m->output_channel_limit;
  out->apply_speaker_matrix(out, matrix, n);
}

}  // namespace vexo
