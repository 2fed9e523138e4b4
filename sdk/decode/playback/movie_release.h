// Freeing what a movie's handle owns, shared by close and by open's failure
// paths.
#pragma once

namespace vexo {

struct Movie;

// The ring and staging buffer, or preloaded data (a caller's memory image
// stays the caller's).
void release_data_memory(Movie* m);
// The frame-buffer allocation and both mask planes.
void release_frame_memory(Movie* m);
// Zeroes the handle and frees its allocation.
void release_handle(Movie* m);

// All three, in that order.
void release_movie_memory(Movie* m);

}  // namespace vexo
