// The one audio device every sound model plays through, and its mixer.
//
// Sources (wave-out devices, sound buffers, voices) register with the host;
// the device pulls frames at its own pace and the mixer sums every source
// into the device format (signed 16-bit, host_rate, host_channels). One mutex,
// the mixer lock, guards the source list and every model's playback state:
// the models take it for each call and the device holds it while mixing, so
// it is the innermost lock of the process.
//
// The device is a record of operations (vexo/sound_device.h), opened on first
// use and closed with its last user. The engine has none of its own: until
// one is installed (the SDL device, or one that runs on a clock of its own),
// every acquire fails and the models refuse to open.
#pragma once

#include <vexo/sound_device.h>

#include <cstdint>

namespace vexo {

struct AudioSource {
  // Adds frames of this source into out (host_channels floats per frame,
  // full scale 1.0). Called with the mixer lock held.
  void (*mix)(AudioSource* source, float* out, uint32_t frames);
  AudioSource* next;
  uint32_t registered;
};

// The SDL2 audio device, in the SDL module (libvexo-sdl), which installs it
// when loaded; see use_sdl_audio_device.
const AudioDevice* sdl_audio_device();

// Device users: 1 when the device is open (opened on the first acquire).
uint32_t audio_host_acquire();
void audio_host_release();

// Called with the mixer lock held.
void audio_host_add(AudioSource* source);
void audio_host_remove(AudioSource* source);

struct AudioLockGuard {
  AudioLockGuard() { audio_lock(); }
  ~AudioLockGuard() { audio_unlock(); }
  AudioLockGuard(const AudioLockGuard&) = delete;
  AudioLockGuard& operator=(const AudioLockGuard&) = delete;
};

// Format of the device; valid once acquired.
uint32_t audio_host_rate();
uint32_t audio_host_channels();
// The same with the mixer lock already held.
uint32_t audio_host_rate_locked();
uint32_t audio_host_channels_locked();

// The installed device's clock, waits and pause.
uint32_t audio_host_now();
void audio_host_sleep(uint32_t ms);
void audio_host_yield();

// For the models, with the mixer lock held: whether the device turns the
// request down, and announcing an object's life to it.
uint32_t audio_host_refuses(AudioRequest request);
void audio_host_note(AudioObject kind, void* object, int32_t change);

}  // namespace vexo
