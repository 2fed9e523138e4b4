// The process-wide IO thread ("Vexo IO"): reads the frame a movie waits for
// first, then keeps the read-ahead ring of the emptiest streaming movie
// topped up, switching movies with hysteresis.
#pragma once

#include <cstdint>

namespace vexo {

struct Movie;

// Joins the running thread or starts it; false when it cannot run (the movie
// then reads on the caller's thread). Takes the global IO lock.
bool start_io_thread();
// One movie stops using the thread; the last user stops it unless keep.
// Takes the global IO lock.
void release_io_thread(bool keep);
// Lets the thread make a pass (does nothing when it is not running).
void wake_io_thread();

bool io_thread_running();
uint32_t io_thread_users();

// A movie's ring fill on the 0..128 scale; 129 when it needs nothing.
uint32_t movie_fill(const Movie* m);
// Whether to leave the priority movie (fill p) for another (fill c).
bool should_switch(uint32_t p, uint32_t c);
// The streaming movie without a pending frame read that the thread would
// switch to, or null to stay. Caller holds the list lock.
Movie* switch_target(Movie* list, const Movie* priority);

}  // namespace vexo
