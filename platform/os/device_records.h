// The records behind the device models' handles, for the models themselves
// and for code that inspects their state. Playback fields are guarded by the
// mixer lock.
#pragma once

#include <cstdint>

#include "platform/os/audio_host.h"
#include "platform/os/pcm_mix.h"
#include "platform/os/sound_buffer.h"
#include "platform/os/voice_engine.h"
#include "platform/os/wave_out.h"

namespace vexo {

struct WaveOutDevice {
  AudioSource source;  // first: the mixer hands back this address
  uint32_t channels, bits, block_align;
  uint32_t paused;
  uint32_t volume;
  WaveHeader* head;
  WaveHeader* tail;
  RateConverter converter;
  float gains[AUDIO_MAX_CHANNELS * 2];
};

struct SoundDevice {
  uint32_t references;
  uint32_t level;
};

struct SoundBuffer {
  AudioSource source;  // first: the mixer hands back this address
  SoundDevice* device;
  uint32_t references;
  uint32_t primary;
  WaveFormat format;
  uint32_t bytes;
  uint8_t* memory;  // what the device plays
  uint8_t* shadow;  // what lock hands out; copied in on unlock
  uint32_t fetch;   // next byte the device takes (the write cursor)
  uint32_t play;    // where the device plays (start of its last take)
  uint32_t playing, lost;
  uint32_t frequency;
  int32_t pan, volume;
  RateConverter converter;
  float gains[AUDIO_MAX_CHANNELS * 2];
};

struct VoiceEngine {
  uint32_t initialised;
  uint32_t host_acquired;
  uint32_t mastering;
  uint32_t mastering_channels;
};

struct SourceVoice {
  AudioSource source;  // first: the mixer hands back this address
  VoiceEngine* engine;
  uint32_t channels, bits, block_align;
  uint32_t running;
  VoiceBuffer queue[VOICE_MAX_QUEUED];
  uint32_t head, queued;
  uint32_t position;  // bytes taken from the head buffer
  uint64_t samples_played;
  float volumes[2];
  uint32_t matrix_destinations;
  float matrix[AUDIO_MATRIX_LEVELS];
  float gains[AUDIO_MATRIX_LEVELS];
  RateConverter converter;
};

}  // namespace vexo
