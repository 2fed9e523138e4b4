// The buffer cycle of the wave-out and voice back-ends: equal buffers handed
// out one at a time, held until the pre-roll is reached, then queued to the
// device as they are filled.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

namespace vexo {

struct BufferCycle {
  uint8_t* memory;  // the buffers, buffer_size bytes each
  uint32_t buffer_size;
  int32_t chosen_index;    // handed out by the last get_buffer; -1: none
  int32_t last_index;      // the last buffer committed; -1: none
  uint32_t preroll_count;  // bytes committed since the cycle (re)started
  uint32_t preroll_threshold;
  uint32_t started;  // 1 once the held buffers were queued
};

// Queues buffer index with bytes of audio to the device.
using QueueBuffer = void (*)(SoundOutput* out, int32_t index, uint32_t bytes);

// Back to holding buffers, from buffer 0.
void cycle_restart(BufferCycle* c);

// The buffer chosen by wants_data; 0 when none is.
uint32_t cycle_get_buffer(const BufferCycle* c, void** buffer, uint32_t* size);

enum CycleCommit : uint32_t {
  CYCLE_REFUSED = 0,  // no buffer was handed out
  CYCLE_QUEUED,       // queued at once (playing)
  CYCLE_HELD,         // held for the pre-roll
  CYCLE_STARTED,      // the pre-roll is complete: every held buffer was queued
};

// Commits bytes of the chosen buffer: queues it while playing; otherwise
// holds it (its unused tail silenced, so a short buffer never replays old
// data) and, once the pre-roll is reached, queues every held buffer whole.
CycleCommit cycle_commit(SoundOutput* out, BufferCycle* c, uint32_t bytes, QueueBuffer queue);

}  // namespace vexo
