// One allocation for a main block and every sub-block pushed on a list.
#pragma once

#include <cstdint>

#include "platform/memory/engine_alloc.h"

namespace vexo {

// Allocates size (rounded up to 32) plus the list's total in one block and
// fills each pushed target, in push order, with its sub-block's address. The
// list is empty afterwards, whether or not the allocation succeeded (targets
// are then left unchanged). Free the returned block with engine_free; the
// sub-blocks go with it.
void* popmal(AllocationList* list, uint32_t size, const char* file, uint32_t line);

#define VEXO_POPMAL(list, size) ::vexo::popmal((list), (size), __FILE__, __LINE__)

}  // namespace vexo
