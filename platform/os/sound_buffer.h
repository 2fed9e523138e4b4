// A sound device with looping sound buffers: each secondary buffer is a ring
// of PCM that the device plays from its play cursor while the application
// writes elsewhere through lock and unlock. The play cursor is where the
// device is playing; the write cursor is where it has already taken data up
// to, so the bytes between the two must not be changed any more. A buffer
// can be "lost" (the device took its memory away): lock and play then fail
// until it is restored.
#pragma once

#include <cstdint>

#include "platform/os/wave_out.h"

namespace vexo {

constexpr int32_t SOUND_OK = 0;
constexpr int32_t SOUND_ERR_GENERIC = static_cast<int32_t>(0x80004005);
constexpr int32_t SOUND_ERR_INVALID = static_cast<int32_t>(0x80070057);
constexpr int32_t SOUND_ERR_NO_MEMORY = static_cast<int32_t>(0x8007000E);
constexpr int32_t SOUND_ERR_NO_DRIVER = static_cast<int32_t>(0x88780078);
constexpr int32_t SOUND_ERR_BUFFER_LOST = static_cast<int32_t>(0x88780096);

// SoundBufferDesc::flags.
constexpr uint32_t SOUND_CAPS_PRIMARY = 0x1;
constexpr uint32_t SOUND_CAPS_CTRL_FREQUENCY = 0x20;
constexpr uint32_t SOUND_CAPS_CTRL_PAN = 0x40;
constexpr uint32_t SOUND_CAPS_CTRL_VOLUME = 0x80;
constexpr uint32_t SOUND_CAPS_GLOBAL_FOCUS = 0x8000;
constexpr uint32_t SOUND_CAPS_CURRENT_POSITION2 = 0x10000;

constexpr uint32_t SOUND_PLAY_LOOPING = 0x1;
constexpr uint32_t SOUND_STATUS_PLAYING = 0x1;
constexpr uint32_t SOUND_STATUS_BUFFER_LOST = 0x2;
constexpr uint32_t SOUND_STATUS_LOOPING = 0x4;

constexpr uint32_t SOUND_LEVEL_NORMAL = 1;
constexpr uint32_t SOUND_LEVEL_PRIORITY = 2;

constexpr int32_t SOUND_VOLUME_MIN = -10000;  // hundredths of a decibel
constexpr int32_t SOUND_PAN_LEFT = -10000;
constexpr int32_t SOUND_PAN_RIGHT = 10000;

constexpr uint32_t SOUND_BUFFER_DESC_SIZE = 20;

struct SoundBufferDesc {
  uint32_t size;  // SOUND_BUFFER_DESC_SIZE
  uint32_t flags;
  uint32_t buffer_bytes;  // 0 for the primary buffer
  uint32_t reserved;
  const WaveFormat* format;  // null for the primary buffer
};

struct SoundDevice;
struct SoundBuffer;

// The device, reference counted (starts at 1).
int32_t sound_device_create(SoundDevice** device);
uint32_t sound_device_add_ref(SoundDevice* device);
uint32_t sound_device_release(SoundDevice* device);
int32_t sound_device_set_cooperative_level(SoundDevice* device, uintptr_t window, uint32_t level);
int32_t sound_device_create_buffer(SoundDevice* device, const SoundBufferDesc* desc,
                                   SoundBuffer** buffer);

// The run-time lookup of the device's create function: null when the sound
// library is missing.
using SoundDeviceCreate = int32_t (*)(SoundDevice** device);
SoundDeviceCreate sound_library_load();

int32_t sound_buffer_set_format(SoundBuffer* buffer, const WaveFormat* format);  // primary only
int32_t sound_buffer_play(SoundBuffer* buffer, uint32_t flags);
int32_t sound_buffer_stop(SoundBuffer* buffer);
// A region of count bytes from offset, split at the end of the ring.
int32_t sound_buffer_lock(SoundBuffer* buffer, uint32_t offset, uint32_t count, void** pointer1,
                          uint32_t* length1, void** pointer2, uint32_t* length2, uint32_t flags);
int32_t sound_buffer_unlock(SoundBuffer* buffer, void* pointer1, uint32_t length1, void* pointer2,
                            uint32_t length2);
int32_t sound_buffer_restore(SoundBuffer* buffer);
int32_t sound_buffer_get_current_position(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
int32_t sound_buffer_set_current_position(SoundBuffer* buffer, uint32_t offset);
int32_t sound_buffer_get_status(SoundBuffer* buffer, uint32_t* status);
int32_t sound_buffer_set_frequency(SoundBuffer* buffer, uint32_t hz);  // 0: the format's rate
int32_t sound_buffer_set_pan(SoundBuffer* buffer, int32_t pan);
int32_t sound_buffer_set_volume(SoundBuffer* buffer, int32_t volume);
uint32_t sound_buffer_release(SoundBuffer* buffer);

}  // namespace vexo
