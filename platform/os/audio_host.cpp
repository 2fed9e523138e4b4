#include "platform/os/audio_host.h"

#include <SDL.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/timer.h"

namespace vexo {
namespace {

constexpr uint32_t MIX_CHUNK_FRAMES = 1024;
// The fake device takes its frames in small blocks, as a device would
// between two looks at its cursors.
constexpr uint32_t FAKE_BLOCK_FRAMES = 256;

std::mutex g_mix_mutex;      // the mixer lock
std::mutex g_device_mutex;   // device open and close, user count

struct Host {
  AudioSource* sources;
  uint32_t users;
  uint32_t rate, channels;
  SDL_AudioDeviceID device;
  uint32_t sdl_started;
  // fake
  uint32_t fake_now;
  uint32_t fake_carry;       // ms * rate remainder, in 1/1000 frames
  uint32_t fake_yield_ms;
  uint32_t fake_fail_open;
  uint32_t fake_pace;         // frames per second of test clock
  std::vector<int16_t> fake_output;
  float mix[MIX_CHUNK_FRAMES * AUDIO_MAX_CHANNELS];
};

Host g_host;
std::atomic<uint32_t> g_fake{0};  // read by the models' clock without the mixer lock

int16_t to_s16(float v) {
  float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(s);
}

// Mixes frames into out as signed 16-bit, block frames at a time; mixer
// lock held.
void mix_into(int16_t* out, uint32_t frames, uint32_t block = MIX_CHUNK_FRAMES) {
  const uint32_t ch = g_host.channels;
  while (frames != 0) {
    uint32_t n = frames < block ? frames : block;
    std::memset(g_host.mix, 0, sizeof(float) * n * ch);
    for (AudioSource* s = g_host.sources; s != nullptr; s = s->next) s->mix(s, g_host.mix, n);
    for (uint32_t i = 0; i < n * ch; ++i) out[i] = to_s16(g_host.mix[i]);
    out += n * ch;
    frames -= n;
  }
}

void sdl_callback(void*, Uint8* stream, int len) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  uint32_t frame_bytes = 2 * g_host.channels;
  mix_into(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / frame_bytes);
}

uint32_t env_value(const char* name, uint32_t fallback, uint32_t low, uint32_t high) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (*end != 0 || v < low || v > high) return fallback;
  return static_cast<uint32_t>(v);
}

uint32_t open_sdl_device() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(env_value("VEXO_AUDIO_RATE", 44100, 8000, 192000));
  want.channels = static_cast<Uint8>(env_value("VEXO_AUDIO_CHANNELS", 2, 1, AUDIO_MAX_CHANNELS));
  want.format = AUDIO_S16SYS;
  want.samples = 1024;
  want.callback = sdl_callback;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(
      nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0 || have.channels == 0 || have.channels > AUDIO_MAX_CHANNELS) {
    if (id != 0) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g_mix_mutex);
    g_host.rate = static_cast<uint32_t>(have.freq);
    g_host.channels = have.channels;
  }
  g_host.device = id;
  SDL_PauseAudioDevice(id, 0);
  return 1;
}

void close_sdl_device() {
  SDL_CloseAudioDevice(g_host.device);  // waits for a running callback
  g_host.device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

uint32_t audio_host_acquire() {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  if (g_host.users != 0) {
    ++g_host.users;
    return 1;
  }
  if (g_fake.load()) {
    if (g_host.fake_fail_open) return 0;
  } else if (!open_sdl_device()) {
    return 0;
  }
  g_host.users = 1;
  return 1;
}

void audio_host_release() {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  if (g_host.users == 0) return;
  if (--g_host.users != 0) return;
  if (!g_fake.load() && g_host.device != 0) close_sdl_device();
}

void audio_host_add(AudioSource* source) {
  if (source->registered) return;
  source->next = g_host.sources;
  g_host.sources = source;
  source->registered = 1;
}

void audio_host_remove(AudioSource* source) {
  if (!source->registered) return;
  for (AudioSource** p = &g_host.sources; *p != nullptr; p = &(*p)->next) {
    if (*p == source) {
      *p = source->next;
      break;
    }
  }
  source->next = nullptr;
  source->registered = 0;
}

void audio_lock() { g_mix_mutex.lock(); }
void audio_unlock() { g_mix_mutex.unlock(); }

uint32_t audio_host_rate() {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  return g_host.rate;
}

uint32_t audio_host_channels() {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  return g_host.channels;
}

uint32_t audio_host_rate_locked() { return g_host.rate; }
uint32_t audio_host_channels_locked() { return g_host.channels; }

uint32_t audio_host_now() {
  if (g_fake.load()) {
    std::lock_guard<std::mutex> hold(g_mix_mutex);
    return g_host.fake_now;
  }
  return timer_read();
}

void audio_host_sleep(uint32_t ms) {
  if (g_fake.load()) {
    fake_audio_advance(ms);
    return;
  }
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

void audio_host_yield() {
  if (g_fake.load()) {
    fake_audio_advance(g_host.fake_yield_ms);
    return;
  }
  sched_yield();
}

void fake_audio_install(uint32_t rate, uint32_t channels, uint32_t start_ms) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_fake.store(1);
  g_host.rate = rate;
  g_host.channels = channels == 0 ? 1 : channels > AUDIO_MAX_CHANNELS ? AUDIO_MAX_CHANNELS : channels;
  g_host.fake_now = start_ms;
  g_host.fake_carry = 0;
  g_host.fake_yield_ms = 1;
  g_host.fake_fail_open = 0;
  g_host.fake_pace = rate;
  g_host.fake_output.clear();
}

void fake_audio_remove() {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_fake.store(0);
  g_host.fake_output.clear();
  g_host.fake_output.shrink_to_fit();
}

void fake_audio_advance(uint32_t ms) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_host.fake_now += ms;
  uint64_t total = static_cast<uint64_t>(ms) * g_host.fake_pace + g_host.fake_carry;
  uint32_t frames = static_cast<uint32_t>(total / 1000);
  g_host.fake_carry = static_cast<uint32_t>(total % 1000);
  if (frames == 0 || g_host.users == 0) return;
  size_t at = g_host.fake_output.size();
  g_host.fake_output.resize(at + static_cast<size_t>(frames) * g_host.channels);
  mix_into(g_host.fake_output.data() + at, frames, FAKE_BLOCK_FRAMES);
}

void fake_audio_set_pace(uint32_t frames_per_second) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_host.fake_pace = frames_per_second;
}

void fake_audio_set_yield_ms(uint32_t ms) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_host.fake_yield_ms = ms;
}

const int16_t* fake_audio_output(uint32_t* samples) {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  *samples = static_cast<uint32_t>(g_host.fake_output.size());
  return g_host.fake_output.data();
}

void fake_audio_clear_output() {
  std::lock_guard<std::mutex> hold(g_mix_mutex);
  g_host.fake_output.clear();
}

void fake_audio_fail_open(uint32_t fail) {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  g_host.fake_fail_open = fail;
}

uint32_t fake_audio_users() {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  return g_host.users;
}

}  // namespace vexo
