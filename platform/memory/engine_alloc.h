// All engine memory: 32-byte-aligned blocks released by pointer alone, and
// the list of sub-blocks that popmal hands out from one allocation.
#pragma once

#include <cstdint>

namespace vexo {

// Block origins, kept in the byte two below the returned pointer.
constexpr uint8_t ALLOC_ORIGIN_HEAP = 0;

constexpr uint32_t ALLOC_ALIGN = 32;
constexpr uint32_t ALLOC_OVERHEAD = 64;  // bytes asked beyond the size
constexpr uint32_t ALLOCATION_LIST_CAPACITY = 32;

// Null for size 0 or 0xFFFFFFFF, or when memory runs out.
void* engine_alloc(uint32_t size, const char* file, uint32_t line);
// Null is ignored.
void engine_free(void* pointer);

#define VEXO_ALLOC(size) ::vexo::engine_alloc((size), __FILE__, __LINE__)

// Sub-blocks to obtain together with a main block. Zero-initialise before use.
struct AllocationList {
  void* targets[ALLOCATION_LIST_CAPACITY];   // addresses of the callers' pointer variables
  uint32_t sizes[ALLOCATION_LIST_CAPACITY];  // padded sizes
  uint32_t total;                            // sum of padded sizes (0xFFFFFFFF: too large)
  uint32_t count;
};

// Adds a sub-block of size bytes; popmal stores its address into the pointer
// variable at target (any T*). Pads so that consecutive sub-blocks start at
// different offsets modulo 1024.
void list_push(AllocationList* list, uint32_t size, void* target);

}  // namespace vexo
