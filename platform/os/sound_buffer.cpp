/*
 * Plays looping PCM buffers through the audio host, each non-primary buffer being one mixer
 * source. Callers create a device, create buffers on it, write samples through lock and unlock,
 * and start playback; the mixer then pulls frames through mix, which advances the positions.
 * Playback state is shared with the mixing thread and changes under the mixer lock. Each buffer
 * holds a reference on its device, and the device holds a host user, so the host is let go last. A
 * primary buffer only stores a format and never reaches the mixer.
 */
#include "platform/os/sound_buffer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/os/device_records.h"

namespace vexo {
namespace {

// Turns hundredths of a decibel into a linear factor: 0 gives 1.0 and -600 about 0.5. At
// SOUND_VOLUME_MIN or below the result is exact silence.
float db_gain(int32_t hundredths) {
  if (hundredths <= SOUND_VOLUME_MIN) return 0.0f;
  return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

void update_gains(SoundBuffer* b) {
  float g = db_gain(b->volume);
  // Pan only attenuates the far side: a pan of 600 keeps the right at g and lowers the left by 6
  // dB.
  float left = b->pan > 0 ? g * db_gain(-b->pan) : g;
  float right = b->pan < 0 ? g * db_gain(b->pan) : g;
  stereo_gains(left, right, b->format.channels, audio_host_channels_locked(), b->gains);
}

void mix(AudioSource* source, float* out, uint32_t frames) {
  SoundBuffer* b = reinterpret_cast<SoundBuffer*>(source);
  if (!b->playing || b->lost) return;
  const uint32_t align = b->format.block_align;
  // play keeps the start of this take while fetch runs ahead. Both stand still while the buffer is
  // stopped or lost, so playing again resumes in place.
  b->play = b->fetch;
  mix_stream(&b->converter, out, frames, audio_host_channels_locked(), b->format.channels, b->gains,
             [b, align](float* f) {
               decode_frame(b->memory + b->fetch, b->format.channels, b->format.bits_per_sample, f);
               b->fetch += align;
               // Wraps as soon as no whole frame is left: with 8 bytes and 4-byte frames, fetch
               // goes 0, 4, 0. This keeps the next decode inside memory, and the stream never runs
               // dry.
               if (b->fetch + align > b->bytes) b->fetch = 0;
               return true;
             });
}

// decode_frame handles just 8 and 16 bits, and fetch steps by block_align, so the alignment has to
// match channels and bits exactly.
bool valid_format(const WaveFormat* f) {
  return f != nullptr && f->format_tag == WAVE_FORMAT_PCM && f->channels >= 1 && f->channels <= 2 &&
         (f->bits_per_sample == 8 || f->bits_per_sample == 16) && f->samples_per_second >= 100 &&
         f->samples_per_second <= 200000 && f->block_align == f->channels * f->bits_per_sample / 8;
}

}  // namespace

int32_t sound_device_create(SoundDevice** device) {
  *device = nullptr;
  {
    // The guard ends before audio_host_acquire, which may take the mixer lock itself while opening
    // the device.
    AudioLockGuard hold;
    if (audio_host_refuses(AUDIO_REQUEST_SOUND_DEVICE)) return SOUND_ERR_NO_DRIVER;
  }
  if (!audio_host_acquire()) return SOUND_ERR_NO_DRIVER;
  SoundDevice* d = new (std::nothrow) SoundDevice{1, SOUND_LEVEL_NORMAL};
  if (d == nullptr) {
    audio_host_release();
    return SOUND_ERR_NO_MEMORY;
  }
  AudioLockGuard hold;
  audio_host_note(AUDIO_OBJECT_SOUND_DEVICE, d, 1);
  *device = d;
  return SOUND_OK;
}

uint32_t sound_device_add_ref(SoundDevice* d) {
  AudioLockGuard hold;
  return ++d->references;
}

uint32_t sound_device_release(SoundDevice* d) {
  {
    AudioLockGuard hold;
    if (--d->references != 0) return d->references;
    audio_host_note(AUDIO_OBJECT_SOUND_DEVICE, d, -1);
  }
  // Runs after the lock is dropped: the last host release closes the device, which may wait for a
  // callback that needs the mixer lock.
  delete d;
  audio_host_release();
  return 0;
}

int32_t sound_device_set_cooperative_level(SoundDevice* d, uintptr_t, uint32_t level) {
  if (level != SOUND_LEVEL_NORMAL && level != SOUND_LEVEL_PRIORITY) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  d->level = level;
  return SOUND_OK;
}

int32_t sound_device_create_buffer(SoundDevice* d, const SoundBufferDesc* desc, SoundBuffer** out) {
  *out = nullptr;
  if (desc == nullptr || desc->size != SOUND_BUFFER_DESC_SIZE) {
    return SOUND_ERR_INVALID;
  }
  const bool primary = (desc->flags & SOUND_CAPS_PRIMARY) != 0;
  // A primary buffer comes without size or format. Others need whole frames, and the upper limit
  // keeps the doubled size below within 32 bits.
  if (primary ? (desc->buffer_bytes != 0 || desc->format != nullptr)
              : (!valid_format(desc->format) || desc->buffer_bytes < 4 ||
                 desc->buffer_bytes > 0x0FFFFFFF ||
                 desc->buffer_bytes % desc->format->block_align != 0))
    return SOUND_ERR_INVALID;
  {
    AudioLockGuard hold;
    if (!primary && audio_host_refuses(AUDIO_REQUEST_SOUND_BUFFER)) return SOUND_ERR_NO_MEMORY;
  }
  SoundBuffer* b = new (std::nothrow) SoundBuffer{};
  if (b == nullptr) return SOUND_ERR_NO_MEMORY;
  b->references = 1;
  b->primary = primary;
  b->volume = 0;
  b->pan = 0;
  if (!primary) {
    b->format = *desc->format;
    b->bytes = desc->buffer_bytes;
    // One block holds both halves, the played memory and then the shadow, so a single delete[]
    // frees them.
    b->memory = new (std::nothrow) uint8_t[b->bytes * 2];
    if (b->memory == nullptr) {
      delete b;
      return SOUND_ERR_NO_MEMORY;
    }
    b->shadow = b->memory + b->bytes;
    // Silence is 0x80 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    std::memset(b->memory, b->format.bits_per_sample == 8 ? 0x80 : 0, b->bytes * 2);
    b->source.mix = mix;
    b->frequency = b->format.samples_per_second;
  }
  // Takes the mixer lock itself, so it has to come before the guard below.
  sound_device_add_ref(d);
  b->device = d;
  AudioLockGuard hold;
  // Converter, gains and registration share one hold of the lock, so the mixer first meets the
  // buffer fully set up.
  if (!primary) {
    rate_converter_reset(&b->converter);
    rate_converter_set(&b->converter, b->frequency, audio_host_rate_locked());
    update_gains(b);
    audio_host_add(&b->source);
    audio_host_note(AUDIO_OBJECT_SOUND_BUFFER, b, 1);
  }
  *out = b;
  return SOUND_OK;
}

SoundDeviceCreate sound_library_load() {
  AudioLockGuard hold;
  return audio_host_refuses(AUDIO_REQUEST_SOUND_LIBRARY) ? nullptr : sound_device_create;
}

int32_t sound_buffer_set_format(SoundBuffer* b, const WaveFormat* f) {
  if (!b->primary || !valid_format(f)) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  b->format = *f;
  return SOUND_OK;
}

int32_t sound_buffer_play(SoundBuffer* b, uint32_t) {
  AudioLockGuard hold;
  if (b->lost) return SOUND_ERR_BUFFER_LOST;
  b->playing = 1;
  return SOUND_OK;
}

int32_t sound_buffer_stop(SoundBuffer* b) {
  AudioLockGuard hold;
  b->playing = 0;
  return SOUND_OK;
}

int32_t sound_buffer_lock(SoundBuffer* b, uint32_t offset, uint32_t count, void** p1, uint32_t* l1,
                          void** p2, uint32_t* l2, uint32_t) {
  *p1 = nullptr;
  *l1 = 0;
  if (p2 != nullptr) *p2 = nullptr;
  if (l2 != nullptr) *l2 = 0;
  // With offset below bytes, the subtraction that follows cannot wrap.
  if (b->primary || offset >= b->bytes || count == 0 || count > b->bytes) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  if (b->lost) return SOUND_ERR_BUFFER_LOST;
  // A range past the end continues at the start: in 1000 bytes, offset 900 and count 300 give 100
  // bytes, then 200.
  uint32_t first = b->bytes - offset < count ? b->bytes - offset : count;
  uint32_t second = count - first;
  if (second != 0 && (p2 == nullptr || l2 == nullptr)) return SOUND_ERR_INVALID;
  // Fills the shadow with the current samples, so bytes the caller leaves alone come back
  // unchanged on unlock. The mixer lock is not kept between the two calls, and playback goes on
  // meanwhile.
  std::memcpy(b->shadow + offset, b->memory + offset, first);
  *p1 = b->shadow + offset;
  *l1 = first;
  if (second != 0) {
    std::memcpy(b->shadow, b->memory, second);
    *p2 = b->shadow;
    *l2 = second;
  }
  return SOUND_OK;
}

int32_t sound_buffer_unlock(SoundBuffer* b, void* p1, uint32_t l1, void* p2, uint32_t l2) {
  AudioLockGuard hold;
  if (b->lost) return SOUND_ERR_BUFFER_LOST;
  const void* regions[2] = {p1, p2};
  const uint32_t lengths[2] = {l1, l2};
  for (int i = 0; i < 2; ++i) {
    if (regions[i] == nullptr || lengths[i] == 0) continue;
    const uint8_t* p = static_cast<const uint8_t*>(regions[i]);
    // A region has to lie wholly in the shadow; its offset there is its place in memory.
    if (p < b->shadow || p >= b->shadow + b->bytes ||
        lengths[i] > static_cast<uint32_t>(b->shadow + b->bytes - p))
      return SOUND_ERR_INVALID;
    std::memcpy(b->memory + (p - b->shadow), p, lengths[i]);
  }
  return SOUND_OK;
}

int32_t sound_buffer_restore(SoundBuffer* b) {
  AudioLockGuard hold;
  if (audio_host_refuses(AUDIO_REQUEST_SOUND_RESTORE)) return SOUND_ERR_BUFFER_LOST;
  // Only the flag changes: samples, positions and the playing state stay as they were.
  b->lost = 0;
  return SOUND_OK;
}

int32_t sound_buffer_get_current_position(SoundBuffer* b, uint32_t* play, uint32_t* write) {
  AudioLockGuard hold;
  if (b->primary) return SOUND_ERR_INVALID;
  if (play != nullptr) *play = b->play;
  if (write != nullptr) *write = b->fetch;
  return SOUND_OK;
}

int32_t sound_buffer_set_current_position(SoundBuffer* b, uint32_t offset) {
  AudioLockGuard hold;
  if (b->primary || offset >= b->bytes) return SOUND_ERR_INVALID;
  // Rounds down to a frame start, so offset 7 with 4-byte frames becomes 4; mix relies on fetch
  // being aligned.
  offset -= offset % b->format.block_align;
  b->fetch = b->play = offset;
  // Drops the frames kept for interpolation, which belong to the old position.
  rate_converter_reset(&b->converter);
  return SOUND_OK;
}

int32_t sound_buffer_get_status(SoundBuffer* b, uint32_t* status) {
  AudioLockGuard hold;
  *status = (b->playing ? SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING : 0) |
            (b->lost ? SOUND_STATUS_BUFFER_LOST : 0);
  return SOUND_OK;
}

int32_t sound_buffer_set_frequency(SoundBuffer* b, uint32_t hz) {
  if (b->primary) return SOUND_ERR_INVALID;
  // Zero asks for the rate of the buffer's own format.
  if (hz == 0) hz = b->format.samples_per_second;
  if (hz < 100 || hz > 200000) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  b->frequency = hz;
  // Replaces the step alone; the phase is kept, so playback goes on from the same point.
  rate_converter_set(&b->converter, hz, audio_host_rate_locked());
  return SOUND_OK;
}

int32_t sound_buffer_set_pan(SoundBuffer* b, int32_t pan) {
  if (b->primary || pan < SOUND_PAN_LEFT || pan > SOUND_PAN_RIGHT) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  b->pan = pan;
  update_gains(b);
  return SOUND_OK;
}

int32_t sound_buffer_set_volume(SoundBuffer* b, int32_t volume) {
  if (b->primary || volume < SOUND_VOLUME_MIN || volume > 0) return SOUND_ERR_INVALID;
  AudioLockGuard hold;
  b->volume = volume;
  update_gains(b);
  return SOUND_OK;
}

uint32_t sound_buffer_release(SoundBuffer* b) {
  {
    AudioLockGuard hold;
    if (--b->references != 0) return b->references;
    if (!b->primary) {
      // Unlinked under the lock, so the mixer can no longer be reading the buffer when it is freed
      // below.
      audio_host_remove(&b->source);
      audio_host_note(AUDIO_OBJECT_SOUND_BUFFER, b, -1);
    }
  }
  // Saved before b is deleted. The device reference goes last and outside the guard, as its
  // release takes the mixer lock again.
  SoundDevice* d = b->device;
  delete[] b->memory;
  delete b;
  sound_device_release(d);
  return 0;
}

}  // namespace vexo
