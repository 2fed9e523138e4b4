// Selecting and opening a movie's sound tracks at open, and withdrawing and
// closing them at close. Until tracks are played, a movie opens with none.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;

// Selects the tracks named by ids (in order), opens their outputs and sound
// memory, and starts or joins the sound thread when it feeds them.
void open_sound_tracks(Movie* m, uint32_t count, const uint32_t* ids);

// Wakes the sound thread if it feeds this movie's tracks (end of open).
void wake_sound_for(Movie* m);

// Close: makes sure no mixing pass is inside the movie.
void withdraw_sound_tracks(Movie* m);
// Close: closes every played track's output and frees sound_memory.
void close_sound_tracks(Movie* m);
// Close: the movie stops using the sound thread.
void release_sound_tracks(Movie* m);

// Feeds the outputs on the caller's thread when the sound thread does not.
void feed_sound_on_caller(Movie* m);

}  // namespace vexo
