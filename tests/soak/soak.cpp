// vexo_soak [SECONDS [SEED]]: eight movie slots on four threads.
// Each thread opens its slots' movies (from memory or streamed from files),
// steps them on the two shared decode threads (the threads wait for results
// at once) with their sound tracks playing into the fake audio device, copies frames, pauses and
// closes them, in random order, until the time is up (default 20 s). Then it reports the peak
// memory and checks that the descriptors, threads and heap bytes in use are what they were before
// the first movie: exit 1 if not, or if anything failed on the way.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "platform/os/audio_host.h"
#include "tests/support/fake_audio.h"
#include "sdk/encode/movie_encoder.h"

namespace {

constexpr uint32_t kThreads = 4, kSlotsPerThread = 2;
constexpr uint32_t kStallSeconds = 60;
constexpr long kHeapSlack = 4096;

struct Source {
  std::vector<uint8_t> image;
  std::string path;  // the same movie as a file, streamed through the IO thread
};

struct Counts {
  uint32_t fds, tasks;
  size_t heap;  // bytes in use on the heap
};

uint32_t entries(const char* dir) {
  uint32_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

Counts counts() {
  return {entries("/proc/self/fd"), entries("/proc/self/task"), mallinfo2().uordblks};
}

bool make_source(uint32_t k, const std::string& dir, Source& s) {
  vexo::EncoderConfig c;
  c.width = 48 + 16 * (k % 4);
  c.height = 32 + 8 * (k % 3);
  c.rate_dividend = 25 + 5 * (k % 2);
  c.rate_divider = 1;
  c.revision = "ihgi"[k % 4];
  c.flags = k % 3 == 1 ? vexo::ENCODE_ALPHA : 0;
  c.keyframe_interval = 8;
  c.quality = 50;
  const uint32_t tracks = k % 3;  // 0, 1 or 2 tracks
  for (uint32_t t = 0; t < tracks; ++t)
    c.tracks.push_back(
        {t, t ? 22050u : 44100u, 2 - t, 16, t ? vexo::AUDIO_CODEC_DCT : vexo::AUDIO_CODEC_DFT, 50});
  vexo::MovieEncoder* e = vexo::open_encoder(c);
  if (!e) return false;
  const uint32_t frames = 30 + 10 * k;
  std::vector<uint8_t> y(c.width * c.height), cb((c.width / 2) * (c.height / 2)), cr(cb.size()),
      a(y.size());
  bool ok = true;
  for (uint32_t f = 0; ok && f < frames; ++f) {
    for (uint32_t i = 0; i < y.size(); ++i) {
      y[i] = uint8_t(i * 3 + f * 5 + k);
      a[i] = uint8_t(i + f);
    }
    for (uint32_t i = 0; i < cb.size(); ++i) {
      cb[i] = uint8_t(128 + ((i + f) % 32));
      cr[i] = uint8_t(128 - ((i * 2 + f) % 32));
    }
    ok = vexo::encoder_add_picture(e,
                                   {y.data(), c.width, cb.data(), cr.data(), c.width / 2,
                                    (c.flags & vexo::ENCODE_ALPHA) ? a.data() : nullptr, c.width});
  }
  for (uint32_t t = 0; ok && t < tracks; ++t) {
    const auto& tr = c.tracks[t];
    const uint32_t n = tr.sample_rate * frames / c.rate_dividend + tr.sample_rate;
    std::vector<int16_t> pcm(size_t(n) * tr.channels);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 37 % 2000) * 8 - 8000);
    ok = vexo::encoder_add_audio(e, t, pcm.data(), n);
  }
  ok = ok && vexo::encoder_finish(e, s.image);
  vexo::close_encoder(e);
  s.path = dir + "/movie" + std::to_string(k) + ".vxo";
  if (ok) {
    FILE* f = std::fopen(s.path.c_str(), "wb");
    ok = f && std::fwrite(s.image.data(), 1, s.image.size(), f) == s.image.size();
    if (f) ok = std::fclose(f) == 0 && ok;
  }
  return ok;
}

struct Shared {
  std::vector<Source> sources;
  std::chrono::steady_clock::time_point end;
  std::atomic<uint32_t> open{0}, peak_open{0}, opens{0}, frames{0}, copies{0}, failures{0};
  std::atomic<uint32_t> progress{0};  // bumped by every step of every thread
  std::mutex report;
};

