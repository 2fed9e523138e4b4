// close_movie: withdraws the movie from the background threads before
// anything is freed, then releases everything in a fixed order.
#include <cstring>

#include <vexo/playback.h>

#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/playback/async_decode.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/playback/movie_release.h"
#include "sdk/decode/feed/sound_tracks.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {

void release_data_memory(Movie* m) {
  engine_free(m->io_ring);
  m->io_ring = nullptr;
  m->staging_buffer = nullptr;
  if (m->preloaded_data && !(m->open_flags & OPEN_FROM_MEMORY))
    engine_free(const_cast<uint8_t*>(m->preloaded_data));
  m->preloaded_data = nullptr;
}

void release_frame_memory(Movie* m) {
  engine_free(m->frame_buffer_block);
  m->frame_buffer_block = nullptr;
  m->frame_buffers = nullptr;
  if (m->mask_plane_b != m->mask_plane_a) engine_free(m->mask_plane_b);
  engine_free(m->mask_plane_a);
  m->mask_plane_a = m->mask_plane_b = nullptr;
}

void release_handle(Movie* m) {
  m->~Movie();
  std::memset(static_cast<void*>(m), 0, sizeof(Movie));
  engine_free(m);
}

void release_movie_memory(Movie* m) {
  release_data_memory(m);
  release_frame_memory(m);
  release_handle(m);
}

namespace {

// Out of the background threads' sight: off the movie list, and no longer
// the IO thread's priority movie (waiting for a read-ahead in progress).
void withdraw_from_io_thread(Movie* m, bool io_thread) {
  io_store(m->closing, 1);
  if (m->in_movie_list) remove_movie(m);
  if (io_thread) {
    lock_with_list(&m->instance_io_lock, INSTANCE_IO_LOCK_NAME);
    if (g_engine.priority_movie == m) g_engine.priority_movie = nullptr;
    unlock(&m->instance_io_lock, INSTANCE_IO_LOCK_NAME);
    unlock_list();
  } else if (g_engine.initialised.load()) {
    lock_list();
    if (g_engine.priority_movie == m) g_engine.priority_movie = nullptr;
    unlock_list();
  }
}

}  // namespace

void close_movie(MovieHandle* handle) {
  if (!handle) return;
  Movie* m = movie_of(handle);

  // Sound stopped; no decode job left on a decode thread.
  pause_movie(m, 1);
  if (decode_job_outstanding(m)) wait_async_decode(m);

  const bool io_thread = !m->preloaded_data && !(io_load(m->open_flags) & OPEN_NO_IO_THREAD);
  withdraw_from_io_thread(m, io_thread);

  // Sound outputs and their memory.
  withdraw_sound_tracks(m);
  close_sound_tracks(m);

  // The input (a caller's descriptor stays open) and the data memory.
  const bool preloaded = m->preloaded_data != nullptr;
  if (!preloaded && m->io.close) {
    lock_global_io();
    m->io.close(&m->io);
    unlock_global_io();
  }
  release_data_memory(m);

  // Per-movie locks.
  if (io_thread) destroy_lock(&m->instance_io_lock);
  destroy_lock(&m->priority_io_lock);
  if (lock_created(&m->instance_sound_lock)) destroy_lock(&m->instance_sound_lock);

  // Planes and masks.
  release_frame_memory(m);

  // The movie stops using the threads; the last user stops them.
  release_sound_tracks(m);
  if (io_thread) release_io_thread((m->open_flags & OPEN_KEEP_THREADS) != 0);

  release_handle(m);
}

}  // namespace vexo
