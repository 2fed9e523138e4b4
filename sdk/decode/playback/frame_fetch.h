// Making a frame current and getting its packet into memory.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;

// Makes frame n (from 1; 0 counts as 1) current: completes the previous read,
// points frame_data at the packet and reads it now when the read-ahead ring
// holds it, else leaves it pending for the IO thread.
void fetch_frame(Movie* m, uint32_t n);

// Finishes a pending read of the current frame's packet on this thread (or
// finds that the IO thread did it).
void complete_frame_io(Movie* m);

// The current frame's packet read under priority_io_lock (held by caller):
// read_frame, frame_io_pending = 0, read_position moved. Returns bytes read.
uint32_t read_pending_frame(Movie* m);

}  // namespace vexo
