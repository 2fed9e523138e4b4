// A sound device that plays at real-time pace and keeps what it played: a
// thread pulls one block from the mixer at each block's due time, like an
// output whose hardware takes a block and plays it at once.
#include <time.h>
#include <vexo/vexo.h>

#include <atomic>
#include <thread>

#include "bench/player/av_sync.h"
#include "bench/player/av_sync_code.h"

namespace av_sync {

int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

SoundRecord g_sound;
size_t g_used;  // samples recorded; only the device thread writes
std::thread g_thread;
std::atomic<bool> g_stop{false};
int16_t g_block[MAX_DEVICE_BLOCK * 2];

void sleep_until(int64_t ns) {
  timespec t{time_t(ns / 1000000000), long(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

void pull_blocks() {
  const int64_t start = now_ns();
  const uint32_t block = g_sound.block;
  for (uint64_t k = 0; !g_stop.load(std::memory_order_relaxed); ++k) {
    sleep_until(start + int64_t(k * block * 1000000000ull / SAMPLE_RATE));
    const int64_t at = now_ns();
    vexo::audio_lock();
    vexo::audio_host_mix(g_block, block, block);
    vexo::audio_unlock();
    if (g_used + block > g_sound.samples.size()) {
      ++g_sound.blocks_dropped;
      continue;
    }
    for (uint32_t i = 0; i < block; ++i) g_sound.samples[g_used + i] = g_block[2 * i];
    g_sound.block_times[g_used / block] = at;
    g_used += block;
  }
}

uint32_t device_open(uint32_t* rate, uint32_t* channels) {
  *rate = SAMPLE_RATE;
  *channels = 2;
  ++g_sound.opens;
  g_stop = false;
  g_thread = std::thread(pull_blocks);
  return 1;
}

void device_close() {
  g_stop = true;
  if (g_thread.joinable()) g_thread.join();
  ++g_sound.closes;
}

const vexo::AudioDevice kRecordingDevice = {device_open, device_close, nullptr, nullptr,
                                            nullptr,     nullptr,      nullptr};

}  // namespace

void install_recording_device(uint32_t seconds, uint32_t block) {
  g_sound.block = block;
  const size_t blocks = size_t(seconds) * SAMPLE_RATE / block + 1;
  g_sound.samples.assign(blocks * block, 0);
  g_sound.block_times.assign(blocks, 0);
  g_used = 0;
  vexo::audio_host_set_device(&kRecordingDevice);
}

bool recording_device_installed() { return vexo::audio_host_device() == &kRecordingDevice; }

bool release_recording_device() {
  const bool left_open = g_sound.opens != g_sound.closes;
  // Taking the device away closes it when someone still holds it open.
  vexo::audio_host_set_device(nullptr);
  return left_open;
}

const SoundRecord& sound_record() {
  g_sound.samples.resize(g_used);
  g_sound.block_times.resize(g_used / g_sound.block);
  return g_sound;
}

}  // namespace av_sync
