/*
 * Keeps one process-wide set of open options. Setters overwrite single fields, and
 * take_preopen_settings copies the whole set and puts the one-shot fields back to unset under the
 * same lock, so two opens cannot both consume one setting and a rate pair is not seen half
 * written. The picture-area limit is a separate atomic outside that lock.
 */
#include "sdk/decode/preopen.h"

#include <atomic>
#include <mutex>

namespace vexo {
namespace {

std::mutex g_mutex;
PreOpenSettings g_settings = {0, PREOPEN_NONE, 0, PREOPEN_NONE, PREOPEN_NONE, 1, {}, nullptr, 0};
std::atomic<uint64_t> g_max_picture_area{0};

}  // namespace

void set_file_offset(uint64_t offset) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.file_offset = offset;
}

void set_frame_rate(uint32_t dividend, uint32_t divider) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.rate_dividend = dividend;
  g_settings.rate_divider = divider;
}

void set_io_buffer_size(uint32_t bytes) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.io_buffer_size = bytes;
}

void set_simulated_rate(uint32_t bytes_per_second) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.simulated_rate = bytes_per_second;
}

void set_sound_tracks(uint32_t count, const uint32_t* identifiers) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (count > MAX_PREOPEN_TRACKS) count = MAX_PREOPEN_TRACKS;
  // Runs over every slot, so identifiers from an earlier, longer list do not linger. A null list
  // gives identifier 0 throughout.
  for (uint32_t i = 0; i < MAX_PREOPEN_TRACKS; ++i)
    g_settings.track_ids[i] = (identifiers && i < count) ? identifiers[i] : 0;
  g_settings.track_count = count;
}

void set_io_provider(InputProviderOpen open) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.io_provider_open = open;
}

void set_memory_size(uint64_t bytes) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.memory_size = bytes;
}

void set_max_picture_area(uint64_t pixels) { g_max_picture_area.store(pixels); }

uint64_t max_picture_area() { return g_max_picture_area.load(); }

PreOpenSettings take_preopen_settings() {
  std::lock_guard<std::mutex> guard(g_mutex);
  PreOpenSettings taken = g_settings;
  g_settings.file_offset = 0;
  // The dividend alone marks the rate as unset, so the divider may keep its old value.
  g_settings.rate_dividend = PREOPEN_NONE;
  g_settings.io_buffer_size = PREOPEN_NONE;
  g_settings.simulated_rate = PREOPEN_NONE;
  g_settings.io_provider_open = nullptr;
  g_settings.memory_size = 0;
  return taken;
}

void reset_preopen_tracks() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_settings.track_count = 1;
  // With the count at 1, only the first slot matters.
  g_settings.track_ids[0] = 0;
}

}  // namespace vexo
