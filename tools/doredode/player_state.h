// The player's run-time state: one record for the one window and the one
// open movie. Only the main thread touches it.
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>
#include <vexo/vexo.h>

#include "tools/doredode/options.h"

namespace doredode {

struct PlayerState {
  SDL_Window* window;
  vexo::MovieHandle* movie;  // the open movie, or the logo while it shows
  vexo::PresentationBuffer* buffer;
  vexo::PresentationBuffer* retired_buffer;  // kept until the next movie's buffer exists
  std::string command_line;                  // after parsing: the names still to play
  std::string saved_list;                    // the whole list, for another pass
  std::string file_name;                     // the current movie; the summary text at exit
  int32_t list_passes;
  int32_t movie_passes;
  uint32_t paused;  // 0, or all bits set while paused by the user
  uint32_t has_focus;
  uint32_t end_now;  // 1 end this movie now, 2 quit while the logo shows
  uint32_t skip_requested;
  uint32_t next_file_pending;
  uint32_t logo_showing;
  uint32_t logo_end_time;
  uint32_t quitting;
  int32_t sleep_budget;  // ms of idle time owed to the system
  int32_t picture_x, picture_y;
  uint32_t stats_height;
  uint32_t need_border_fill;
  uint32_t interlace_fill;
  uint32_t extra_copy_flags;
  uint32_t second_async_thread;
  uint32_t preview_start;
  uint32_t timer_running;

  PlayerOptions options;          // the parsed switches; the loop turns some off
  vexo::PlaybackSummary summary;  // taken when the user quits or the logo starts
  uint32_t summary_taken;
  uint32_t screen_width, screen_height;  // the primary display, for the logo
  // What the last placement set: the client size it asked for, and the
  // picture it put there (restored when that size is reported).
  uint32_t placed_width, placed_height;
  uint32_t placed_stretch_width, placed_stretch_height;
  int32_t placed_picture_x, placed_picture_y;

  // Screen-saver mode (saver_mode.h): 0 when the player is no saver.
  uint32_t saver_mode;
  uint32_t password_verified;
  int32_t mouse_moves;                 // moves counted towards ending the saver
  int32_t last_mouse_x, last_mouse_y;  // -1, -1 before the first
};

// The one player record.
PlayerState& player();

// The player's millisecond clock.
uint32_t now_ms();

// The frame bits of copy flags: the whole frame is due.
constexpr uint32_t COPY_WHOLE_FRAME = 0x80000000;

}  // namespace doredode
