// popmal with accounting: the movie's memory_allocated grows by what was
// obtained.
#pragma once

#include <cstdint>

#include "platform/memory/popmal.h"

namespace vexo {

// Movie is any record with a uint32_t memory_allocated field (the engine's
// movie record).
template <class Movie>
inline void* handle_alloc(Movie* movie, AllocationList* list, uint32_t size, const char* file,
                          uint32_t line) {
  uint32_t total = list ? list->total : 0;
  void* block = popmal(list, size, file, line);
  if (block) movie->memory_allocated += size + total;
  return block;
}

#define VEXO_HANDLE_ALLOC(movie, list, size) \
  ::vexo::handle_alloc((movie), (list), (size), __FILE__, __LINE__)

}  // namespace vexo
