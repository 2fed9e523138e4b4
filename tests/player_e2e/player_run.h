// Running the real player under the test X server: a private folder per
// run (settings, captured sound, stderr), windows found by title, keys sent
// with xdotool, the window read back as a picture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace player_test {

// True when the player can show real windows: an X server, and no other SDL
// video driver asked for (the sanitizer runs ask for the dummy one).
bool have_x_display();

#define NEED_DISPLAY()                  \
  if (!::player_test::have_x_display()) \
  GTEST_SKIP() << "needs the X server that scripts/test starts"

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top-down
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

struct PlayerRun {
  std::string dir;      // private folder of this run
  std::string program;  // the player to run; empty: the one built here
  pid_t pid = -1;
  int status = -1;          // exit status once finished
  std::string stderr_text;  // once finished
};

// A fresh folder under the test's temporary folder.
std::string make_run_dir(const std::string& tag);

// Starts the player (run->program, else doredode) with args (through timeout -k 2 limit_s) with
// sound to the disk device at dir/audio.raw, message boxes on stderr, settings in dir/config.
// extra_env holds NAME=value entries (PATH=... replaces PATH).
bool start_player(PlayerRun* run, const std::vector<std::string>& args, int limit_s,
                  const std::vector<std::string>& extra_env = {});

// Waits up to timeout_ms; true once the player ended (status and stderr set).
bool wait_player(PlayerRun* run, int timeout_ms);
// Whether it still runs.
bool player_running(PlayerRun* run);
// Ends a player still running (timeout leads its own process group: the
// player goes with it) and collects it.
void stop_player(PlayerRun* run);

// Stops the run's player when the test leaves, however it leaves.
struct RunGuard {
  PlayerRun* run;
  ~RunGuard() { stop_player(run); }
};

// tag followed by this process's id: names no other test run uses.
std::string unique(const std::string& tag);

// Output of a shell command.
std::string shell(const std::string& command);

// The window whose name matches the pattern (xdotool regex), or "" after
// timeout_ms.
std::string find_window(const std::string& pattern, int timeout_ms);
std::string window_name(const std::string& id);
// Client size of a window ("root": the screen).
bool window_size(const std::string& id, int* width, int* height);

void send_keys(const std::string& id, const std::string& keys);
bool screenshot(const std::string& id, Image* out);

std::string read_file(const std::string& path);
void copy_file(const std::string& from, const std::string& to);

void sleep_ms(int ms);

}  // namespace player_test
