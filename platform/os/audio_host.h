// The one audio device every sound model plays through, and its mixer.
//
// Sources (wave-out devices, sound buffers, voices) register with the host;
// the device pulls frames at its own pace and the mixer sums every source
// into the device format (signed 16-bit, host_rate, host_channels). One mutex,
// the mixer lock, guards the source list and every model's playback state:
// the models take it for each call and the device holds it while mixing, so
// it is the innermost lock of the process.
//
// The device is a record of operations. The host starts with the SDL2 audio
// device (opened on first use, closed with its last user); another device,
// such as one that runs on a clock of its own, may be installed in its place.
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

// What the models ask of the device beyond playing, each of which a device
// may turn down.
enum AudioRequest : uint32_t {
  AUDIO_REQUEST_WAVE_OPEN,          // wave_out_open
  AUDIO_REQUEST_SOUND_LIBRARY,      // sound_library_load
  AUDIO_REQUEST_SOUND_DEVICE,       // sound_device_create
  AUDIO_REQUEST_SOUND_BUFFER,       // a secondary sound buffer
  AUDIO_REQUEST_SOUND_RESTORE,      // sound_buffer_restore
  AUDIO_REQUEST_VOICE_ENGINE,       // voice_engine_create
  AUDIO_REQUEST_VOICE_INITIALIZE,   // voice_engine_initialize
  AUDIO_REQUEST_SOURCE_VOICE,       // a source voice
  AUDIO_REQUEST_COUNT
};

// The models' objects, as announced to the device.
enum AudioObject : uint32_t {
  AUDIO_OBJECT_WAVE_OUT,            // WaveOutDevice
  AUDIO_OBJECT_SOUND_DEVICE,        // SoundDevice
  AUDIO_OBJECT_SOUND_BUFFER,        // a secondary SoundBuffer
  AUDIO_OBJECT_VOICE_ENGINE,        // VoiceEngine
  AUDIO_OBJECT_SOURCE_VOICE,        // SourceVoice
  AUDIO_OBJECT_COUNT
};

// A device's operations. open, close, now, sleep and yield are required.
struct AudioDevice {
  // Starts the device; *rate and *channels receive the format obtained
  // (1..AUDIO_MAX_CHANNELS channels). 1 on success. Called without the mixer
  // lock; once open, the device mixes through audio_host_mix.
  uint32_t (*open)(uint32_t* rate, uint32_t* channels);
  // Stops the device; no mix is running once it returns.
  void (*close)();
  // The clock (ms) and the waits of the sound back-ends while this device
  // plays, and a pause that lets the device run while a caller spins on its
  // state. Called without the mixer lock.
  uint32_t (*now)();
  void (*sleep)(uint32_t ms);
  void (*yield)();
  // Optional, mixer lock held: nonzero turns the request down, as a device
  // out of resources would.
  uint32_t (*refuse)(AudioRequest request);
  // Optional, mixer lock held: an object comes into being (change 1) or goes
  // (change -1).
  void (*note)(AudioObject kind, void* object, int32_t change);
};

// The SDL2 audio device. Settings read when it opens: VEXO_AUDIO_RATE
// (default 44100) and VEXO_AUDIO_CHANNELS (default 2, at most 8); the SDL
// audio driver is SDL's own choice (SDL_AUDIODRIVER).
const AudioDevice* sdl_audio_device();

// Plays through device from now on (null: the SDL2 device). When the host is
// in use, the old device is closed and the new one opened at once. The record
// must stay valid while installed.
void audio_host_set_device(const AudioDevice* device);
const AudioDevice* audio_host_device();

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

// For devices, with the mixer lock held: mixes frames of every source into
// out (signed 16-bit, host_channels per frame), block frames at a time.
void audio_host_mix(int16_t* out, uint32_t frames, uint32_t block);

// For the models, with the mixer lock held: whether the device turns the
// request down, and announcing an object's life to it.
uint32_t audio_host_refuses(AudioRequest request);
void audio_host_note(AudioObject kind, void* object, int32_t change);

}  // namespace vexo
