// Part of the public interface; include <vexo/vexo.h>.
//
// Stepping through a movie's frames against its clock.
#pragma once

#include <cstdint>

namespace vexo {

struct MovieHandle;

// Makes the next frame current (frame 1 after the last) and fetches its
// packet. Does nothing while a decode job is outstanding.
void next_frame(MovieHandle* movie);

// 1 while it is too early for the next frame (wait), 0 when it is due.
uint32_t wait_for_frame(MovieHandle* movie);

// Pauses (1) or resumes (0) the movie and its sound; returns the new state.
uint32_t pause_movie(MovieHandle* movie, uint32_t pause);

}  // namespace vexo
