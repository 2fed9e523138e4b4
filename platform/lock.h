// The engine's lock primitive: a mutex (waits with a time-out) or a critical
// section (spins before sleeping). Both may be taken again by their holder.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace vexo {

// Kinds requested from create_lock.
constexpr uint32_t LOCK_KIND_SECTION = 0;  // critical section
constexpr uint32_t LOCK_KIND_TRYABLE = 1;  // critical section with non-blocking attempts
constexpr uint32_t LOCK_KIND_MUTEX = 2;    // mutex

// Bits of Lock::flags (low bits hold the kind requested).
constexpr uint32_t LOCK_FLAG_MUTEX = 0x20;
constexpr uint32_t LOCK_FLAG_SECTION = 0x40;

constexpr uint32_t LOCK_WAIT_FOREVER = 0xFFFFFFFF;

// Zero-initialised means "not created". flags is published after the
// object is ready and cleared first on destroy (always accessed atomically).
// A plain record, so that records embedding it can be copied before the lock
// is created.
struct Lock {
  uint32_t flags;
  uint32_t spin_count;
  alignas(16) pthread_mutex_t object;
};

// 1 when created. spin_count comes from the processor query.
uint32_t create_lock(Lock* lock, uint32_t kind);
void destroy_lock(Lock* lock);
// 1 if the lock was taken within ms (0: one attempt; LOCK_WAIT_FOREVER waits).
uint32_t timed_lock(Lock* lock, uint32_t ms);
// Waits as long as needed.
void acquire_lock(Lock* lock);
void release_lock(Lock* lock);

inline uint32_t lock_flags(const Lock* lock) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(lock->flags))
      .load(std::memory_order_acquire);
}
inline bool lock_created(const Lock* lock) { return lock_flags(lock) != 0; }
inline bool lock_is_mutex(const Lock* lock) { return (lock_flags(lock) & LOCK_FLAG_MUTEX) != 0; }

}  // namespace vexo
