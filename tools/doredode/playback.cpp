#include "tools/doredode/playback.h"

#include "tools/doredode/command_line.h"
#include "tools/doredode/logo.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/stats_line.h"
#include "tools/doredode/volume.h"
#include "tools/doredode/window.h"

namespace doredode {

namespace {

// The frame the window shows: the one copied last.
uint32_t g_shown_frame = 1;

// Copies the decoded frame into the buffer and blits what changed.
void present(PlayerState& p) {
  vexo::MovieHandle* movie = p.movie;
  vexo::PresentationBuffer* b = p.buffer;
  // The line is formatted first: the buffer draws it as part of the blit.
  if (p.options.show_stats) draw_stats();
  if (vexo::lock_buffer(b)) {
    vexo::copy_to_buffer(movie, b->pixels, b->pitch, b->surface_height, movie->width, movie->height,
                         b->surface_type | p.extra_copy_flags);
    vexo::unlock_buffer(b);
  }
  if (p.extra_copy_flags & COPY_WHOLE_FRAME) {
    vexo::blit_buffer(b, nullptr, 1);
  } else {
    // No rectangles: the engine skips this blit to catch up.
    const uint32_t count = vexo::get_rects(movie, b->surface_type);
    vexo::blit_buffer(b, movie->rects, count);
  }
  p.extra_copy_flags &= ~COPY_WHOLE_FRAME;
}

// The last frame of the last pass was shown (or the user skipped): close
// the movie and queue the next name, or hand over to the logo.
void end_movie(PlayerState& p) {
  p.skip_requested = 0;
  p.end_now = 0;
  vexo::pause_movie(p.movie, 1);
  std::string rest = p.command_line;
  trim_spaces(rest);
  if (rest.empty()) {
    if (--p.list_passes == 0) {
      show_logo();
      return;
    }
    p.command_line = p.saved_list;
  }
  vexo::close_movie(p.movie);
  p.movie = nullptr;
  forget_volume_movie();
  g_shown_frame = 1;
  p.retired_buffer = p.buffer;
  p.buffer = nullptr;
  p.movie_passes = 1;
  if (!p.options.black_background) {
    // The next movie's window opens where the user left this one.
    remember_window_position();
  }
  next_name(p.command_line, &p.file_name);
  p.next_file_pending = 1;
}

}  // namespace

void service_playback() {
  PlayerState& p = player();
  if (p.next_file_pending) return;
  if (p.quitting || (p.movie && vexo::wait_for_frame(p.movie) && p.end_now != 1)) {
    p.sleep_budget += 1;
    return;
  }
  if (p.movie && !p.logo_showing && (p.skip_requested || p.end_now == 1)) {
    end_movie(p);
    if (!p.logo_showing) return;
  }
  if (p.logo_showing) p.sleep_budget += 100;
  if (!p.movie) return;
  vexo::mark_profiler_frame();
  show_frame();
}

void show_frame() {
  PlayerState& p = player();
  vexo::MovieHandle* movie = p.movie;
  vexo::wait_async_decode(movie);
  keep_volume(movie);
  // The frame just decoded is the one copied below, while the next decodes.
  g_shown_frame = movie->current_frame;
  bool ended = false;
  if (movie->current_frame == movie->frame_count && --p.movie_passes == 0) {
    // The movie ends after this frame; the position stays where it is.
    p.skip_requested = 1;
    ended = true;
  } else {
    vexo::next_frame(movie);
  }
  // The reader wraps to the start of the data when it reaches the end, and
  // clears this after wrapping, so it is set again before every frame.
  if (p.movie_passes != 1 || ended) movie->open_flags |= vexo::PLAY_LOOPING;
  p.need_border_fill = 0;
  vexo::start_async_decode(movie, p.second_async_thread);
  present(p);
  // Enter resumes the engine without clearing paused: one more frame, then
  // the movie pauses again.
  if (p.paused) vexo::pause_movie(movie, 1);
}

bool seek_player_to(uint32_t frame) {
  PlayerState& p = player();
  vexo::MovieHandle* movie = p.movie;
  if (!movie || !p.buffer) return false;
  vexo::wait_async_decode(movie);
  if (!vexo::seek_movie(movie, frame)) return false;
  // The sound restarted, on a device of its own with some back-ends: the
  // user's level is handed over again.
  forget_volume_movie();
  keep_volume(movie);
  // The target is decoded and current; the next frame decodes behind it as
  // in the loop, so the pipeline stays one frame ahead.
  g_shown_frame = movie->current_frame;
  const bool last = movie->current_frame == movie->frame_count && p.movie_passes == 1;
  if (!last) vexo::next_frame(movie);
  if (p.movie_passes != 1 || last) movie->open_flags |= vexo::PLAY_LOOPING;
  vexo::start_async_decode(movie, p.second_async_thread);
  p.extra_copy_flags |= COPY_WHOLE_FRAME;
  present(p);
  return true;
}

uint32_t shown_frame() { return g_shown_frame; }

void request_quit() {
  PlayerState& p = player();
  p.list_passes = 1;
  p.command_line.clear();
  if (p.logo_showing) {
    p.end_now = 2;
  } else {
    p.end_now = 1;
    if (p.movie) {
      vexo::get_summary(p.movie, &p.summary);
      p.summary_taken = 1;
    }
  }
  if (p.movie) vexo::pause_movie(p.movie, 0);
}

}  // namespace doredode
