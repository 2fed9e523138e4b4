#include "sdk/decode/input/io_thread.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/processors.h"
#include "platform/profiler.h"
#include "platform/thread.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/playback/movie.h"

namespace vexo {
namespace {

constexpr uint32_t SEMAPHORE_MAX = 16384;
constexpr uint32_t IO_THREAD_STACK = 32768;

struct Semaphore {
  std::mutex mutex;
  std::condition_variable cv;
  uint32_t count = 0;

  void release() {
    std::lock_guard<std::mutex> g(mutex);
    if (count < SEMAPHORE_MAX) ++count;
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> g(mutex);
    cv.wait(g, [this] { return count != 0; });
    --count;
  }
  void reset() {
    std::lock_guard<std::mutex> g(mutex);
    count = 0;
  }
};

struct IoThreadState {
  std::atomic<uint32_t> running{0};
  uint32_t users = 0;  // under the global IO lock
  std::atomic<uint32_t> stop{0};
  Semaphore semaphore;
  ThreadRecord record;
};

// Never destroyed: a thread kept with OPEN_KEEP_THREADS may still wait on
// it while the process exits.
IoThreadState& g_io = *new IoThreadState;

bool streams_on_thread(const Movie* m) { return !(io_load(m->open_flags) & OPEN_NO_IO_THREAD); }
bool frame_pending(const Movie* m) { return io_load(m->frame_io_pending) != 0; }

// A pending frame read the thread can serve. A movie with a read error or
// being closed is left to the caller's complete_frame_io, so that it never
// keeps the thread spinning.
bool frame_servable(const Movie* m) {
  return frame_pending(m) && streams_on_thread(m) && !io_load(m->io.read_error) &&
         !io_load(m->closing);
}

// Both of the movie's IO locks by attempts (1 ms for the first), so that a
// thread holding the list lock never blocks on a movie.
bool take_movie_locks(Movie* m) {
  VEXO_PROFILE_ZONE("Waiting for both io mutexes");
  if (!try_lock(&m->priority_io_lock, 1, PRIORITY_IO_LOCK_NAME)) return false;
  if (try_lock(&m->instance_io_lock, 0, INSTANCE_IO_LOCK_NAME)) return true;
  unlock(&m->priority_io_lock, PRIORITY_IO_LOCK_NAME);
  return false;
}

// instance_io_lock last: close waits for it (with the list lock) before it
// destroys the movie's locks, so nothing of the movie is touched after it.
void release_movie_locks(Movie* m) {
  unlock(&m->priority_io_lock, PRIORITY_IO_LOCK_NAME);
  unlock(&m->instance_io_lock, INSTANCE_IO_LOCK_NAME);
}

// With both locks held: the movie's pending frame read. Bytes read.
uint32_t serve_frame(Movie* m) {
  if (!frame_pending(m) || io_load(m->io.read_error) || io_load(m->closing)) return 0;
  return read_pending_frame(m);
}

// Called with the list lock held and the movie's IO lock taken; releases
// both. Returns -1 when a frame read turned up (restart the pass), else
// whether bytes were read ahead.
int read_ahead_locked(Movie* m) {
  unlock_list();
  int result = 0;
  if (frame_pending(m)) {
    result = -1;
  } else if (!io_load(m->io.read_error) && !io_load(m->closing) && !m->preloaded_data &&
             !(m->io.control && (m->io.control(&m->io, 0) & 1)) && m->io.background_read) {
    uint32_t n = m->io.background_read(&m->io);
    result = (n != 0 && n != 0xFFFFFFFF) ? 1 : 0;
  }
  unlock(&m->instance_io_lock, INSTANCE_IO_LOCK_NAME);
  return result;
}

// Under the list lock: read ahead for m if its IO lock is free. Releases the
// list lock in every case.
int try_read_ahead(Movie* m) {
  if (m && streams_on_thread(m) && try_lock(&m->instance_io_lock, 0, INSTANCE_IO_LOCK_NAME))
    return read_ahead_locked(m);
  unlock_list();
  return 0;
}

// One pass over the movies. Sets work when bytes moved and pending while a
// frame read could not be served. False when the thread must end.
bool io_pass(bool* work, bool* pending) {
  *work = *pending = false;
  if (g_io.stop.load() || !g_engine.initialised.load()) return false;
  bool frame_read = false;

  // The priority movie's frame first.
  lock_list();
  Movie* p = g_engine.priority_movie;
  if (p && frame_servable(p)) {
    bool locked = take_movie_locks(p);
    unlock_list();
    if (locked) {
      if (serve_frame(p)) *work = frame_read = true;
      release_movie_locks(p);
    } else {
      *pending = true;
    }
  } else {
    unlock_list();
  }

  // Then every other movie waiting for its frame.
  uint32_t waiting = 0;
restart_walk:
  lock_list();
  for (Movie* m = g_engine.movie_list; m; m = m->next_movie) {
    if (!frame_servable(m)) continue;
    ++waiting;
    if (!take_movie_locks(m)) continue;
    unlock_list();
    bool got = serve_frame(m) != 0;
    --waiting;
    bool relisted = try_lock_list(0);
    if (got) {
      *work = frame_read = true;
      if (relisted) g_engine.priority_movie = m;
    }
    release_movie_locks(m);
    if (!relisted) {
      *pending = true;  // a new pass starts at once
      return true;
    }
    unlock_list();
    // The list may have changed while it was not held: walk it again (served
    // movies are no longer pending).
    waiting = 0;
    goto restart_walk;
  }
  unlock_list();
  if (waiting) *pending = true;

  // Read ahead for the priority movie.
  if (!frame_read) {
    lock_list();
    int r = try_read_ahead(g_engine.priority_movie);
    if (r < 0) {
      *pending = true;
      return true;
    }
    if (r > 0) *work = true;
  }

  // Switch to a movie that runs low.
  if (!*pending) {
    lock_list();
    Movie* target = switch_target(g_engine.movie_list, g_engine.priority_movie);
    if (target) {
      g_engine.priority_movie = target;
      int r = try_read_ahead(target);
      if (r < 0) *pending = true;
      if (r > 0) *work = true;
    } else {
      unlock_list();
    }
  }
  return true;
}

uint32_t io_thread_main(void*) {
  for (;;) {
    {
      VEXO_PROFILE_ZONE("No IO to do");
      g_io.semaphore.wait();
    }
    bool work, pending;
    do {
      if (!io_pass(&work, &pending)) return 0;
      if (pending && !work) yield_processor();
    } while (work || pending);
  }
}

}  // namespace

uint32_t movie_fill(const Movie* m) {
  const InputProvider& io = m->io;
  uint32_t target = io_load(io.target_fill);
  if (target == 0 || io_load(io.read_error) || io_load(m->closing) || io_load(io.suspended))
    return 129;
  uint32_t buffered = io_load(io.buffered);
  if (buffered >= target) return 128;
  return static_cast<uint32_t>(static_cast<uint64_t>(buffered) * 128 / target);
}

bool should_switch(uint32_t p, uint32_t c) {
  return (p > 102 && c < 25) || (p > 121 && c < 64) || c < 12;
}

Movie* switch_target(Movie* list, const Movie* priority) {
  uint32_t p = priority ? movie_fill(priority) : 129;
  uint32_t c = 129;
  Movie* lowest = nullptr;
  for (Movie* m = list; m; m = m->next_movie) {
    if (!streams_on_thread(m) || frame_pending(m)) continue;
    uint32_t f = movie_fill(m);
    if (f < c) {
      c = f;
      lowest = m;
    }
  }
  return lowest && should_switch(p, c) ? lowest : nullptr;
}

bool start_io_thread() {
  init_engine_globals();
  lock_global_io();
  bool ok = true;
  if (g_io.running.load()) {
    ++g_io.users;
  } else {
    g_io.stop.store(0);
    g_io.semaphore.reset();
    new (&g_io.record) ThreadRecord();
    if (create_thread(&g_io.record, io_thread_main, IO_THREAD_STACK, nullptr, "Vexo IO")) {
      ++g_io.users;
      g_io.running.store(1);
      const ProcessorInfo& info = processor_info();
      set_thread_processor(&g_io.record, info.processor_order[2 % info.processor_count]);
      raise_thread_priority(&g_io.record);
    } else {
      ok = false;
    }
  }
  unlock_global_io();
  return ok;
}

void release_io_thread(bool keep) {
  lock_global_io();
  if (g_io.users && --g_io.users == 0 && !keep && g_io.running.load()) {
    g_io.stop.store(1);
    for (int i = 0; i < 4; ++i) g_io.semaphore.release();
    wait_thread(&g_io.record, THREAD_WAIT_FOREVER);
    release_thread(&g_io.record);
    g_io.users = 0;
    g_io.running.store(0);
  }
  unlock_global_io();
}

void wake_io_thread() {
  if (g_io.running.load()) g_io.semaphore.release();
}

bool io_thread_running() { return g_io.running.load() != 0; }

uint32_t io_thread_users() {
  init_engine_globals();
  lock_global_io();
  uint32_t n = g_io.users;
  unlock_global_io();
  return n;
}

}  // namespace vexo
