// The device models' state as the tests look at it, and the faults a device
// can have that no call of the models brings about.
#pragma once

#include <cstdint>

#include "platform/os/audio_host.h"
#include "platform/os/sound_buffer.h"
#include "platform/os/voice_engine.h"
#include "platform/os/wave_out.h"

namespace vexo::test {

uint32_t wave_out_volume(const WaveOutDevice* device);
uint32_t wave_out_is_paused(const WaveOutDevice* device);

struct SoundBufferInfo {
  uint32_t frequency;
  int32_t pan, volume;
  uint32_t playing, lost;
  uint32_t bytes;
  WaveFormat format;  // the primary buffer's after set_format
};
void sound_buffer_info(SoundBuffer* buffer, SoundBufferInfo* info);
// The bytes of the ring as the device would play them.
void sound_buffer_read(SoundBuffer* buffer, uint32_t offset, void* out, uint32_t count);
uint32_t sound_device_references(SoundDevice* device);
uint32_t sound_device_level(SoundDevice* device);
// The device takes every secondary buffer's memory away: each is lost and
// stopped until restored (the buffers must have been made while a test
// device was installed).
void sound_buffer_lose_all();

struct SourceVoiceInfo {
  uint32_t running;
  uint32_t channels;
  float volumes[2];
  uint32_t matrix_destinations;
  float matrix[AUDIO_MATRIX_LEVELS];
};
void source_voice_info(SourceVoice* voice, SourceVoiceInfo* info);

}  // namespace vexo::test
