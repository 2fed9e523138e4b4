#include "tools/doredode/logo.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/doredode/player_state.h"
#include "tools/doredode/settings.h"
#include "tools/doredode/stats_line.h"
#include "tools/doredode/window.h"

extern char** environ;

namespace doredode {

namespace {

pid_t g_opener;  // the last xdg-open started, until it is reaped

}  // namespace

void show_logo() {
  PlayerState& p = player();
  if (p.movie) {
    vexo::get_summary(p.movie, &p.summary);
    p.summary_taken = 1;
  }
  vexo::MovieHandle* logo = vexo::open_movie(logo_movie, vexo::OPEN_FROM_MEMORY);
  vexo::close_movie(p.movie);
  p.movie = nullptr;
  p.logo_showing = 1;
  if (!logo) {
    p.logo_end_time = 0;  // the main loop ends the run at once
    return;
  }
  p.movie = logo;
  vexo::start_async_decode(logo, p.second_async_thread);
  if (p.buffer) vexo::fill_window_black(p.buffer, 0, 0, 4096, 4096);
  p.movie_passes = 65536;
  p.logo_end_time = now_ms() + LOGO_SHOW_MS;
  p.options.show_stats = false;
  detach_stats_band();
  p.paused = 0;

  vexo::PresentationBuffer* b = p.buffer;
  if (b && b->width >= logo->width && b->height >= logo->height) {
    vexo::clear_buffer(b);
  } else {
    if (vexo::display_mode_changed() &&
        (p.screen_width < logo->width || p.screen_height < logo->height)) {
      // The changed mode cannot show the logo: give it up for the desktop.
      p.options.buffer_flags &= ~vexo::BUFFER_DISPLAY_MODE;
      vexo::close_buffer(b);
      b = p.buffer = nullptr;
      p.options.black_background = false;
    }
    // The logo is shown as it is: no stretch, no display-mode request.
    const uint32_t flags =
        p.options.buffer_flags & ~(vexo::SCALE_CLASS_MASK | vexo::BUFFER_DISPLAY_MODE);
    vexo::PresentationBuffer* fresh = vexo::open_buffer(p.window, logo->width, logo->height, flags);
    if (!fresh) {
      vexo::close_movie(logo);
      p.movie = nullptr;
      return;
    }
    vexo::close_buffer(b);
    b = p.buffer = fresh;
    if (!p.options.black_background) {
      int32_t x = int32_t(b->screen_width - logo->width) / 2;
      int32_t y = int32_t(b->screen_height - logo->height) / 2;
      p.placed_width = b->window_width - b->extra_width;
      p.placed_height = b->window_height - b->extra_height;
      SDL_SetWindowSize(p.window, int(p.placed_width), int(p.placed_height));
      SDL_SetWindowPosition(p.window, x, y);
      p.stats_height = 0;
      p.picture_x = 0;
      p.picture_y = 0;
    }
  }
  vexo::set_buffer_scale(b, b->width, b->height);
  p.picture_y += int32_t(b->height - logo->height) / 2;
  p.picture_x += int32_t(b->width - logo->width) / 2;
  vexo::set_buffer_offset(b, p.picture_x, p.picture_y);
  remember_placement();
}

void open_home_page() {
  char page[1024];
  read_setting(SETTING_HOME_PAGE, page, DEFAULT_HOME_PAGE, sizeof page);
  std::string url = std::string(page) + HOME_PAGE_QUERY;
  char program[] = "xdg-open";
  char* argv[] = {program, url.data(), nullptr};
  reap_home_page();
  if (posix_spawnp(&g_opener, program, nullptr, nullptr, argv, environ) != 0) {
    g_opener = 0;
    std::fprintf(stderr, "doredode: cannot start xdg-open for %s\n", url.c_str());
  }
}

void reap_home_page() {
  if (g_opener > 0 && waitpid(g_opener, nullptr, WNOHANG) != 0) g_opener = 0;
}

}  // namespace doredode