void wait_decode(vexo::MovieHandle* m) { vexo::wait_async_decode(m); }

struct Slot {
  vexo::MovieHandle* movie = nullptr;
  std::vector<uint8_t> pixels;
};

void fail(Shared& sh, const char* what) {
  std::lock_guard<std::mutex> hold(sh.report);
  std::fprintf(stderr, "vexo_soak: %s: %s\n", what, vexo::get_last_error());
  ++sh.failures;
}

// The frame on decode thread 0, or split between threads 0 and 1.
void post(vexo::MovieHandle* m, std::mt19937& rng) { vexo::start_async_decode(m, rng() % 2); }

void open_slot(Shared& sh, Slot& s, std::mt19937& rng) {
  const Source& src = sh.sources[rng() % sh.sources.size()];
  uint32_t flags = 0;
  if (rng() % 2) flags |= vexo::OPEN_ALPHA;
  if (rng() % 4 == 0) flags |= uint32_t(1 + rng() % 6) << vexo::OPEN_DISPLAY_MODE_SHIFT;
  const bool from_memory = rng() % 2;
  if (from_memory)
    s.movie = vexo::open_movie(src.image.data(), flags | vexo::OPEN_FROM_MEMORY);
  else
    s.movie = vexo::open_movie(src.path.c_str(), flags | (rng() % 4 == 0 ? vexo::OPEN_PRELOAD : 0));
  if (!s.movie) return fail(sh, "open_movie");
  ++sh.opens;
  const uint32_t now = ++sh.open;
  for (uint32_t p = sh.peak_open.load(); now > p && !sh.peak_open.compare_exchange_weak(p, now);) {
  }
  if (rng() % 2) vexo::pause_movie(s.movie, 1);
  s.pixels.assign(size_t(s.movie->width) * s.movie->height * 4, 0);
  post(s.movie, rng);
}

void close_slot(Shared& sh, Slot& s) {
  vexo::close_movie(s.movie);
  s.movie = nullptr;
  --sh.open;
}

// A few frames of the player's cycle; the movie is closed at its end.
void step_slot(Shared& sh, Slot& s, std::mt19937& rng) {
  vexo::MovieHandle* m = s.movie;
  for (uint32_t n = 1 + rng() % 6; n; --n) {
    wait_decode(m);
    ++sh.frames;
    const uint32_t format = rng() % 2 ? vexo::SURFACE_BGRX32 : vexo::SURFACE_RGB565;
    const uint32_t bpp = format == vexo::SURFACE_BGRX32 ? 4 : 2;
    vexo::copy_to_buffer(m, s.pixels.data(), int32_t(m->width * bpp), m->height, m->width,
                         m->height, format | vexo::COPY_NO_SKIP);
    vexo::get_rects(m, format);
    ++sh.copies;
    if (m->current_frame >= vexo::get_complete_frames(m)) return close_slot(sh, s);
    vexo::next_frame(m);
    post(m, rng);
    ++sh.progress;
  }
}

void worker(Shared& sh, uint32_t seed) {
  std::mt19937 rng(seed);
  Slot slots[kSlotsPerThread];
  while (std::chrono::steady_clock::now() < sh.end) {
    Slot& s = slots[rng() % kSlotsPerThread];
    ++sh.progress;
    if (!s.movie) {
      open_slot(sh, s, rng);
      continue;
    }
    switch (rng() % 10) {
      case 0:
        close_slot(sh, s);
        break;
      case 1:
        vexo::pause_movie(s.movie, rng() % 2);
        break;
      default:
        step_slot(sh, s, rng);
        break;
    }
  }
  for (Slot& s : slots)
    if (s.movie) close_slot(sh, s);
}

// Movies, threads and the lazily made engine state of one whole cycle, so
// that what stays for the life of the process is in the baseline.
bool warm_up(const Shared& sh) {
  for (const Source& src : sh.sources) {
    vexo::MovieHandle* m = vexo::open_movie(src.path.c_str(), 0);
    if (!m) return false;
    vexo::start_async_decode(m, 1);
    vexo::wait_async_decode(m);
    vexo::close_movie(m);
  }
  return true;
}

// The IO and sound threads leave after the last close on their own time.
Counts settled(const Counts& want) {
  Counts now = counts();
  for (int i = 0; i < 300 && (now.tasks != want.tasks || now.fds != want.fds); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = counts();
  }
  return now;
}

