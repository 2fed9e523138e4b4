// Plays the sync movie through the real player loop with a recording sound
// device and timed window updates, optionally pausing and resuming or
// moving the window about, and prints how far sound and picture drifted
// apart.
//   av_sync MOVIE SECONDS [--pauses N] [--window-ops] [--block FRAMES]
//          [--trace FILE] [PLAYER SWITCHES...]
// SECONDS is the movie's length; the trace lists each frame's sound: time
// after the first picture (ms), frame, offset (ms), playing stretch (-1:
// settling after a pause or resume). The exit status is 1 only when the run
// itself failed: the player failed, the device was replaced, or nothing
// was measured.
#include <SDL.h>
#include <vexo/vexo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/player/av_sync.h"
#include "bench/player/av_sync_code.h"
#include "tools/doredode/run_player.h"

namespace {

using namespace av_sync;

constexpr int64_t MS = 1000000;

void schedule_pauses(uint32_t cycles, std::vector<Action>& out) {
  // One second of play, then 0.4 s paused, from 1.5 s on.
  for (uint32_t i = 0; i < cycles; ++i) {
    const int64_t at = 1500 * MS + int64_t(i) * 1400 * MS;
    out.push_back({at, ACT_PAUSE, 0, 0, 0});
    out.push_back({at + 400 * MS, ACT_RESUME, 0, 0, 0});
  }
}

void schedule_window_ops(uint32_t seconds, std::vector<Action>& out) {
  static const Action kCycle[] = {
      {0, ACT_SIZE, 480, 360, 0}, {0, ACT_MOVE, 40, 30, 0},   {0, ACT_MINIMISE, 0, 0, 0},
      {0, ACT_RESTORE, 0, 0, 0},  {0, ACT_SIZE, 200, 150, 0}, {0, ACT_MOVE, 500, 300, 0},
      {0, ACT_SIZE, 640, 400, 0}, {0, ACT_MINIMISE, 0, 0, 0}, {0, ACT_RESTORE, 0, 0, 0},
      {0, ACT_SIZE, 320, 240, 0},
  };
  const int64_t end = int64_t(seconds) * 1000 * MS - 1500 * MS;
  uint32_t k = 0;
  for (int64_t at = 1500 * MS; at < end; at += 600 * MS, ++k) {
    Action a = kCycle[k % (sizeof kCycle / sizeof kCycle[0])];
    a.due = at;
    out.push_back(a);
  }
}

uint32_t count_done(const std::vector<Action>& actions) {
  uint32_t n = 0;
  for (const Action& a : actions) n += a.done ? 1 : 0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: av_sync MOVIE SECONDS [--pauses N] [--window-ops] [--block FRAMES] "
                 "[--trace FILE] [SWITCHES...]\n");
    return 2;
  }
  const uint32_t seconds = uint32_t(std::strtoul(argv[2], nullptr, 10));
  uint32_t pauses = 0;
  bool window_ops = false;
  const char* trace_path = nullptr;
  uint32_t block = DEVICE_BLOCK;
  std::vector<char*> player_args{const_cast<char*>("doredode"), argv[1]};
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pauses") && i + 1 < argc) {
      pauses = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
      block = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--trace") && i + 1 < argc) {
      trace_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--window-ops")) {
      window_ops = true;
    } else {
      player_args.push_back(argv[i]);
    }
  }
  if (seconds == 0 || seconds > 600 || block < 64 || block > MAX_DEVICE_BLOCK) {
    std::fprintf(stderr, "av_sync: SECONDS must be 1..600, the block 64..%u\n", MAX_DEVICE_BLOCK);
    return 2;
  }
  const uint32_t frames = seconds * RATE;
  // Room for the movie, every pause, the closing logo and slack.
  const uint32_t wall_seconds = seconds + pauses + 15;
  install_recording_device(wall_seconds, block);
  reserve_pictures(frames);
  PictureRecord& pictures = picture_record();
  if (pauses) schedule_pauses(pauses, pictures.actions);
  if (window_ops) schedule_window_ops(seconds, pictures.actions);

  // A run that hangs is ended, as a user closing the window would.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const int64_t limit = now_ns() + int64_t(wall_seconds + 15) * 1000 * MS;
    while (!finished && now_ns() < limit) SDL_Delay(50);
    if (finished) return;
    std::fprintf(stderr, "av_sync: the player did not finish in time\n");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const int64_t start = now_ns();
  const int rc = doredode::run_player(int(player_args.size()), player_args.data());
  const double wall = double(now_ns() - start) / 1e9;
  finished = true;
  watchdog.join();

  const bool own_device = recording_device_installed();
  const bool left_open = release_recording_device();
  const SoundRecord& sound = sound_record();
  std::FILE* trace = trace_path ? std::fopen(trace_path, "w") : nullptr;
  const SyncFigures f = analyse(sound, pictures, frames, trace);
  if (trace) std::fclose(trace);

  std::string switches;
  for (size_t i = 2; i < player_args.size(); ++i) switches += std::string(" ") + player_args[i];
  std::printf("run:%s style %s, %u s movie, %.2f s wall, player exit %d\n", switches.c_str(),
              *pictures.style ? pictures.style : "?", seconds, wall, rc);
  std::printf("device: ours %s, %u-frame pulls, opened %u, closed %u%s, %.2f s of sound pulled%s\n",
              own_device ? "yes" : "NO (replaced)", sound.block, sound.opens, sound.closes,
              left_open ? " (left open by the player: closed by the harness)" : "",
              double(sound.samples.size()) / SAMPLE_RATE,
              sound.blocks_dropped ? " (record full, some dropped)" : "");
  std::printf("pictures: %zu of %u numbers shown, %llu updates (%llu unreadable)\n",
              pictures.arrivals.size(), frames, (unsigned long long)pictures.updates,
              (unsigned long long)pictures.unreadable);
  std::printf("bursts: %u heard, %u matched to pictures, %u cut short and left out\n", f.bursts,
              f.matched, f.broken_bursts);
  std::printf(
      "offset (sound minus picture, ms): first %.1f, mean %.1f, max |.| after 1 s %.1f, "
      "max |.| overall %.1f\n",
      f.first_ms, f.mean_ms, f.max_after_first_ms, f.max_ms);
  if (pauses) {
    std::printf("pauses: %u of %zu actions done; stretch means (ms):", count_done(pictures.actions),
                pictures.actions.size());
    for (double m : f.stretch_means_ms) std::printf(" %.1f", m);
    std::printf("\ndrift per pause cycle: %.2f ms\n", f.drift_per_cycle_ms);
  }
  if (window_ops)
    std::printf("window changes: %u of %zu done; %llu event polls found the window minimised\n",
                count_done(pictures.actions), pictures.actions.size(),
                (unsigned long long)pictures.minimised_polls);
  std::printf(
      "longest wait while playing: picture %.1f ms, sound burst %.1f ms (a frame is %.1f)\n",
      f.longest_picture_gap_ms, f.longest_burst_gap_ms, 1000.0 / RATE);
  std::fflush(stdout);

  if (rc != 0 || !own_device || sound.opens == 0 || f.matched == 0) {
    std::fprintf(stderr, "av_sync: the run failed\n");
    return 1;
  }
  return 0;
}
