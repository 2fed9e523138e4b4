// The engine's side of the input-provider record: the hooks open installs
// (lock operations on the movie's instance_io_lock, the simulated device
// speed, the clock, atomic counters), and null-safe calls for providers,
// which may run before open has installed the hooks.
#pragma once

#include <atomic>
#include <cstdint>

#include <vexo/movie.h>

#include "platform/timer.h"

namespace vexo {

struct Movie;

// Fills owner and the engine hooks of m->io.
void install_io_hooks(Movie* m);

// The simulated device speed after a read of bytes that began at start_time:
// sleeps (in 1 ms steps through sleep_1ms) while the balance in *debt (ms) is
// positive; a negative balance stays as credit. Returns the last clock value.
uint32_t throttle_wait(int32_t* debt, uint32_t bytes, uint32_t start_time, uint32_t rate,
                       uint32_t (*clock)(), void (*sleep_1ms)());

// Shared counters (buffered, free, ring_read_offset, ...) read by another thread.
inline uint32_t io_load(const uint32_t& field) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_acquire);
}
inline void io_store(uint32_t& field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}
inline void io_add(InputProvider* io, uint32_t* field, int32_t delta) {
  if (io->atomic_add)
    io->atomic_add(field, delta);
  else
    *field += static_cast<uint32_t>(delta);
}

inline void io_lock(InputProvider* io) {
  if (io->lock) io->lock(io);
}
inline uint32_t io_try_lock(InputProvider* io) { return io->try_lock ? io->try_lock(io) : 1; }
inline void io_unlock(InputProvider* io) {
  if (io->unlock) io->unlock(io);
}
inline void io_wait_unlocked(InputProvider* io) {
  if (io->wait_unlocked) io->wait_unlocked(io);
}
inline uint32_t io_timer(InputProvider* io) { return io->timer ? io->timer() : timer_read(); }
inline uint32_t io_throttle(InputProvider* io, uint32_t bytes, uint32_t start_time) {
  return io->throttle ? io->throttle(io, bytes, start_time) : io_timer(io);
}
inline void io_data_read(InputProvider* io, void* destination, uint32_t bytes) {
  if (io->data_read) io->data_read(destination, bytes);
}

}  // namespace vexo
