// The SDL2 audio device: SDL's callback thread pulls the mixer's frames. It
// is installed when the library holding it is loaded (libvexo-sdl, or a
// program linked with the static SDL module), unless a device is already in
// place.
#include <SDL.h>
#include <vexo/sdl.h>

#include <cstdlib>

#include "platform/os/audio_host.h"

namespace vexo {
namespace {

constexpr uint16_t SDL_CALLBACK_FRAMES = 1024;

// Changed only under the host's device mutex.
SDL_AudioDeviceID g_device_id;
uint32_t g_frame_bytes;

void sdl_callback(void*, Uint8* stream, int len) {
  AudioLockGuard hold;
  audio_host_mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / g_frame_bytes,
                 SDL_CALLBACK_FRAMES);
}

uint32_t env_value(const char* name, uint32_t fallback, uint32_t low, uint32_t high) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (*end != 0 || v < low || v > high) return fallback;
  return static_cast<uint32_t>(v);
}

uint32_t sdl_open(uint32_t* rate, uint32_t* channels) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(env_value("VEXO_AUDIO_RATE", 44100, 8000, 192000));
  want.channels = static_cast<Uint8>(env_value("VEXO_AUDIO_CHANNELS", 2, 1, AUDIO_MAX_CHANNELS));
  want.format = AUDIO_S16SYS;
  want.samples = SDL_CALLBACK_FRAMES;
  want.callback = sdl_callback;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0 || have.channels == 0 || have.channels > AUDIO_MAX_CHANNELS) {
    if (id != 0) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  *rate = static_cast<uint32_t>(have.freq);
  *channels = have.channels;
  g_frame_bytes = 2u * have.channels;
  g_device_id = id;
  SDL_PauseAudioDevice(id, 0);
  return 1;
}

void sdl_close() {
  SDL_CloseAudioDevice(g_device_id);  // waits for a running callback
  g_device_id = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The engine's own clock, sleep and yield.
const AudioDevice kSdlDevice = {sdl_open, sdl_close, nullptr, nullptr, nullptr, nullptr, nullptr};

__attribute__((constructor)) void install_when_loaded() {
  if (audio_host_device() == nullptr) audio_host_set_device(&kSdlDevice);
}

}  // namespace

const AudioDevice* sdl_audio_device() { return &kSdlDevice; }

void use_sdl_audio_device() { audio_host_set_device(&kSdlDevice); }

}  // namespace vexo
