/*
 * Runs the player as a child process under timeout and inspects it from outside through files and
 * X tools. start_player builds the environment and spawns; wait_player polls, and on exit fills
 * status and stderr_text and sets pid to -1, which the other process calls read as "nothing to
 * stop". Window functions pass the id from find_window to shell commands and parse the printed
 * text. The run's dir must be set before start_player, since capture, settings and stderr paths
 * are built from it.
 */
#include "tests/player_e2e/player_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace player_test {

bool have_x_display() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // An unset or empty SDL_VIDEODRIVER leaves the choice to SDL, so only a different named driver
  // rules the display out.
  return std::getenv("DISPLAY") && (!driver || !*driver || std::strcmp(driver, "x11") == 0);
}

std::string make_run_dir(const std::string& tag) {
  std::string pattern = ::testing::TempDir() + "/doredode_" + tag + "_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return std::string();
  return std::string(buf.data());
}

bool start_player(PlayerRun* run, const std::vector<std::string>& args, int limit_s,
                  const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  // Comparing through the '=' keeps names whole: "PATH=" is five characters and does not match
  // "PATHEXT=". Entries of extra_env therefore need their '='.
  auto overridden = [&](const char* entry) {
    for (const std::string& e : extra_env)
      if (!std::strncmp(entry, e.c_str(), e.find('=') + 1)) return true;
    const char* fixed[] = {
        "SDL_AUDIODRIVER=", "SDL_DISKAUDIOFILE=", "VEXO_MESSAGE_BOX=", "XDG_CONFIG_HOME="};
    for (const char* f : fixed)
      if (!std::strncmp(entry, f, std::strlen(f))) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.push_back(*e);
  // The fixed entries, unless extra_env gives its own.
  const std::string fixed_values[] = {
      "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + run->dir + "/audio.raw", "VEXO_MESSAGE_BOX=no",
      "XDG_CONFIG_HOME=" + run->dir + "/config"};
  // Inherited values of these names were dropped above, so the child sees one entry per name: the
  // caller's or this one.
  for (const std::string& f : fixed_values) {
    bool given = false;
    for (const std::string& e : extra_env)
      given = given || !e.compare(0, f.find('=') + 1, f, 0, f.find('=') + 1);
    if (!given) env.push_back(f);
  }
  for (const std::string& e : extra_env) env.push_back(e);
  mkdir((run->dir + "/config").c_str(), 0700);

  // At limit_s timeout sends TERM, then KILL two seconds later; a run ended by the TERM reports
  // status 124.
  std::vector<std::string> argv = {"timeout", "-k", "2", std::to_string(limit_s),
                                   run->program.empty() ? std::string(DOREDODE) : run->program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv and env, so neither vector may change before the
  // spawn.
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string err = run->dir + "/stderr.txt";
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&run->pid, "timeout", &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  // Success means only that timeout started. A player it cannot find shows up later as exit status
  // 127.
  return rc == 0;
}

bool wait_player(PlayerRun* run, int timeout_ms) {
  // Never started or already collected: status and stderr_text stay as they are, so repeated calls
  // do no harm.
  if (run->pid <= 0) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(run->pid, &st, WNOHANG);
    if (r == run->pid) {
      // Death by a signal follows the shell's convention: KILL (9) gives 137.
      run->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      run->pid = -1;
      run->stderr_text = read_file(run->dir + "/stderr.txt");
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    sleep_ms(10);
  }
}

void stop_player(PlayerRun* run) {
  if (run->pid > 0) {
    // The negative pid addresses the whole group; KILL to timeout alone could not be passed on and
    // would leave the player running.
    kill(-run->pid, SIGKILL);
    wait_player(run, 3000);
  }
}

std::string unique(const std::string& tag) { return tag + std::to_string(getpid()); }

// A false answer has also collected the process, so status and stderr_text are then set.
bool player_running(PlayerRun* run) { return !wait_player(run, 0); }

std::string shell(const std::string& command) {
  // Only stdout is captured and the exit status is dropped; a caller that needs it has to print
  // it, as with "echo $?".
  FILE* p = popen(command.c_str(), "r");
  if (!p) return std::string();
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::string find_window(const std::string& pattern, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches at least once, even with a timeout of 0; of several matches the last id listed wins.
  do {
    std::string out = shell("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    std::istringstream lines(out);
    std::string id, last;
    while (lines >> id) last = id;
    if (!last.empty()) return last;
    sleep_ms(20);
  } while (std::chrono::steady_clock::now() < end);
  return std::string();
}

std::string window_name(const std::string& id) {
  std::string n = shell("xdotool getwindowname " + id + " 2>/dev/null");
  while (!n.empty() && n.back() == '\n') n.pop_back();
  return n;
}

bool window_size(const std::string& id, int* width, int* height) {
  const std::string out =
      shell((id == "root" ? std::string("xwininfo -root") : "xwininfo -id " + id) + " 2>/dev/null");
  // A missing label, as when the window is gone, returns false with both outputs untouched. The 7
  // and 8 below are the label lengths.
  const size_t w = out.find("Width: "), h = out.find("Height: ");
  if (w == std::string::npos || h == std::string::npos) return false;
  *width = std::atoi(out.c_str() + w + 7);
  *height = std::atoi(out.c_str() + h + 8);
  return true;
}

void send_keys(const std::string& id, const std::string& keys) {
  // keys stays unquoted so that "Right space" becomes two key presses in order.
  shell("xdotool key --window " + id + " " + keys + " 2>/dev/null");
}

bool screenshot(const std::string& id, Image* out) {
  const std::string ppm = shell("import -silent -window " + id + " -depth 8 ppm:- 2>/dev/null");
  int w = 0, h = 0, maxval = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    return false;
  // %n is not counted in sscanf's result. For "P6 128 96 255" used is 13, one whitespace byte
  // follows, and the pixels start at 14.
  const size_t start = size_t(used) + 1, size = size_t(w) * h * 3;
  if (ppm.size() < start + size) return false;
  out->width = w;
  out->height = h;
  out->rgb.assign(ppm.begin() + long(start), ppm.begin() + long(start + size));
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened yields an empty string, not an error.
  s << f.rdbuf();
  return s.str();
}

void copy_file(const std::string& from, const std::string& to) {
  std::ofstream(to, std::ios::binary) << read_file(from);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace player_test
