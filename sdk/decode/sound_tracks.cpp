// No track is played yet: every movie opens without sound.
#include "sdk/decode/sound_tracks.h"

#include "sdk/decode/movie.h"

namespace vexo {

void open_sound_tracks(Movie* m, uint32_t, const uint32_t*) { m->played_track_count = 0; }
void wake_sound_for(Movie*) {}
void withdraw_sound_tracks(Movie*) {}
void close_sound_tracks(Movie*) {}
void release_sound_tracks(Movie*) {}
void feed_sound_on_caller(Movie*) {}

}  // namespace vexo
