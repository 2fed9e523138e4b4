#include "platform/memory/popmal.h"

#include <cstring>

namespace vexo {

void* popmal(AllocationList* list, uint32_t size, const char* file, uint32_t line) {
  uint64_t rounded = (static_cast<uint64_t>(size) + 31) & ~31ull;
  if (!list)
    return rounded > 0xFFFFFFFFu ? nullptr
                                 : engine_alloc(static_cast<uint32_t>(rounded), file, line);
  uint64_t whole = rounded + list->total;
  // A total that does not fit the allocator's size is a failure, never a
  // smaller block.
  uint8_t* block =
      whole >= 0xFFFFFFFFu || list->total == 0xFFFFFFFFu
          ? nullptr
          : static_cast<uint8_t*>(engine_alloc(static_cast<uint32_t>(whole), file, line));
  list->total = 0;
  if (block) {
    uint64_t at = rounded;
    for (uint32_t i = 0; i < list->count; ++i) {
      void* sub = block + at;
      std::memcpy(list->targets[i], &sub, sizeof sub);
      at += list->sizes[i];
    }
  }
  list->count = 0;
  return block;
}

}  // namespace vexo