// Four threads on the eight slots for the given time, with the fake device's
// clock following real time (what it plays is thrown away) and a watchdog.
void run_round(Shared& sh, std::chrono::milliseconds length, uint32_t seed) {
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      vexo::test::fake_audio_advance(5);
      vexo::test::fake_audio_clear_output();
    }
  });
  std::thread watchdog([&] {
    uint32_t last = sh.progress.load(), still = 0;
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const uint32_t now = sh.progress.load();
      still = now == last ? still + 1 : 0;
      last = now;
      if (still > kStallSeconds * 10) {
        std::fprintf(stderr, "vexo_soak: no progress for %u s: deadlock? seed %u\n", kStallSeconds,
                     seed);
        std::abort();
      }
    }
  });
  sh.end = std::chrono::steady_clock::now() + length;
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < kThreads; ++t)
    workers.emplace_back(worker, std::ref(sh), seed * 2654435761u + t);
  for (auto& w : workers) w.join();
  stop.store(true);
  device.join();
  watchdog.join();
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t seconds = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 20;
  const uint32_t seed =
      argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : uint32_t(std::random_device{}());
  std::printf("vexo_soak: %u s, seed %u (vexo_soak %u %u repeats it)\n", seconds, seed, seconds,
              seed);

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-soak-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("vexo_soak: mkdtemp");
    return 1;
  }
  Shared sh;
  sh.sources.resize(kThreads * kSlotsPerThread);
  bool ok = true;
  for (uint32_t k = 0; ok && k < sh.sources.size(); ++k) ok = make_source(k, dir, sh.sources[k]);
  if (!ok) std::fprintf(stderr, "vexo_soak: cannot make the movies: %s\n", vexo::encoder_error());

  const char* backend = nullptr;
  vexo::test::fake_audio_install(44100, 2, 0);
  ok = ok && vexo::set_sound_output(vexo::sound_output_for_choice(seed % 3, &backend)) == 1;
  ok = ok && vexo::start_async_thread(0) && vexo::start_async_thread(1) && warm_up(sh);
  if (!ok) {
    std::fprintf(stderr, "vexo_soak: set-up failed: %s\n", vexo::get_last_error());
    return 1;
  }
  // A short first round leaves what stays for the life of the process (the
  // sound thread's and each thread's lazily made state, grown buffers) in the
  // baseline; the counted round follows.
  run_round(sh, std::chrono::milliseconds(500), seed ^ 0x5EEDu);
  const Counts before = settled(counts());
  sh.opens = sh.frames = sh.copies = sh.peak_open = 0;
  run_round(sh, std::chrono::seconds(seconds), seed);

  const Counts after = settled(before);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  for (const Source& s : sh.sources) std::remove(s.path.c_str());
  rmdir(dir.c_str());

  const long heap_change = long(after.heap) - long(before.heap);
  std::printf(
      "vexo_soak: back-end %s, %u opens, %u frames decoded, %u copies, at most %u movies open at "
      "once\n",
      backend, sh.opens.load(), sh.frames.load(), sh.copies.load(), sh.peak_open.load());
  std::printf("vexo_soak: peak resident memory %ld KiB\n", ru.ru_maxrss);
  std::printf(
      "vexo_soak: descriptors %u -> %u, threads %u -> %u, heap in use %zu -> %zu bytes (%+ld)\n",
      before.fds, after.fds, before.tasks, after.tasks, before.heap, after.heap, heap_change);
  bool pass = sh.failures.load() == 0;
  if (after.fds != before.fds || after.tasks != before.tasks) {
    std::fprintf(stderr, "vexo_soak: descriptors or threads were not released\n");
    pass = false;
  }
  // Every movie's memory comes back at its close; what is left differs only
  // by the few hundred bytes the C++ runtime keeps per thread it has seen,
  // while a leak of even a few bytes per open passes the bound in a second.
  if (heap_change > kHeapSlack) {
    std::fprintf(stderr, "vexo_soak: %+ld heap bytes still in use\n", heap_change);
    pass = false;
  }
  if (sh.peak_open.load() < sh.sources.size() && seconds >= 2) {
    std::fprintf(stderr, "vexo_soak: never had all %zu movies open at once\n", sh.sources.size());
    pass = false;
  }
  std::fflush(stdout);
  std::printf("vexo_soak: %s\n", pass ? "passed" : "FAILED");
  return pass ? 0 : 1;
}
