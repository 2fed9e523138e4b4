/*
 * Gives out 32-byte-aligned heap blocks that carry their own way back to the malloc base, and
 * reserves room for the sub-blocks popmal places behind a main block. engine_free depends on the
 * byte engine_alloc writes just below the pointer, so it takes only pointers from there.
 */
#include "platform/memory/engine_alloc.h"

#include <cassert>
#include <cstdlib>

#include "platform/profiler.h"

namespace vexo {

void* engine_alloc(uint32_t size, const char* file, uint32_t line) {
  if (size == 0 || size == 0xFFFFFFFFu) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + ALLOC_OVERHEAD));
  if (!base) return nullptr;
  // 33..64 bytes past the heap block: room for the distance and origin bytes.
  uint32_t distance =
      ALLOC_OVERHEAD - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base) % ALLOC_ALIGN);
  // A base 16 past a multiple of 32 gives distance 48, leaving 16 spare bytes after size.
  uint8_t* p = base + distance;
  p[-1] = static_cast<uint8_t>(distance);
  p[-2] = ALLOC_ORIGIN_HEAP;
  profile_alloc(p, size, file, line);
  return p;
}

void engine_free(void* pointer) {
  if (!pointer) return;
  // Must precede free, after which another thread may get the same address.
  profile_release(pointer);
  uint8_t* p = static_cast<uint8_t*>(pointer);
  std::free(p - p[-1]);
}

void list_push(AllocationList* list, uint32_t size, void* target) {
  assert(list->count < ALLOCATION_LIST_CAPACITY);
  if (list->count >= ALLOCATION_LIST_CAPACITY) {
    list->total = 0xFFFFFFFFu;  // the popmal that follows fails
    return;
  }
  uint64_t rounded = (static_cast<uint64_t>(size) + 31) & ~31ull;
  // Stagger: shift each sub-block by a different multiple of 32 modulo 1024.
  uint32_t stagger = ((list->total / 32) - static_cast<uint32_t>(rounded / 32) + 1) % 32 * 32;
  // On an empty list, 100 bytes round to 128 and gain 928, so the next sub-block starts at 1056.
  uint64_t padded = rounded + stagger;
  uint64_t total = static_cast<uint64_t>(list->total) + padded;
  list->targets[list->count] = target;
  list->sizes[list->count] = padded > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(padded);
  list->count++;
  list->total = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

}  // namespace vexo
