#include "tools/doredode/movie_setup.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tools/doredode/command_line.h"
#include "tools/doredode/logo.h"
#include "tools/doredode/message_box.h"
#include "tools/doredode/picture_geometry.h"
#include "tools/doredode/player_state.h"
#include "tools/doredode/saver_mode.h"
#include "tools/doredode/settings.h"
#include "tools/doredode/speaker_routing.h"
#include "tools/doredode/update_check.h"
#include "tools/doredode/window.h"

namespace doredode {

namespace {

constexpr const char* kErrorTitle = "Vexo Error";
constexpr uint32_t kMaxRoutedTracks = 32;

// The settings the next open_movie consumes.
void apply_pre_open_settings(const PlayerOptions& o) {
  if (o.open_flags & vexo::OPEN_FRAME_RATE)
    vexo::set_frame_rate(uint32_t(o.rate_dividend), uint32_t(o.rate_divider));
  if (o.open_flags & vexo::OPEN_SOUND_TRACKS) vexo::set_sound_tracks(o.track_count, o.track_list);
  if (o.simulated_rate) vexo::set_simulated_rate(o.simulated_rate);
  if (o.open_flags & vexo::OPEN_IO_SIZE) vexo::set_io_buffer_size(uint32_t(o.io_buffer_size));
}

std::string own_executable() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, size_t(n));
}

// The decimal offset after position at in name (64-bit).
uint64_t offset_after(const std::string& name, size_t at) {
  return std::strtoull(name.c_str() + at + 1, nullptr, 10);
}

// What the weekly reminder needs from the player.
CheckDate local_today(void*) {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return CheckDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

void host_read_setting(void*, const char* name, char* out, const char* default_text,
                       uint32_t capacity) {
  read_setting(name, out, default_text, capacity);
}

void host_write_setting(void*, const char* name, const char* text) { write_setting(name, text); }

bool host_ask(void*, const char* caption, const char* text) {
  return show_message_box(player().window, caption, text, MESSAGE_ICON_QUESTION,
                          MESSAGE_BUTTONS_YES_NO) == MESSAGE_ANSWER_YES;
}

void host_open_address(void*, const char* address) {
  // The player closes right after; the browser outlives it.
  pid_t child = 0;
  start_web_browser(address, &child);
}

void host_pause(void*, uint32_t ms) { SDL_Delay(ms); }

void host_close_window(void*) { destroy_window(); }

constexpr UpdateCheckHost kUpdateHost{
    nullptr,  local_today,       host_read_setting, host_write_setting,
    host_ask, host_open_address, host_pause,        host_close_window};

// 1 when the user chose to look for a newer version instead of playing.
uint32_t ask_about_update() {
  if (!sibling_tool_present()) return 0;
  char root[1024];
  read_setting(SETTING_HOME_PAGE, root, DEFAULT_HOME_PAGE, sizeof root);
  return check_for_update(kUpdateHost, root);
}

vexo::MovieHandle* open_named_movie(PlayerState& p) {
  const std::string& name = p.file_name;
  const uint32_t flags = p.options.open_flags;
  if (!name.empty() && name[0] == ':') {
    // A movie appended to the player's own executable.
    vexo::set_file_offset(offset_after(name, 0));
    const std::string self = own_executable();
    return vexo::open_movie(self.c_str(), flags | vexo::OPEN_FILE_OFFSET);
  }
  const size_t bar = name.find('|');
  if (bar != std::string::npos) {
    vexo::set_file_offset(offset_after(name, bar));
    std::string file = name.substr(0, bar);
    if (!has_extension(file)) file += ".vxo";
    return vexo::open_movie(movie_path(file).c_str(), flags | vexo::OPEN_FILE_OFFSET);
  }
  std::string file = name;
  if (!has_extension(file)) file += ".vxo";
  vexo::MovieHandle* movie = vexo::open_movie(movie_path(file).c_str(), flags);
  if (movie) set_movie_title(movie_path(file));
  return movie;
}

// With the voice back-end every track plays on speakers of its own.
void route_tracks(vexo::MovieHandle* movie) {
  uint32_t ids[kMaxRoutedTracks], channels[kMaxRoutedTracks];
  uint32_t n = 0;
  for (uint32_t index; n < kMaxRoutedTracks; ++n) {
    const vexo::SoundOutput* out = vexo::get_played_track(movie, n, &index);
    vexo::TrackInfo info;
    if (!out || !vexo::get_track_info(movie, index, &info)) break;
    ids[n] = info.id;
    channels[n] = out->channels;
  }
  SpeakerRoute routes[kMaxRoutedTracks];
  route_to_speakers(channels, n, routes);
  for (uint32_t k = 0; k < n; ++k)
    vexo::set_speaker_volumes(movie, ids[k], routes[k].speakers, routes[k].count);
}

// The stretched size, and the doubling shortcut that lets the decoder's copy
// double the picture.
Size stretch_movie(PlayerState& p, vexo::MovieHandle* movie) {
  PlayerOptions& o = p.options;
  const StretchRequest request{o.width_num,  o.width_den,    o.height_num,
                               o.height_den, o.screen_width, o.screen_height};
  const Size s = stretch_size(request, movie->width, movie->height, vexo::SCALE_W_DOWN,
                              vexo::SCALE_H_DOWN, &o.buffer_flags);
  if (movie->open_flags & vexo::OPEN_DISPLAY_MODE) return s;
  const uint32_t option = doubling_option(movie->width, movie->height, s);
  if (option == 0) return s;
  o.buffer_flags &= ~SCALE_CLASS_BITS;
  if (option != 3) movie->height *= 2;
  if (option != 1) movie->width *= 2;
  movie->open_flags |= option << vexo::OPEN_DISPLAY_MODE_SHIFT;
  return s;
}

void fail_run(PlayerState& p, const char* text) {
  show_message_box(p.window, kErrorTitle, text, MESSAGE_ICON_ERROR, MESSAGE_BUTTONS_OK);
  destroy_window();
}

bool interlaced(uint32_t open_flags) {
  const uint32_t option = (open_flags & vexo::OPEN_DISPLAY_MODE) >> vexo::OPEN_DISPLAY_MODE_SHIFT;
  return option == 2 || option == 5 || option == 6;
}

}  // namespace

