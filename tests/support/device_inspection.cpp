/*
 * Copies fields out of the audio models while holding the mixer lock, so a test reads values that
 * no mix is changing, and marks the sound buffers in the ledger as lost on request.
 */
#include "tests/support/device_inspection.h"

#include <cstring>

#include "platform/os/device_records.h"
#include "tests/support/fake_audio.h"

namespace vexo::test {

uint32_t wave_out_volume(const WaveOutDevice* d) {
  AudioLockGuard hold;
  return d->volume;
}

uint32_t wave_out_is_paused(const WaveOutDevice* d) {
  AudioLockGuard hold;
  return d->paused;
}

void sound_buffer_info(SoundBuffer* b, SoundBufferInfo* info) {
  AudioLockGuard hold;
  info->frequency = b->frequency;
  info->pan = b->pan;
  info->volume = b->volume;
  info->playing = b->playing;
  info->lost = b->lost;
  info->bytes = b->bytes;
  info->format = b->format;
}

void sound_buffer_read(SoundBuffer* b, uint32_t offset, void* out, uint32_t count) {
  AudioLockGuard hold;
  uint8_t* o = static_cast<uint8_t*>(out);
  // The index wraps at the buffer's size, which must not be 0: with 8 bytes, offset 6 and count 4
  // this reads 6, 7, 0, 1.
  for (uint32_t i = 0; i < count; ++i) o[i] = b->memory[(offset + i) % b->bytes];
}

uint32_t sound_device_references(SoundDevice* d) {
  AudioLockGuard hold;
  return d->references;
}

uint32_t sound_device_level(SoundDevice* d) {
  AudioLockGuard hold;
  return d->level;
}

void sound_buffer_lose_all() {
  // No guard is needed here because for_each_audio_object holds the lock through the visits. The
  // lambda captures nothing, as it must convert to a plain function pointer.
  for_each_audio_object(AUDIO_OBJECT_SOUND_BUFFER, [](void* object) {
    SoundBuffer* b = static_cast<SoundBuffer*>(object);
    b->lost = 1;
    b->playing = 0;
  });
}

void source_voice_info(SourceVoice* v, SourceVoiceInfo* info) {
  AudioLockGuard hold;
  info->running = v->running;
  info->channels = v->channels;
  info->volumes[0] = v->volumes[0];
  info->volumes[1] = v->volumes[1];
  info->matrix_destinations = v->matrix_destinations;
  std::memcpy(info->matrix, v->matrix, sizeof info->matrix);
}

}  // namespace vexo::test
