// Which tracks a movie plays, for callers that route them to speakers.
#include <vexo/sound.h>

#include "sdk/decode/movie.h"

namespace vexo {

uint32_t get_played_tracks(MovieHandle* handle, uint32_t* track_ids, uint32_t* channels,
                           uint32_t capacity) {
  if (!handle) return 0;
  Movie* m = movie_of(handle);
  for (uint32_t k = 0; k < m->played_track_count && k < capacity; ++k) {
    const uint32_t t = m->played_tracks[k];
    if (track_ids) track_ids[k] = m->track_ids[t];
    if (channels) channels[k] = (m->track_flags[t] & AUDIO_FLAG_STEREO) ? 2 : 1;
  }
  return m->played_track_count;
}

}  // namespace vexo
