// A movie record built in memory, with a clock the test sets and sound
// outputs that record what the frame cycle asks of them.
#pragma once

#include <memory>
#include <vector>

#include <vexo/sound.h>

#include "sdk/decode/playback/movie.h"

namespace vexo::fixture {

extern uint32_t g_now;  // what timer_read returns while a fixture lives

struct SoundLog {
  std::vector<uint32_t> set_playing;  // arguments of every output's set_playing, in order
  std::vector<uint32_t> paused;       // arguments of every output's pause_output, in order
};

extern SoundLog* g_sound_log;

struct MovieFixture {
  std::unique_ptr<Movie> movie;
  std::vector<uint32_t> index;
  std::vector<uint8_t> data;  // frame packets, preloaded
  std::vector<SoundOutput> tracks;
  std::vector<uint32_t> played;
  std::vector<uint32_t> rings[STAT_RING_COUNT];
  SoundLog log;

  // frames packets of packet_size bytes at 30 frames per second, without
  // sound; time starts at 1000.
  explicit MovieFixture(uint32_t frames, uint32_t packet_size = 16);
  ~MovieFixture();

  // Plays track_count tracks fed by the sound thread (feed_mode 0).
  void add_tracks(uint32_t track_count, uint32_t last_sync_frame);

  Movie* operator->() { return movie.get(); }
  MovieHandle* handle() { return movie.get(); }
};

}  // namespace vexo::fixture
