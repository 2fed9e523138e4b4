/*
 * Takes one buffer at a time from handed out to committed: cycle_get_buffer exposes the one in
 * chosen_index, and cycle_commit holds it or passes it to the queue callback. A commit clears the
 * choice, so another needs a new choice first. cycle_restart goes back to holding.
 */
#include "sdk/decode/sound/buffer_cycle.h"

#include <cstring>

#include "sdk/decode/sound/clock_measure.h"

namespace vexo {

void cycle_restart(BufferCycle* c) {
  c->started = 0;
  c->preroll_count = 0;
  c->chosen_index = c->last_index = -1;
}

uint32_t cycle_get_buffer(const BufferCycle* c, void** buffer, uint32_t* size) {
  if (c->chosen_index == -1) return 0;
  *buffer = c->memory + static_cast<uint32_t>(c->chosen_index) * c->buffer_size;
  *size = c->buffer_size;
  return 1;
}

CycleCommit cycle_commit(SoundOutput* out, BufferCycle* c, uint32_t bytes, QueueBuffer queue) {
  if (c->chosen_index == -1) return CYCLE_REFUSED;
  if (bytes > c->buffer_size) bytes = c->buffer_size;
  c->preroll_count += bytes;
  c->last_index = c->chosen_index;
  c->chosen_index = -1;
  if (c->started) {
    queue(out, c->last_index, bytes);
    return CYCLE_QUEUED;
  }
  uint8_t* held = c->memory + static_cast<uint32_t>(c->last_index) * c->buffer_size;
  std::memset(held + bytes, silence_byte(out->bits), c->buffer_size - bytes);
  if (c->preroll_count < c->preroll_threshold) return CYCLE_HELD;
  // Goes by index from 0, so the buffers chosen after a restart must run 0, 1, 2 without gaps.
  for (int32_t i = 0; i <= c->last_index; ++i) queue(out, i, c->buffer_size);
  c->started = 1;
  return CYCLE_STARTED;
}

}  // namespace vexo
