// The engine's process-wide state (created once, lazily, under a spin lock),
// its four global locks, the list of open movies the background threads walk,
// and the reported lock operations.
//
// Lock order (left may take right, never the reverse):
//   list lock -> a movie's sound, priority IO or IO lock: only by attempts
//                (try_lock with 0 or 1 ms) or through lock_with_list;
//   priority_io_lock -> instance_io_lock;
//   global IO lock -> instance_io_lock;
//   global sound lock, instance_sound_lock -> nothing else of the engine;
//   global blit lock: taken alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace vexo {

struct Movie;

// Names reported to the profiler.
constexpr const char* LIST_LOCK_NAME = "Vexo list mutex";
constexpr const char* GLOBAL_SOUND_LOCK_NAME = "Vexo global sound mutex";
constexpr const char* GLOBAL_IO_LOCK_NAME = "Vexo global io mutex";        // when registered
constexpr const char* GLOBAL_IO_LOCK_EVENT_NAME = "Vexo global IO mutex";  // in lock events
constexpr const char* GLOBAL_BLIT_LOCK_NAME = "Vexo global blit mutex";
constexpr const char* PRIORITY_IO_LOCK_NAME = "Vexo instance priority io mutex";
constexpr const char* INSTANCE_IO_LOCK_NAME = "Vexo instance io mutex";
constexpr const char* INSTANCE_SOUND_LOCK_NAME = "Vexo instance sound mutex";

// The thread state of the IO, sound and decode threads belongs to the
// modules that run them.
struct EngineGlobals {
  std::atomic<uint32_t> initialised;
  std::atomic<uint32_t> spin;  // serialises init_engine_globals
  Lock list_lock;              // mutex: movie_list, priority_movie
  Lock sound_lock;             // critical section: sound outputs, the sound thread
  Lock io_lock;                // critical section: input providers, the IO thread
  Lock blit_lock;              // critical section: pixel conversion
  Movie* movie_list;           // newest first, through next_movie
  Movie* priority_movie;       // the IO thread serves it first
};

extern EngineGlobals g_engine;

// Idempotent and safe from any number of threads at once. 0 only if a
// global lock could not be created (the engine is then unusable).
uint32_t init_engine_globals();  // 1 when the globals exist

// Waits as long as needed.
void lock(Lock* l, const char* name);
// An immediate attempt, then (wait_ms != 0) a timed one. 1 if taken.
uint32_t try_lock(Lock* l, uint32_t wait_ms, const char* name);
void unlock(Lock* l, const char* name);

// Takes the list lock and l without holding one while waiting for the other.
void lock_with_list(Lock* l, const char* name);

// The global locks with their reported names.
inline void lock_list() { lock(&g_engine.list_lock, LIST_LOCK_NAME); }
inline uint32_t try_lock_list(uint32_t wait_ms) {
  return try_lock(&g_engine.list_lock, wait_ms, LIST_LOCK_NAME);
}
inline void unlock_list() { unlock(&g_engine.list_lock, LIST_LOCK_NAME); }
inline void lock_global_sound() { lock(&g_engine.sound_lock, GLOBAL_SOUND_LOCK_NAME); }
inline void unlock_global_sound() { unlock(&g_engine.sound_lock, GLOBAL_SOUND_LOCK_NAME); }
inline void lock_global_io() { lock(&g_engine.io_lock, GLOBAL_IO_LOCK_EVENT_NAME); }
inline void unlock_global_io() { unlock(&g_engine.io_lock, GLOBAL_IO_LOCK_EVENT_NAME); }
inline void lock_global_blit() { lock(&g_engine.blit_lock, GLOBAL_BLIT_LOCK_NAME); }
inline void unlock_global_blit() { unlock(&g_engine.blit_lock, GLOBAL_BLIT_LOCK_NAME); }

// Inserts the movie at the head of the list unless it is already in it
// (in_movie_list); initialises the globals first.
void add_movie(Movie* m);
// Unlinks the movie if it is in the list.
void remove_movie(Movie* m);

}  // namespace vexo
