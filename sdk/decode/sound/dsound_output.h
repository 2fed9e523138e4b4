// Ring back-end: each track streams into its own looping sound buffer of
// 600 ms. The back-end keeps its write position ahead of the device's play
// cursor, grants the engine the free space behind it, notices when the
// device has caught up or stalled, and pads with silence instead of letting
// old data play again. All tracks share one reference-counted device.
#pragma once

#include <cstdint>

#include <vexo/sound.h>

#include "platform/os/sound_buffer.h"
#include "sdk/decode/sound/clock_measure.h"

namespace vexo {

// Process-wide state; changes only under the engine's global sound lock.
struct DsoundGlobals {
  SoundDevice* ds_object;
  uint32_t ds_owned;
  uint32_t dsound_module;  // the library was looked up
  SoundDeviceCreate create_function;
  uint32_t ds_users;
  uint32_t ds_track_count;
  uint32_t primary_pending;
  SoundBuffer* primary_buffer;
  uintptr_t focus_window;
  uint32_t focus_found;
};

DsoundGlobals* dsound_globals();

// Private state inside SoundOutput::private_area.
struct DsoundState {
  SoundBuffer* sound_buffer;
  uint32_t ring_length;
  uint32_t chunk_size;
  uint32_t rate, bits, channels;
  int32_t volume;  // 0..32767
  int32_t pan;     // 0..65536
  uint32_t playing;
  uint32_t paused;
  uint32_t write_pos;
  uint32_t writable;
  uint32_t preroll_bytes;
  uint32_t last_write_cursor, last_play_cursor;
  uint32_t dry_threshold;
  uint32_t last_poll_time;
  uint32_t stall_limit_ms;
  uint32_t play_start_time;
  uint32_t measure_enabled;
  ClockMeasure measure;
  uint32_t lock_length1;
  void* lock_pointer1;
  uint32_t lock_length2;
  void* lock_pointer2;
};

static_assert(sizeof(DsoundState) <= sizeof(SoundOutput::private_area));

inline DsoundState* dsound_state(SoundOutput* out) {
  return reinterpret_cast<DsoundState*>(out->private_area);
}

constexpr uint32_t DSOUND_BUFFER_FLAGS = SOUND_CAPS_CTRL_FREQUENCY | SOUND_CAPS_CTRL_PAN |
                                         SOUND_CAPS_CTRL_VOLUME | SOUND_CAPS_GLOBAL_FOCUS |
                                         SOUND_CAPS_CURRENT_POSITION2;
constexpr uint32_t DSOUND_POLL_MS = 12;
constexpr uint32_t DSOUND_LOST_RETRIES = 10;  // 10 ms apart

uint32_t dsound_open_track(SoundOutput* out, uint32_t rate, uint32_t bits, uint32_t channels,
                           uint32_t open_flags, MovieHandle* movie);

// The device volume (hundredths of a decibel) and pan for our 0..32767
// volume and 0..65536 pan.
int32_t dsound_volume(int32_t volume);
int32_t dsound_pan(int32_t pan);

}  // namespace vexo
