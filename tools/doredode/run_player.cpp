#include "tools/doredode/run_player.h"

#include <SDL.h>

#include <string>

#include "tools/doredode/command_line.h"
#include "tools/doredode/embedded_command_line.h"
#include "tools/doredode/help_text.h"
#include "tools/doredode/logo.h"
#include "tools/doredode/message_box.h"
#include "tools/doredode/movie_setup.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/playback.h"
#include "tools/doredode/report_text.h"
#include "tools/doredode/saver_mode.h"
#include "tools/doredode/saver_preview.h"
#include "tools/doredode/settings.h"
#include "tools/doredode/stats_line.h"
#include "tools/doredode/window.h"
#include "tools/doredode/window_events.h"

namespace doredode {

namespace {

constexpr int32_t kMaxSleep = 100, kMaxDebt = -100;
constexpr int kContinue = -1;

void reset_state(PlayerState& p) {
  p.window = nullptr;
  p.movie = nullptr;
  p.buffer = p.retired_buffer = nullptr;
  p.command_line.clear();
  p.saved_list.clear();
  p.file_name.clear();
  p.list_passes = 1;
  p.movie_passes = 1;
  p.paused = 0;
  p.has_focus = 1;  // the window is shown active
  p.end_now = p.skip_requested = p.next_file_pending = p.logo_showing = 0;
  p.logo_end_time = 0xFFFFFFFF;
  p.quitting = 0;
  p.sleep_budget = 0;
  p.picture_x = p.picture_y = WINDOW_POSITION_CENTRE;
  p.stats_height = 0;
  p.need_border_fill = p.interlace_fill = 0;
  p.extra_copy_flags = 0;
  p.second_async_thread = 0;
  p.preview_start = p.timer_running = 0;
  p.summary = vexo::PlaybackSummary{};
  p.summary_taken = 0;
  p.saver_mode = SAVER_NONE;
  p.password_verified = 0;
  p.mouse_moves = 0;
  p.last_mouse_x = p.last_mouse_y = -1;
}

void primary_screen(uint32_t* width, uint32_t* height) {
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = uint32_t(mode.w);
    *height = uint32_t(mode.h);
  } else {
    *width = *height = 0;
  }
}

// Everything the run holds, in the order its users need: movie, buffers,
// then the window they draw into.
void release_everything(PlayerState& p) {
  close_stats_font();
  vexo::close_movie(p.movie);
  p.movie = nullptr;
  vexo::close_buffer(p.retired_buffer);
  p.retired_buffer = nullptr;
  vexo::close_buffer(p.buffer);
  p.buffer = nullptr;
  release_window();
  reap_home_page();
  vexo::stop_profiler_client();
}

int end_run(PlayerState& p, int code) {
  release_everything(p);
  SDL_Quit();
  return code;
}

// The summary text into file_name; false when there is none to show.
bool make_summary(PlayerState& p) {
  if (!p.summary_taken && p.movie && !p.logo_showing) {
    vexo::get_summary(p.movie, &p.summary);
    p.summary_taken = 1;
  }
  SummaryDisplay display{"None", p.screen_width, p.screen_height, vexo::screen_bits_per_pixel()};
  if (p.buffer) {
    display = {vexo::get_blit_style_name(p.buffer), p.buffer->screen_width, p.buffer->screen_height,
               p.buffer->screen_depth};
  }
  static char text[2048];
  if (!format_summary(p.summary, display, text, sizeof text)) return false;
  p.file_name = text;
  return true;
}

int shut_down(PlayerState& p) {
  if (p.saver_mode == SAVER_SYSTEM) SDL_EnableScreenSaver();
  const bool summary = p.options.show_summary && make_summary(p);
  release_everything(p);
  if (summary) {
    SDL_Delay(10);
    show_message_box(nullptr, "Vexo Playback Summary", p.file_name.c_str(),
                     MESSAGE_ICON_INFORMATION, MESSAGE_BUTTONS_OK);
  }
  SDL_Quit();
  return 0;
}

// Gives idle time back to the system; oversleeping is paid back later.
void sleep_idle(PlayerState& p) {
  if (p.sleep_budget <= 0) return;
  if (p.sleep_budget > kMaxSleep) p.sleep_budget = kMaxSleep;
  const uint32_t start = now_ms();
  SDL_Delay(uint32_t(p.sleep_budget));
  p.sleep_budget -= int32_t(now_ms() - start);
  if (p.sleep_budget < kMaxDebt) p.sleep_budget = kMaxDebt;
}

int main_loop(PlayerState& p) {
  for (;;) {
    if (p.next_file_pending) {
      p.next_file_pending = 0;
      const int code = set_up_movie();
      if (code != kContinue) return end_run(p, code);
      continue;
    }
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
      if (!dispatch_event(event)) return shut_down(p);
      continue;
    }
    if (saver_previews(p.saver_mode) && !p.quitting && preview_window_gone()) {
      // The other program's window went, and the child with it.
      p.quitting = 1;
      destroy_window();
      continue;
    }
    if (p.preview_start) {
      // A preview starts playing half a second late.
      if (now_ms() - p.preview_start > SAVER_PREVIEW_DELAY_MS)
        p.preview_start = 0;
      else
        SDL_Delay(1);
      continue;
    }
    service_playback();
    if (p.paused || (!p.has_focus && p.options.pause_on_focus_loss)) p.sleep_budget += 5;
    sleep_idle(p);
    if (p.logo_showing && !p.quitting &&
        (now_ms() > p.logo_end_time || !p.movie || p.end_now == 2)) {
      p.quitting = 1;
      destroy_window();
    }
  }
}

}  // namespace