int set_up_movie() {
  PlayerState& p = player();
  apply_pre_open_settings(p.options);
  // Movies inside the player's own file never ask.
  if ((p.file_name.empty() || p.file_name[0] != ':') && ask_about_update()) return 1;
  vexo::MovieHandle* movie = open_named_movie(p);
  if (!movie) {
    fail_run(p, vexo::get_last_error());
    return 1;
  }
  p.movie = movie;
  if (p.options.sound_output == SOUND_OUTPUT_XAUDIO2) route_tracks(movie);
  vexo::start_async_decode(movie, p.second_async_thread);

  const Size stretched = stretch_movie(p, movie);
  if (p.options.black_background || p.options.show_stats) p.need_border_fill = 0;

  vexo::PresentationBuffer* b =
      vexo::open_buffer(p.window, movie->width, movie->height, p.options.buffer_flags);
  if (p.retired_buffer) {
    vexo::close_buffer(p.retired_buffer);
    p.retired_buffer = nullptr;
    // Closing the old buffer may have freed what the new one needs.
    if (!b) b = vexo::open_buffer(p.window, movie->width, movie->height, p.options.buffer_flags);
  }
  if (!b) {
    SDL_HideWindow(p.window);
    fail_run(p, vexo::get_buffer_error());
    vexo::close_movie(movie);
    p.movie = nullptr;
    return 1;
  }
  p.buffer = b;
  vexo::set_buffer_scale(b, stretched.width, stretched.height);
  place_window();
  if (interlaced(movie->open_flags)) {
    p.interlace_fill = 1;
    p.need_border_fill = 0;
  } else {
    p.interlace_fill = 0;
  }
  p.sleep_budget = 0;
  // The desktop's own saver stays off while this one runs in its place.
  if (p.saver_mode == SAVER_SYSTEM) SDL_DisableScreenSaver();
  return -1;
}

}  // namespace doredode
