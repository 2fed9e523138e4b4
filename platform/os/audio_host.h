// The one audio device every sound model plays through, and its mixer.
//
// Sources (wave-out devices, sound buffers, voices) register with the host;
// the device pulls frames at its own pace and the mixer sums every source
// into the device format (signed 16-bit, host_rate, host_channels). One mutex,
// the mixer lock, guards the source list and every model's playback state:
// the models take it for each call and the device holds it while mixing, so
// it is the innermost lock of the process.
//
// Two devices drive the mixer: the real one, one SDL2 audio device opened on
// first use and closed with its last user, and a fake on a test clock that
// mixes exactly as many frames as the test lets time pass.
#pragma once

#include <cstdint>

namespace vexo {

constexpr uint32_t AUDIO_MAX_CHANNELS = 8;

struct AudioSource {
  // Adds frames of this source into out (host_channels floats per frame,
  // full scale 1.0). Called with the mixer lock held.
  void (*mix)(AudioSource* source, float* out, uint32_t frames);
  AudioSource* next;
  uint32_t registered;
};

// Device users: 1 when the device is open (opened on the first acquire).
uint32_t audio_host_acquire();
void audio_host_release();

// Called with the mixer lock held.
void audio_host_add(AudioSource* source);
void audio_host_remove(AudioSource* source);

void audio_lock();
void audio_unlock();

struct AudioLockGuard {
  AudioLockGuard() { audio_lock(); }
  ~AudioLockGuard() { audio_unlock(); }
  AudioLockGuard(const AudioLockGuard&) = delete;
  AudioLockGuard& operator=(const AudioLockGuard&) = delete;
};

// Format of the device; valid once acquired (the fake's from its set-up, the
// real one's as obtained from SDL).
uint32_t audio_host_rate();
uint32_t audio_host_channels();
// The same with the mixer lock already held.
uint32_t audio_host_rate_locked();
uint32_t audio_host_channels_locked();

// The clock and waits the sound back-ends use: timer_read and real sleeps on
// the real device, the test clock on the fake one.
uint32_t audio_host_now();
void audio_host_sleep(uint32_t ms);
// Lets the device run while a caller spins on its state.
void audio_host_yield();

// Real device settings, read when it opens: VEXO_AUDIO_RATE (default 44100)
// and VEXO_AUDIO_CHANNELS (default 2, at most 8). The SDL audio driver is
// SDL's own choice (SDL_AUDIODRIVER).

// --- The fake device -------------------------------------------------------

// Switches the host to the fake device (no SDL) with this format; the test
// clock starts at start_ms. Call while no source is registered.
void fake_audio_install(uint32_t rate, uint32_t channels, uint32_t start_ms);
// Back to the real device.
void fake_audio_remove();
// Lets ms pass on the test clock; the device mixes the frames due in that
// time in one pass (with a fractional frame carried over).
void fake_audio_advance(uint32_t ms);
// Frames the fake device takes per second of test clock (default: its
// rate), for a device whose clock runs fast or slow.
void fake_audio_set_pace(uint32_t frames_per_second);
// How far audio_host_yield advances the test clock (default 1 ms).
void fake_audio_set_yield_ms(uint32_t ms);
// Everything the fake device has played, interleaved, since the last clear.
const int16_t* fake_audio_output(uint32_t* samples);
void fake_audio_clear_output();
// Device opens fail while set (the host cannot be acquired).
void fake_audio_fail_open(uint32_t fail);
uint32_t fake_audio_users();

}  // namespace vexo
