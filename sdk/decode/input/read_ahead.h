// Sizes of the read-ahead ring, and the loop touch a seek re-arms (the file
// reader's ring operations are declared in file_reader.h).
#pragma once

#include <cstdint>

#include <vexo/movie.h>

namespace vexo {

constexpr uint32_t RING_CHUNK = 131072;  // device reads fill one 128 KB chunk
constexpr uint32_t RING_ALIGN = 4096;
constexpr uint32_t RING_MIN_ALLOCATION = 2 * RING_CHUNK + RING_ALIGN;
constexpr uint32_t STAGING_EXTRA = 1280;  // staging buffer beyond the largest frame

// A jump away from the end of the movie undoes the touch of its start made
// in anticipation of a loop: the loop is still ahead, so PLAY_LOOPING is set
// again and the next pass touches the start anew.
void rearm_loop_touch(InputProvider* io);

}  // namespace vexo
