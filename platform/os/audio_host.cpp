/*
 * Shares one output device among all sound models and mixes their sources into its 16-bit frames.
 * The first acquire opens the device and the last release closes it, both under the device mutex.
 * While open, the device pulls frames through audio_host_mix, which walks the source list and sums
 * into one shared float buffer. The mixer lock guards list, buffer and format; where both locks
 * are needed, the device mutex is taken first.
 */
#include "platform/os/audio_host.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/timer.h"

namespace vexo {
namespace {

constexpr uint32_t MIX_CHUNK_FRAMES = 1024;

std::mutex g_mix_mutex;     // the mixer lock
std::mutex g_device_mutex;  // device open, close and switch; user count

struct Host {
  AudioSource* sources;
  uint32_t users;
  uint32_t device_open;
  uint32_t rate, channels;
  float mix[MIX_CHUNK_FRAMES * AUDIO_MAX_CHANNELS];
};

Host g_host;
// Read by the clock and the models without the device mutex. Null: none.
std::atomic<const AudioDevice*> g_device{nullptr};

uint32_t absent_open(uint32_t*, uint32_t*) { return 0; }
void absent_close() {}

// Stands in while no device is installed: it never opens.
const AudioDevice kAbsentDevice = {absent_open, absent_close, nullptr, nullptr,
                                   nullptr,     nullptr,      nullptr};

// Callers need no null check, and the null operations of the absent device send clock, sleep and
// yield to the engine's own.
const AudioDevice* device() {
  const AudioDevice* d = g_device.load(std::memory_order_acquire);
  return d != nullptr ? d : &kAbsentDevice;
}

void real_sleep(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep leaves the remaining time in t, so the loop
  // sleeps only the rest.
  while (nanosleep(&t, &t) != 0) {
  }
}

int16_t to_s16(float v) {
  float s = v * 32768.0f;
  // Summed sources can pass full scale, so the value is clipped before the cast: 1.0 becomes
  // 32768, one more than int16_t holds, and yields 32767.
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(s);
}

// Device mutex held.
uint32_t open_device(const AudioDevice* d) {
  uint32_t rate = 0, channels = 0;
  if (!d->open(&rate, &channels)) return 0;
  // The mix buffer is sized for AUDIO_MAX_CHANNELS; more channels would write past its end.
  if (channels == 0 || channels > AUDIO_MAX_CHANNELS) {
    d->close();
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(g_mix_mutex);
    g_host.rate = rate;
    g_host.channels = channels;
  }
  g_host.device_open = 1;
  return 1;
}

void close_device(const AudioDevice* d) {
  // Clear when a switch left users without an open device; close must not be called then.
  if (!g_host.device_open) return;
  // The mixer lock is not held here, as close may wait for a running callback that needs it.
  d->close();
  g_host.device_open = 0;
}

}  // namespace

void audio_host_set_device(const AudioDevice* next) {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  const AudioDevice* old = device();
  if (g_host.users != 0) close_device(old);
  g_device.store(next, std::memory_order_release);
  // Users keep playing on the new device; if it cannot open they play into
  // nothing until the last of them lets go.
  if (g_host.users != 0) open_device(device());
}

const AudioDevice* audio_host_device() { return g_device.load(std::memory_order_acquire); }

uint32_t audio_host_acquire() {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  if (g_host.users != 0) {
    ++g_host.users;
    return 1;
  }
  if (!open_device(device())) return 0;
  // Counted only after a successful open, so after a failure the next acquire tries again.
  g_host.users = 1;
  return 1;
}

void audio_host_release() {
  std::lock_guard<std::mutex> hold(g_device_mutex);
  if (g_host.users == 0) return;
  if (--g_host.users != 0) return;
  close_device(device());
}

void audio_host_add(AudioSource* source) {
  // Linking a source twice could make the list point back into itself and the mixer loop forever.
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

// The mixer lock is not recursive, so its holder has to use these two; audio_host_rate would
// deadlock.
uint32_t audio_host_rate_locked() { return g_host.rate; }
uint32_t audio_host_channels_locked() { return g_host.channels; }

uint32_t audio_host_now() {
  const AudioDevice* d = device();
  return d->now != nullptr ? d->now() : timer_read();
}

void audio_host_sleep(uint32_t ms) {
  const AudioDevice* d = device();
  if (d->sleep != nullptr) {
    d->sleep(ms);
  } else {
    real_sleep(ms);
  }
}

void audio_host_yield() {
  const AudioDevice* d = device();
  if (d->yield != nullptr) {
    d->yield();
  } else {
    sched_yield();
  }
}

void audio_host_mix(int16_t* out, uint32_t frames, uint32_t block) {
  const uint32_t ch = g_host.channels;
  // Keeps each pass within the mix buffer: 1500 frames with block 0 are mixed as 1024 and then
  // 476.
  if (block == 0 || block > MIX_CHUNK_FRAMES) block = MIX_CHUNK_FRAMES;
  while (frames != 0) {
    uint32_t n = frames < block ? frames : block;
    // Sources add to what is there, so the part used starts from silence.
    std::memset(g_host.mix, 0, sizeof(float) * n * ch);
    for (AudioSource* s = g_host.sources; s != nullptr; s = s->next) s->mix(s, g_host.mix, n);
    for (uint32_t i = 0; i < n * ch; ++i) out[i] = to_s16(g_host.mix[i]);
    out += n * ch;
    frames -= n;
  }
}

uint32_t audio_host_refuses(AudioRequest request) {
  const AudioDevice* d = device();
  return d->refuse != nullptr ? d->refuse(request) : 0;
}

void audio_host_note(AudioObject kind, void* object, int32_t change) {
  const AudioDevice* d = device();
  if (d->note != nullptr) d->note(kind, object, change);
}

}  // namespace vexo
