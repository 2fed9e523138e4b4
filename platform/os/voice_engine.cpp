/*
 * Turns queued PCM buffers into float frames and mixes them into the audio host's output, with one
 * registered audio source per voice. A mastering voice can be made only after initialize, and a
 * source voice only after the mastering voice. Submitted buffers wait in a ring inside the voice,
 * and mix pulls frames from that ring through a rate converter. Control calls and mixing share the
 * voice's state under the audio lock, so the helpers in the unnamed namespace expect it to be held
 * already.
 */
#include "platform/os/voice_engine.h"

#include <cstring>
#include <new>

#include "platform/os/device_records.h"

namespace vexo {
namespace {

// Folds the matrix and the channel volumes into the one table that mix reads, so it must run after
// either of them changes. Rows beyond the host's channels or the matrix's destinations stay zero.
// For a stereo voice, destination 1 from source 0 is entry 1 * 2 + 0 = 2.
void update_gains(SourceVoice* v) {
  const uint32_t host = audio_host_channels_locked();
  std::memset(v->gains, 0, sizeof v->gains);
  for (uint32_t d = 0; d < host && d < v->matrix_destinations; ++d)
    for (uint32_t c = 0; c < v->channels; ++c)
      v->gains[d * v->channels + c] = v->matrix[d * v->channels + c] * v->volumes[c];
}

// The matrix a new voice starts with: its channels on the device's first two.
void default_matrix(SourceVoice* v) {
  const uint32_t host = audio_host_channels_locked();
  std::memset(v->matrix, 0, sizeof v->matrix);
  v->matrix_destinations = host;
  stereo_gains(1.0f, 1.0f, v->channels, host, v->matrix);
}

// The position counts bytes within the head buffer, so it has to restart at 0 whenever the head
// moves on.
void pop_buffer(SourceVoice* v) {
  v->head = (v->head + 1) % VOICE_MAX_QUEUED;
  --v->queued;
  v->position = 0;
}

// A buffer is done (no longer queued) once its last frame is taken.
bool next_frame(SourceVoice* v, float* frame) {
  while (v->queued != 0) {
    const VoiceBuffer& b = v->queue[v->head];
    if (v->position + v->block_align <= b.audio_bytes) {
      decode_frame(b.audio_data + v->position, v->channels, v->bits, frame);
      v->position += v->block_align;
      ++v->samples_played;
      // Popping here rather than on the next call lets the queued count drop as soon as the data
      // is used up. With 4-byte frames and an 8-byte buffer, the second frame moves the position
      // to 8, and 8 + 4 > 8 pops it.
      if (v->position + v->block_align > b.audio_bytes) pop_buffer(v);
      return true;
    }
    pop_buffer(v);
  }
  return false;
}

void mix(AudioSource* source, float* out, uint32_t frames) {
  // The cast relies on source being at the very start of SourceVoice, because the host is given
  // &v->source.
  SourceVoice* v = reinterpret_cast<SourceVoice*>(source);
  // A stopped voice takes no frames, so its queue and position stay where they were and start
  // resumes from there.
  if (!v->running) return;
  mix_stream(&v->converter, out, frames, audio_host_channels_locked(), v->channels, v->gains,
             [v](float* f) { return next_frame(v, f); });
}

}  // namespace

int32_t voice_engine_create(VoiceEngine** engine) {
  *engine = nullptr;
  {
    AudioLockGuard hold;
    if (audio_host_refuses(AUDIO_REQUEST_VOICE_ENGINE)) return VOICE_ERR_GENERIC;
  }
  VoiceEngine* e = new (std::nothrow) VoiceEngine{};
  if (e == nullptr) return VOICE_ERR_GENERIC;
  AudioLockGuard hold;
  audio_host_note(AUDIO_OBJECT_VOICE_ENGINE, e, 1);
  *engine = e;
  return VOICE_OK;
}

// A repeated call returns early, so one engine acquires the host once, and host_acquired tells
// release to give it back. The lock is not held across audio_host_acquire.
int32_t voice_engine_initialize(VoiceEngine* e, uint32_t, uint32_t) {
  {
    AudioLockGuard hold;
    if (audio_host_refuses(AUDIO_REQUEST_VOICE_INITIALIZE)) return VOICE_ERR_NO_DEVICE;
    if (e->initialised) return VOICE_OK;
  }
  if (!audio_host_acquire()) return VOICE_ERR_NO_DEVICE;
  AudioLockGuard hold;
  e->initialised = 1;
  e->host_acquired = 1;
  return VOICE_OK;
}

void voice_engine_release(VoiceEngine* e) {
  uint32_t acquired;
  {
    AudioLockGuard hold;
    // Read before the delete, since the host is released only after the engine is gone and the
    // lock dropped.
    acquired = e->host_acquired;
    audio_host_note(AUDIO_OBJECT_VOICE_ENGINE, e, -1);
  }
  delete e;
  if (acquired) audio_host_release();
}

int32_t voice_engine_get_device_details(VoiceEngine* e, uint32_t index,
                                        VoiceDeviceDetails* details) {
  AudioLockGuard hold;
  if (!e->initialised || index != 0) return VOICE_ERR_INVALID;
  details->output_channels = audio_host_channels_locked();
  details->rate = audio_host_rate_locked();
  return VOICE_OK;
}

int32_t voice_engine_create_mastering_voice(VoiceEngine* e, uint32_t channels, uint32_t, uint32_t,
                                            uint32_t device_index) {
  AudioLockGuard hold;
  if (!e->initialised || device_index != 0) return VOICE_ERR_INVALID;
  uint32_t host = audio_host_channels_locked();
  // There is no channel conversion at this stage: the caller passes 0 or exactly the host's count.
  if (channels != 0 && channels != host) return VOICE_ERR_INVALID;
  e->mastering = 1;
  e->mastering_channels = host;
  return VOICE_OK;
}

int32_t voice_engine_create_source_voice(VoiceEngine* e, SourceVoice** voice, const WaveFormat* f,
                                         uint32_t, float max_ratio) {
  *voice = nullptr;
  // The block alignment must agree with the other fields, as next_frame steps by it: 16-bit stereo
  // needs 2 * 16 / 8 = 4 bytes.
  if (f == nullptr || f->format_tag != WAVE_FORMAT_PCM || f->channels == 0 || f->channels > 2 ||
      (f->bits_per_sample != 8 && f->bits_per_sample != 16) || f->samples_per_second < 1000 ||
      f->samples_per_second > 200000 || f->block_align != f->channels * f->bits_per_sample / 8 ||
      max_ratio < 1.0f / 1024)
    return VOICE_ERR_INVALID;
  {
    AudioLockGuard hold;
    if (!e->mastering) return VOICE_ERR_INVALID;
    if (audio_host_refuses(AUDIO_REQUEST_SOURCE_VOICE)) return VOICE_ERR_GENERIC;
  }
  SourceVoice* v = new (std::nothrow) SourceVoice{};
  if (v == nullptr) return VOICE_ERR_GENERIC;
  v->source.mix = mix;
  v->engine = e;
  v->channels = f->channels;
  v->bits = f->bits_per_sample;
  v->block_align = f->block_align;
  v->volumes[0] = v->volumes[1] = 1.0f;
  AudioLockGuard hold;
  rate_converter_reset(&v->converter);
  rate_converter_set(&v->converter, f->samples_per_second, audio_host_rate_locked());
  // The matrix comes first because update_gains multiplies it out. The voice is added to the host
  // last, when all that mix reads has been set.
  default_matrix(v);
  update_gains(v);
  audio_host_add(&v->source);
  audio_host_note(AUDIO_OBJECT_SOURCE_VOICE, v, 1);
  *voice = v;
  return VOICE_OK;
}

int32_t source_voice_start(SourceVoice* v, uint32_t, uint32_t) {
  AudioLockGuard hold;
  v->running = 1;
  return VOICE_OK;
}

int32_t source_voice_stop(SourceVoice* v, uint32_t, uint32_t) {
  AudioLockGuard hold;
  v->running = 0;
  return VOICE_OK;
}

int32_t source_voice_submit(SourceVoice* v, const VoiceBuffer* b) {
  // Whole frames only, and at least one, so a queued buffer can always deliver a frame.
  if (b == nullptr || b->audio_data == nullptr || b->audio_bytes == 0 ||
      b->audio_bytes % v->block_align != 0)
    return VOICE_ERR_INVALID;
  AudioLockGuard hold;
  if (v->queued == VOICE_MAX_QUEUED) return VOICE_ERR_INVALID;
  // Copies the descriptor but not the audio it points to. The free slot wraps around the ring:
  // with head 62 and 3 queued, it is (62 + 3) % 64 = 1.
  v->queue[(v->head + v->queued) % VOICE_MAX_QUEUED] = *b;
  ++v->queued;
  return VOICE_OK;
}

void source_voice_get_state(SourceVoice* v, VoiceState* state) {
  AudioLockGuard hold;
  state->buffers_queued = v->queued;
  state->samples_played = v->samples_played;
}

int32_t source_voice_set_channel_volumes(SourceVoice* v, uint32_t channels, const float* volumes,
                                         uint32_t) {
  if (channels != v->channels || volumes == nullptr) return VOICE_ERR_INVALID;
  AudioLockGuard hold;
  // Volumes are kept apart from the matrix, so setting one does not lose the other.
  for (uint32_t c = 0; c < channels; ++c) v->volumes[c] = volumes[c];
  update_gains(v);
  return VOICE_OK;
}

int32_t source_voice_set_output_matrix(SourceVoice* v, uint32_t source_channels,
                                       uint32_t destination_channels, const float* levels,
                                       uint32_t) {
  if (source_channels != v->channels || destination_channels == 0 ||
      destination_channels > AUDIO_MAX_CHANNELS || levels == nullptr)
    return VOICE_ERR_INVALID;
  AudioLockGuard hold;
  std::memset(v->matrix, 0, sizeof v->matrix);
  // The checks above limit the copy to AUDIO_MAX_CHANNELS rows of at most two levels. Clearing
  // first removes rows left by a larger matrix.
  std::memcpy(v->matrix, levels, sizeof(float) * source_channels * destination_channels);
  v->matrix_destinations = destination_channels;
  update_gains(v);
  return VOICE_OK;
}

void source_voice_destroy(SourceVoice* v) {
  {
    AudioLockGuard hold;
    // Must come before the delete, under the lock, so that the host no longer holds a pointer to
    // the voice.
    audio_host_remove(&v->source);
    audio_host_note(AUDIO_OBJECT_SOURCE_VOICE, v, -1);
  }
  delete v;
}

}  // namespace vexo
