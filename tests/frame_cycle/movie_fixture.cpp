#include "movie_fixture.h"

#include "platform/timer.h"

namespace vexo::fixture {

uint32_t g_now = 0;
SoundLog* g_sound_log = nullptr;

namespace {

uint32_t fake_now() { return g_now; }

uint32_t log_set_playing(SoundOutput*, uint32_t on) {
  g_sound_log->set_playing.push_back(on);
  return on;
}

uint32_t log_pause(SoundOutput*, uint32_t pause) {
  g_sound_log->paused.push_back(pause);
  return pause;
}

}  // namespace

MovieFixture::MovieFixture(uint32_t frames, uint32_t packet_size) : movie(new Movie()) {
  g_now = 1000;
  set_timer_hook(fake_now);
  g_sound_log = &log;

  Movie* m = movie.get();
  data.assign(static_cast<size_t>(frames) * packet_size + 64, 0);
  for (uint32_t i = 0; i <= frames; ++i) index.push_back(64 + i * packet_size + (i == 0 ? 1 : 0));
  m->frame_index = index.data();
  m->preloaded_data = data.data();
  m->frame_count = frames;
  m->file_size_minus_8 = 64 + frames * packet_size - 8;  // the last packet ends the file
  m->data_end = uint64_t(m->file_size_minus_8) + 8;      // and all of it is present
  m->index_capacity = frames;
  m->rate_dividend = m->stored_rate_dividend = 30;
  m->rate_divider = m->stored_rate_divider = 1;
  m->skip_threshold_ms = 2000 / 30;
  m->open_flags = OPEN_NO_IO_THREAD;
  m->current_frame = 1;
  m->frame_data = data.data();
  m->frame_size = packet_size;
  m->decode_video = 1;
  m->stats_ring_length = 30;
  for (auto& r : rings) r.assign(m->stats_ring_length, 0);
  for (uint32_t r = 0; r < STAT_RING_COUNT; ++r) m->stat_rings[r] = rings[r].data();
  tracks.resize(1);
  tracks[0].clock_speed = CLOCK_SPEED_ONE;
  m->sound_tracks = tracks.data();
}

MovieFixture::~MovieFixture() {
  set_timer_hook(nullptr);
  g_sound_log = nullptr;
}

void MovieFixture::add_tracks(uint32_t track_count, uint32_t last_sync_frame) {
  tracks.assign(track_count, SoundOutput{});
  played.clear();
  for (uint32_t k = 0; k < track_count; ++k) {
    tracks[k].clock_speed = CLOCK_SPEED_ONE;
    tracks[k].last_sync_frame = last_sync_frame;
    tracks[k].pause_output = log_pause;
    tracks[k].set_playing = log_set_playing;
    played.push_back(k);
  }
  movie->sound_tracks = tracks.data();
  movie->played_tracks = played.data();
  movie->played_track_count = track_count;
  movie->audio_track_count = track_count;
  movie->sound_playing = 1;
}

}  // namespace vexo::fixture
