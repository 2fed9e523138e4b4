// Several movies with tracks opened, stepped, paused and closed in random
// order from the caller's thread while the sound thread mixes them into a
// real device (SDL's dummy driver, which pulls at real-time pace on its own
// thread), the IO thread reads the streamed ones and two decode threads
// decode. Run under ThreadSanitizer and AddressSanitizer: races, deadlocks
// and use after close show there; here the engine's own books must balance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/playback/movie.h"
#include "sdk/decode/feed/sound_thread.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/playback/playback_support.h"
#include "tests/sound/sound_test_support.h"

namespace vexo::test {
namespace {

const std::vector<Backend> kBackends = all_backends();

// Ends the process (with the seed) if the run stops making progress.
class Watchdog {
 public:
  Watchdog(uint32_t seed, int seconds) : seed_(seed) {
    thread_ = std::thread([this, seconds] {
      for (int i = 0; i < seconds * 10 && !done_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done_.load()) {
        std::fprintf(stderr, "no progress: deadlock? seed %u\n", seed_);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    done_.store(true);
    thread_.join();
  }

 private:
  uint32_t seed_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Source {
  std::vector<uint8_t> image;
  std::string path;  // the same movie as a file, streamed through the IO thread
};

struct Open {
  MovieHandle* movie;
  uint32_t tracks;
  bool posted;       // a decode job is outstanding
  uint32_t pace;     // PACE_*
  double last_step;  // wall times
  double close_time;
  double resume_time;  // while paused
};

// How the caller steps a movie: as fast as it is picked, only when its clock
// says the next frame is due, or so rarely that it falls ever further behind
// (frames skipped, outputs run dry, sound restarted).
enum : uint32_t { PACE_FREE, PACE_CLOCK, PACE_STARVED, PACE_KINDS };
constexpr double kStarvedPeriod = 0.15;

class ManyMovies : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    start_async_thread(0);
    start_async_thread(1);
    const ToneMovie tones[] = {
        // Longer than the 0.75 s audio lead, so that underruns restart sound.
        {40, 25, 44100, 2, {440, 660}, 8000, 0, 16, 16},
        {30, 20, 22050, 2, {300, 500}, 8000, 0, 32, 16},
        {45, 30, 32000, 1, {1000, 0}, 8000, 0, 16, 32},
    };
    for (const ToneMovie& s : tones) {
      Source src;
      src.image = make_tone_movie(s);
      src.path = "/tmp/vexo_stress_" + std::to_string(getpid()) + "_" +
                 std::to_string(sources_.size()) + ".vxo";
      write_file_atomically(src.path.c_str(), src.image);
      sources_.push_back(std::move(src));
    }
  }
  static void TearDownTestSuite() {
    for (const Source& s : sources_) std::remove(s.path.c_str());
    sources_.clear();
  }
  static std::vector<Source> sources_;
};

std::vector<Source> ManyMovies::sources_;

uint32_t seed_for(const char* name) {
  if (const char* s = std::getenv("VEXO_STRESS_SEED"))
    return uint32_t(std::strtoul(s, nullptr, 10));
  return uint32_t(std::random_device{}()) ^ uint32_t(name[0]);
}

TEST_P(ManyMovies, OpenStepPauseAndCloseInRandomOrderWhileMixing) {
  for (const Source& s : sources_) ASSERT_FALSE(s.image.empty());
  ASSERT_EQ(set_sound_output(GetParam().opener), 1u);
  const uint32_t seed = seed_for(GetParam().name);
  std::printf("[ %s ] seed %u (VEXO_STRESS_SEED repeats it)\n", GetParam().name, seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Watchdog watchdog(seed, 120);
  std::mt19937 rng(seed);
  std::vector<Open> open;
  uint32_t opened = 0, frames = 0, resyncs = 0;

  bool kept_last = false;  // the last movie closed keeps the threads
  auto close_at = [&](size_t i) {
    kept_last = (open[i].movie->open_flags & OPEN_KEEP_THREADS) != 0;
    frames += movie_of(open[i].movie)->frames_played;
    resyncs += movie_of(open[i].movie)->sound_resync_count;
    close_movie(open[i].movie);  // waits for a posted decode itself
    open.erase(open.begin() + long(i));
  };

  const double start = wall_seconds();
  auto seconds = [&](double low, double high) {
    return low + (high - low) * double(rng() % 1000) / 1000.0;
  };
  for (double now = start; now - start < 3.0; now = wall_seconds()) {
    const uint32_t action = rng() % 1000;
    if (open.size() < 4 && (open.empty() || action < 20)) {
      const Source& src = sources_[rng() % sources_.size()];
      const uint32_t ids[2] = {0, 0};  // the same track twice is played twice
      const uint32_t tracks = 1 + rng() % 2;
      set_sound_tracks(tracks, ids);
      const bool from_file = rng() % 2;
      // Some leave the sound and IO threads idling when they close last.
      const uint32_t flags = OPEN_SOUND_TRACKS | (rng() % 4 == 0 ? OPEN_KEEP_THREADS : 0);
      MovieHandle* m = from_file ? open_movie(src.path.c_str(), flags)
                                 : open_movie(src.image.data(), OPEN_FROM_MEMORY | flags);
      ASSERT_NE(m, nullptr) << get_last_error();
      ASSERT_EQ(movie_of(m)->played_track_count, tracks);
      // As a player does: the first frame's decode is posted at once.
      ASSERT_EQ(start_async_decode(m, rng() % 2), 1u) << get_last_error();
      const uint32_t pace = rng() % PACE_KINDS;
      // A starved movie needs a while before its sound restarts.
      const double life = pace == PACE_STARVED ? seconds(2.0, 3.0) : seconds(0.3, 3.0);
      open.push_back({m, tracks, true, pace, now, now + life, 0});
      ++opened;
      continue;
    }
    const size_t i = rng() % open.size();
    Open& o = open[i];
    if (now >= o.close_time) {
      close_at(i);
    } else if (o.resume_time != 0) {
      if (now >= o.resume_time) {
        pause_movie(o.movie, 0);
        o.resume_time = 0;
      }
    } else if (action < 21) {
      // Routing from the caller's thread while the sound thread feeds.
      uint32_t speakers[8];
      for (uint32_t& s : speakers) s = rng() % 8;
      set_speaker_volumes(o.movie, 0, rng() % 2 ? speakers : nullptr, rng() % 9);
    } else if (action < 22) {
      // Another back-end cannot be installed while tracks are open.
      const SoundOutputOpener other =
          kBackends[0].opener == GetParam().opener ? kBackends[1].opener : kBackends[0].opener;
      EXPECT_EQ(set_sound_output(other), 0u);
    } else if (action < 25 && o.pace != PACE_STARVED) {
      pause_movie(o.movie, 1);
      o.resume_time = now + seconds(0.02, 0.3);
    } else if (o.pace != PACE_STARVED || now - o.last_step >= kStarvedPeriod) {
      // The player's cycle on one movie, one half at a time.
      o.last_step = now;
      if (o.posted) {
        if (o.pace != PACE_CLOCK || !wait_for_frame(o.movie)) {
          EXPECT_EQ(wait_async_decode(o.movie), 1u);
          o.posted = false;
        }
      } else {
        next_frame(o.movie);
        o.posted = start_async_decode(o.movie, rng() % 2) != 0;
        EXPECT_TRUE(o.posted) << get_last_error();
      }
    }
    if (rng() % 3 == 0) sleep_ms(1 + rng() % 4);  // the sound thread gets its turns
  }
  while (!open.empty()) close_at(rng() % open.size());
  std::printf("[ %s ] %u opens, %u frames decoded, %u sound restarts\n", GetParam().name, opened,
              frames, resyncs);

  EXPECT_EQ(g_sound.open_track_count, 0u);
  EXPECT_EQ(g_sound.thread_users, 0u);
  // The last close stopped the thread, unless that movie keeps it.
  EXPECT_EQ(g_sound.thread_running, kept_last ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ManyMovies, ::testing::ValuesIn(kBackends),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vexo::test
