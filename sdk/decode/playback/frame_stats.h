// What end_frame records about every decoded frame for the statistics.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;

// Writes the running totals into the statistics rings at stats_ring_index
// (already moved to the new slot), tracks the two slowest frame intervals,
// and at the first frame marks the playback start.
void record_frame_stats(Movie* m, uint32_t now);

}  // namespace vexo
