// Part of the public interface; include <vexo/vexo.h>.
//
// The one audio device that every sound back-end plays through. The library
// has none of its own: a program installs one (libvexo-sdl installs the SDL
// device when it is loaded, see vexo/sdl.h), and without one every back-end
// refuses its tracks, so movies play without sound.
//
// The device pulls frames at its own pace: with the mixer lock held
// (audio_lock) it calls audio_host_mix, which sums every playing source into
// signed 16-bit frames of the format the device's open reported.
#pragma once

#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

constexpr uint32_t AUDIO_MAX_CHANNELS = 8;

// What the sound back-ends ask of the device beyond playing, each of which a
// device may turn down.
enum AudioRequest : uint32_t {
  AUDIO_REQUEST_WAVE_OPEN,         // a wave-out device
  AUDIO_REQUEST_SOUND_LIBRARY,     // loading the ring buffers' sound library
  AUDIO_REQUEST_SOUND_DEVICE,      // the ring buffers' sound device
  AUDIO_REQUEST_SOUND_BUFFER,      // a secondary sound buffer
  AUDIO_REQUEST_SOUND_RESTORE,     // restoring a lost sound buffer
  AUDIO_REQUEST_VOICE_ENGINE,      // the voice engine
  AUDIO_REQUEST_VOICE_INITIALIZE,  // the voice engine's initialisation
  AUDIO_REQUEST_SOURCE_VOICE,      // a source voice
  AUDIO_REQUEST_COUNT
};

// The back-ends' objects, as announced to the device.
enum AudioObject : uint32_t {
  AUDIO_OBJECT_WAVE_OUT,
  AUDIO_OBJECT_SOUND_DEVICE,
  AUDIO_OBJECT_SOUND_BUFFER,
  AUDIO_OBJECT_VOICE_ENGINE,
  AUDIO_OBJECT_SOURCE_VOICE,
  AUDIO_OBJECT_COUNT
};

// A device's operations. open and close are required.
struct AudioDevice {
  // Starts the device; *rate and *channels receive the format obtained
  // (1..AUDIO_MAX_CHANNELS channels). 1 on success. Called without the mixer
  // lock; once open, the device mixes through audio_host_mix.
  uint32_t (*open)(uint32_t* rate, uint32_t* channels);
  // Stops the device; no mix is running once it returns.
  void (*close)();
  // Optional, called without the mixer lock: the clock (ms) and the waits of
  // the sound back-ends while this device plays, and a pause that lets the
  // device run while a caller spins on its state. Null: the engine's clock,
  // a real sleep, a processor yield.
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

// Plays through device from now on (null: no device). When the device is in
// use, the old one is closed and the new one opened at once. The record must
// stay valid while installed.
void audio_host_set_device(const AudioDevice* device);
// The installed device, null when there is none.
const AudioDevice* audio_host_device();

// The mixer lock: the innermost lock of the process.
void audio_lock();
void audio_unlock();

// With the mixer lock held: mixes frames of every source into out (signed
// 16-bit, the device's channels per frame), block frames at a time (0: the
// mixer's own block).
void audio_host_mix(int16_t* out, uint32_t frames, uint32_t block);

}  // namespace VEXO_API_NS
