// A voice engine: source voices, each with a queue of submitted buffers that
// it plays in order once started, mixed through a per-voice output matrix
// into the mastering voice, which has the device's channel count. The caller
// polls the queued-buffer count; no callbacks.
#pragma once

#include <cstdint>

#include "platform/os/audio_host.h"
#include "platform/os/wave_out.h"

namespace vexo {

constexpr int32_t VOICE_OK = 0;
constexpr int32_t VOICE_ERR_GENERIC = static_cast<int32_t>(0x80004005);
constexpr int32_t VOICE_ERR_INVALID = static_cast<int32_t>(0x88960001);
constexpr int32_t VOICE_ERR_NO_DEVICE = static_cast<int32_t>(0x88960004);

constexpr uint32_t VOICE_FLAG_NO_PITCH = 0x2;
constexpr uint32_t VOICE_MAX_QUEUED = 64;
constexpr uint32_t VOICE_ANY_PROCESSOR = 0xFFFFFFFF;
constexpr uint32_t AUDIO_MATRIX_LEVELS = AUDIO_MAX_CHANNELS * 2;  // destinations x stereo

struct VoiceDeviceDetails {
  uint32_t output_channels;
  uint32_t rate;
};

struct VoiceBuffer {
  uint32_t flags;
  uint32_t audio_bytes;
  const uint8_t* audio_data;  // stays the caller's; read until the buffer is done
  uint32_t play_begin, play_length;
  uint32_t loop_begin, loop_length, loop_count;
  void* context;
};

struct VoiceState {
  uint32_t buffers_queued;  // including the one playing
  uint64_t samples_played;
};

struct VoiceEngine;
struct SourceVoice;

// The engine object; usable after initialize.
int32_t voice_engine_create(VoiceEngine** engine);
int32_t voice_engine_initialize(VoiceEngine* engine, uint32_t flags, uint32_t processor);
void voice_engine_release(VoiceEngine* engine);
int32_t voice_engine_get_device_details(VoiceEngine* engine, uint32_t index,
                                        VoiceDeviceDetails* details);
// channels and rate 0: the device's.
int32_t voice_engine_create_mastering_voice(VoiceEngine* engine, uint32_t channels, uint32_t rate,
                                            uint32_t flags, uint32_t device_index);
int32_t voice_engine_create_source_voice(VoiceEngine* engine, SourceVoice** voice,
                                         const WaveFormat* format, uint32_t flags,
                                         float max_frequency_ratio);

int32_t source_voice_start(SourceVoice* voice, uint32_t flags, uint32_t operation_set);
int32_t source_voice_stop(SourceVoice* voice, uint32_t flags, uint32_t operation_set);
int32_t source_voice_submit(SourceVoice* voice, const VoiceBuffer* buffer);
void source_voice_get_state(SourceVoice* voice, VoiceState* state);
int32_t source_voice_set_channel_volumes(SourceVoice* voice, uint32_t channels,
                                         const float* volumes, uint32_t operation_set);
// levels[destination * source_channels + source]; destinations the device
// lacks are not heard.
int32_t source_voice_set_output_matrix(SourceVoice* voice, uint32_t source_channels,
                                       uint32_t destination_channels, const float* levels,
                                       uint32_t operation_set);
void source_voice_destroy(SourceVoice* voice);

}  // namespace vexo
