// Part of the public interface; include <vexo/vexo.h>.
//
// Stepping through a movie's frames against its clock.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

struct MovieHandle;

// Makes the next frame current (frame 1 after the last) and fetches its
// packet. Does nothing while a decode job is outstanding.
void next_frame(MovieHandle* movie);

// 1 while it is too early for the next frame (wait), 0 when it is due.
uint32_t wait_for_frame(MovieHandle* movie);

// Pauses (1) or resumes (0) the movie and its sound; returns the new state.
uint32_t pause_movie(MovieHandle* movie, uint32_t pause);

// Decode threads. Starts decode thread n (0..7); 1 on success, else 0 with
// the reason in get_last_error() ("Out of range thread number.", ...).
uint32_t start_async_thread(uint32_t n);

// Posts the decoding of the current frame to decode thread 0; with
// second_thread != 0 the frame is split: luma on thread 0, the rest on
// second_thread. 1 if a job was posted.
uint32_t start_async_decode(MovieHandle* movie, uint32_t second_thread);

// Waits until the posted jobs are done and finishes the frame. Always 1.
uint32_t wait_async_decode(MovieHandle* movie);

// Seeking. Makes frame (from 1; 0 counts as 1) current and decoded, as if
// playback had just reached it: decoding starts at the nearest keyframe at or
// before it (or goes on from the frame decoded now, when that lies between)
// and shows nothing on the way; the next copy_to_buffer gives the frame, all
// of it changed. The clock restarts at the frame, and the sound restarts in
// step with it: its lead-in holds the track's decoded audio just before the
// frame's own instead of silence (none at frame 1, as at open). A paused
// movie stays paused. Returns 1, or 0 with the reason in get_last_error():
// a frame beyond the last, a decode job outstanding, a read error.
uint32_t seek_movie(MovieHandle* movie, uint32_t frame);

// seek_movie to the frame shown ms milliseconds after the movie's start, at
// its effective frame rate.
uint32_t seek_movie_ms(MovieHandle* movie, uint32_t ms);

// The nearest frame at or before frame (0 counts as 1) whose index entry
// has the keyframe bit; 1 when none has. 0 for a null movie or a frame
// beyond the last.
uint32_t get_keyframe_before(const MovieHandle* movie, uint32_t frame);

// Changed areas of the frame being shown: fills movie->rects and returns how
// many there are (at most 8). copy_flags are those passed to copy_to_buffer.
uint32_t get_rects(MovieHandle* movie, uint32_t copy_flags);

}  // namespace VEXO_API_NS