int run_player(int argc, char** argv) {
  PlayerState& p = player();
  reset_state(p);

  const bool saver = argc > 0 && is_screen_saver_name(argv[0]);
  p.saver_mode = saver ? SAVER_RUN : SAVER_NONE;
  const std::string line =
      assemble_command_line(embedded_command_line(), process_command_line(argc, argv), saver);

  // The window-surface styles write into the window's own memory; drawn
  // through a renderer instead it costs a texture upload per frame, in
  // software when the display has no GPU (an environment setting wins).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The screen size is part of the options, so the display comes first.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) SDL_Log("doredode: no display: %s", SDL_GetError());
  primary_screen(&p.screen_width, &p.screen_height);

  ParseContext context{saver, p.screen_width, p.screen_height, read_quick_play, nullptr};
  ParsedCommandLine parsed;
  parse_command_line(line, context, &parsed);
  p.options = parsed.options;
  p.command_line = parsed.names;
  p.extra_copy_flags = p.options.copy_flags_extra;
  p.picture_x = p.options.window_x;
  p.picture_y = p.options.window_y;
  // The trace file is a path like a movie name: '\' stands for '/', which
  // the switches before /+ would take for their own.
  if (parsed.has_profiler) vexo::start_profiler_client(movie_path(parsed.profiler_text).c_str());

  // Two decode threads split each frame on a machine with more than one processor.
  int processors = SDL_GetCPUCount();
  if (processors < 1) processors = 1;
  vexo::start_async_thread(0);
  p.second_async_thread = processors > 1 && vexo::start_async_thread(1) ? 1 : 0;

  if (saver) {
    p.saver_mode = parse_saver_argument(saver_argument_text(argc, argv));
    const int code = dispatch_saver_mode(p);
    if (code >= 0) return end_run(p, code);
  }
  if (needs_help(parsed)) return end_run(p, show_help());
  // Our programs refuse pictures beyond 64 megapixels, as vexotool does.
  vexo::set_max_picture_area(vexo::PROGRAM_PICTURE_AREA_LIMIT);
  if (p.options.display_mode.width)
    vexo::request_display_mode(p.options.display_mode.width, p.options.display_mode.height,
                               p.options.display_mode.depth_code);

  p.need_border_fill = 1;
  if (!create_window()) {
    show_message_box(nullptr, "Windows", "Error creating window.", MESSAGE_ICON_ERROR,
                     MESSAGE_BUTTONS_OK);
    return end_run(p, 1);
  }
  if (p.options.show_stats && !open_stats_font()) p.options.show_stats = false;
  vexo::set_sound_output(vexo::sound_output_for_choice(uint32_t(p.options.sound_output), nullptr));

  p.saved_list = p.command_line;
  next_name(p.command_line, &p.file_name);
  if (!p.file_name.empty() && !p.command_line.empty()) {
    p.list_passes = p.options.movie_loops;
    p.movie_passes = 1;
  } else {
    p.movie_passes = p.options.movie_loops;
  }
  p.next_file_pending = 1;
  return main_loop(p);
}

}  // namespace doredode
