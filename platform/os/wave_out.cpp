/*
 * Plays a linked list of caller-owned headers through the audio host. Writing appends a header at
 * the tail, while mix takes frames from the head, converts their rate and applies the volume
 * gains. A header passes from prepared to queued to done and can then be written again. The audio
 * lock guards the list, and the atomic flags let the caller poll for completion without that lock.
 */
#include "platform/os/wave_out.h"

#include <new>

#include "platform/os/device_records.h"

namespace vexo {
namespace {

// Maps each 16-bit half of the volume to 0..1: 0xFFFF gives 1.0 and 0x8000 gives about 0.5. Needs
// the audio lock, and must run again whenever the volume changes.
void update_gains(WaveOutDevice* d) {
  float left = (d->volume & 0xFFFF) * (1.0f / 65535);
  float right = (d->volume >> 16) * (1.0f / 65535);
  stereo_gains(left, right, d->channels, audio_host_channels_locked(), d->gains);
}

// Takes the next frame of the queue; a buffer whose data is all taken is done.
bool next_frame(WaveOutDevice* d, float* frame) {
  while (d->head != nullptr) {
    WaveHeader* h = d->head;
    if (h->played + d->block_align <= h->buffer_length) {
      decode_frame(h->data + h->played, d->channels, d->bits, frame);
      h->played += d->block_align;
      // Finishes the header with its last whole frame, dropping any leftover bytes: a 10-byte
      // buffer of 4-byte frames ends after 8 bytes.
      if (h->played + d->block_align > h->buffer_length) {
        d->head = h->next;
        if (d->head == nullptr) d->tail = nullptr;
        h->next = nullptr;
        // This store must be the last access to the header, since a caller that sees DONE may
        // reuse or free it. Release order makes the earlier writes visible to a caller that loads
        // the flags with acquire. PREPARED survives: 0x12 becomes 0x03.
        h->flags.store(
            (h->flags.load(std::memory_order_relaxed) & ~WAVE_HDR_INQUEUE) | WAVE_HDR_DONE,
            std::memory_order_release);
      }
      return true;
    }
    // Such a header yields no sound but is still marked done, and the loop goes straight on to the
    // next one.
    d->head = h->next;  // shorter than one frame
    if (d->head == nullptr) d->tail = nullptr;
    h->next = nullptr;
    h->flags.store((h->flags.load(std::memory_order_relaxed) & ~WAVE_HDR_INQUEUE) | WAVE_HDR_DONE,
                   std::memory_order_release);
  }
  return false;
}

void mix(AudioSource* source, float* out, uint32_t frames) {
  WaveOutDevice* d = reinterpret_cast<WaveOutDevice*>(source);
  // Returning before any frame is taken keeps the queue and the position intact for restart.
  if (d->paused) return;
  const uint32_t host_channels = audio_host_channels_locked();
  mix_stream(&d->converter, out, frames, host_channels, d->channels, d->gains,
             [d](float* f) { return next_frame(d, f); });
}

}  // namespace

uint32_t wave_out_open(WaveOutDevice** device, uint32_t device_id, const WaveFormat* f) {
  *device = nullptr;
  if (device_id != WAVE_MAPPER) return WAVE_ERR_NO_DEVICE;
  if (f == nullptr || f->format_tag != WAVE_FORMAT_PCM || f->channels == 0 || f->channels > 2 ||
      (f->bits_per_sample != 8 && f->bits_per_sample != 16) || f->samples_per_second == 0 ||
      f->block_align != f->channels * f->bits_per_sample / 8)
    return WAVE_ERR_BAD_FORMAT;
  {
    AudioLockGuard hold;
    if (audio_host_refuses(AUDIO_REQUEST_WAVE_OPEN)) return WAVE_ERR_NO_DEVICE;
  }
  // From here on every failure has to release the host again. The lock is not held during the
  // acquire.
  if (!audio_host_acquire()) return WAVE_ERR_NO_DEVICE;
  WaveOutDevice* d = new (std::nothrow) WaveOutDevice{};
  if (d == nullptr) {
    audio_host_release();
    return WAVE_ERR_NO_DEVICE;
  }
  d->source.mix = mix;
  d->channels = f->channels;
  d->bits = f->bits_per_sample;
  d->block_align = f->block_align;
  d->volume = WAVE_VOLUME_UNITY;
  // The device is set up completely before audio_host_add makes it reachable for mixing.
  AudioLockGuard hold;
  rate_converter_reset(&d->converter);
  rate_converter_set(&d->converter, f->samples_per_second, audio_host_rate_locked());
  update_gains(d);
  audio_host_add(&d->source);
  audio_host_note(AUDIO_OBJECT_WAVE_OUT, d, 1);
  *device = d;
  return WAVE_OK;
}

uint32_t wave_out_close(WaveOutDevice* d) {
  if (d == nullptr) return WAVE_ERR_INVALID;
  {
    AudioLockGuard hold;
    // A refused close leaves the device open and unchanged. Calling wave_out_reset first empties
    // the queue.
    if (d->head != nullptr) return WAVE_ERR_STILL_PLAYING;
    audio_host_remove(&d->source);
    audio_host_note(AUDIO_OBJECT_WAVE_OUT, d, -1);
  }
  delete d;
  audio_host_release();
  return WAVE_OK;
}

uint32_t wave_out_prepare_header(WaveOutDevice* d, WaveHeader* h) {
  if (d == nullptr || h == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  h->flags.fetch_or(WAVE_HDR_PREPARED);
  return WAVE_OK;
}

uint32_t wave_out_unprepare_header(WaveOutDevice* d, WaveHeader* h) {
  if (d == nullptr || h == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  // A queued header is still linked into the device's list, so it has to stay prepared until it is
  // done.
  if (h->flags.load() & WAVE_HDR_INQUEUE) return WAVE_ERR_STILL_PLAYING;
  h->flags.fetch_and(~WAVE_HDR_PREPARED);
  return WAVE_OK;
}

uint32_t wave_out_write(WaveOutDevice* d, WaveHeader* h) {
  if (d == nullptr || h == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  uint32_t flags = h->flags.load();
  if (!(flags & WAVE_HDR_PREPARED)) return WAVE_ERR_UNPREPARED;
  // Queuing a header twice would break the list, because clearing next below would cut off those
  // behind it.
  if (flags & WAVE_HDR_INQUEUE) return WAVE_ERR_STILL_PLAYING;
  h->flags.store((flags & ~WAVE_HDR_DONE) | WAVE_HDR_INQUEUE);
  // Starting from 0 again lets a finished header be replayed without preparing it anew.
  h->played = 0;
  h->next = nullptr;
  if (d->tail != nullptr) {
    d->tail->next = h;
  } else {
    d->head = h;
  }
  d->tail = h;
  return WAVE_OK;
}

uint32_t wave_out_pause(WaveOutDevice* d) {
  if (d == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  d->paused = 1;
  return WAVE_OK;
}

uint32_t wave_out_restart(WaveOutDevice* d) {
  if (d == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  d->paused = 0;
  return WAVE_OK;
}

// Returns the headers in queue order, each unlinked before its DONE flag is published, as in
// next_frame. The paused state and the volume are left as they are.
uint32_t wave_out_reset(WaveOutDevice* d) {
  if (d == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  while (d->head != nullptr) {
    WaveHeader* h = d->head;
    d->head = h->next;
    h->next = nullptr;
    h->flags.store((h->flags.load() & ~WAVE_HDR_INQUEUE) | WAVE_HDR_DONE,
                   std::memory_order_release);
  }
  d->tail = nullptr;
  rate_converter_reset(&d->converter);
  return WAVE_OK;
}

uint32_t wave_out_set_volume(WaveOutDevice* d, uint32_t volume) {
  if (d == nullptr) return WAVE_ERR_INVALID;
  AudioLockGuard hold;
  d->volume = volume;
  update_gains(d);
  return WAVE_OK;
}

}  // namespace vexo
