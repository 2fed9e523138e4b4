// Seeking in a 1920x1080, 30 fps movie streamed from a file, until the
// target is in the caller's buffer (seek_movie, then copy_to_buffer):
//   seek_random     a random frame, seeking from frame 1 (so that nothing is
//                   reused from the frame shown before)
//   seek_gop_end    the last frame of a keyframe interval: the longest way
//   seek_keyframe   a random keyframe
// for keyframes every 2 s and every 10 s, on one decode thread and split over
// two. The peer, measured in the same run, is one frame of straight playback
// (next_frame, decode, copy): x_frame says how many such frames a seek costs.
// for busy and light pictures (see Content). Counters: ms per seek (mean and
// worst) and frames decoded on the way.
//
// The movie's packets come from our encoder: a keyframe and a run of inter
// frames of a moving, textured picture, repeated to make intervals of any
// length (decoding an inter packet costs the same whatever its reference).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/playback/async_decode.h"
#include "sdk/encode/container_writer.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/encode/synthetic.h"

namespace vexo {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kFps = 30;
constexpr uint32_t kSeconds = 12;
constexpr uint32_t kEncoded = 12;  // pictures actually encoded

struct Packets {
  std::vector<uint8_t> key;
  std::vector<std::vector<uint8_t>> inter;
};

// Content: busy (the whole textured picture pans, every block is coded with
// coefficients: about 65 KB per inter frame) or light (only the top quarter
// pans over a still picture, as in much real footage).
enum Content { CONTENT_BUSY = 0, CONTENT_LIGHT = 1 };

Packets encode_packets(Content content) {
  Packets p;
  EncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.rate_dividend = kFps;
  config.rate_divider = 1;
  MovieEncoder* e = open_encoder(config);
  if (!e) return p;
  const vexo_test::Frame420 still = vexo_test::make_frame(kWidth, kHeight, 0, 0, 11);
  for (uint32_t f = 0; f < kEncoded; ++f) {
    vexo_test::Frame420 pic = vexo_test::make_frame(kWidth, kHeight, int(f) * 4, int(f), 11);
    if (content == CONTENT_LIGHT) {
      const size_t y_from = size_t(kHeight / 4) * kWidth, c_from = y_from / 4;
      std::copy(still.y.begin() + long(y_from), still.y.end(), pic.y.begin() + long(y_from));
      std::copy(still.cb.begin() + long(c_from), still.cb.end(), pic.cb.begin() + long(c_from));
      std::copy(still.cr.begin() + long(c_from), still.cr.end(), pic.cr.begin() + long(c_from));
    }
    EncoderPicture picture{pic.y.data(), kWidth, pic.cb.data(), pic.cr.data(), kWidth / 2,
                           nullptr,      0};
    encoder_add_picture(e, picture);
  }
  std::vector<uint8_t> image;
  encoder_finish(e, image);
  close_encoder(e);
  // Packets by the index: header 44 bytes, no tracks.
  auto entry = [&](uint32_t i) {
    uint32_t v;
    std::memcpy(&v, image.data() + 44 + 4 * i, 4);
    return v & ~1u;
  };
  for (uint32_t f = 0; f < kEncoded; ++f) {
    std::vector<uint8_t> packet(image.begin() + entry(f), image.begin() + entry(f + 1));
    if (f == 0)
      p.key = std::move(packet);
    else
      p.inter.push_back(std::move(packet));
  }
  return p;
}

const Packets& encoded_packets(Content content) {
  static Packets packets[2] = {encode_packets(CONTENT_BUSY), encode_packets(CONTENT_LIGHT)};
  return packets[content];
}

struct SeekMovie {
  std::string folder, path;
  MovieHandle* movie = nullptr;
  uint32_t gop = 0;
  SeekMovie(uint32_t gop_seconds, Content content) : gop(gop_seconds * kFps) {
    const Packets& p = encoded_packets(content);
    if (p.inter.empty()) return;
    MovieLayout layout{};
    layout.revision = 'i';
    layout.width = kWidth;
    layout.height = kHeight;
    layout.rate_dividend = kFps;
    layout.rate_divider = 1;
    for (uint32_t f = 0; f < kSeconds * kFps; ++f) {
      const uint32_t in_gop = f % gop;
      layout.frames.push_back(
          {in_gop == 0 ? p.key : p.inter[(in_gop - 1) % p.inter.size()], in_gop == 0});
    }
    const char* base = getenv("TMPDIR");
    folder = std::string(base && *base ? base : "/tmp") + "/vexo_seek_bench_XXXXXX";
    if (!mkdtemp(folder.data())) return;
    path = folder + "/movie.vxo";
    if (!write_file(path.c_str(), container_finish(layout))) return;
    movie = open_movie(path.c_str(), 0);
  }
  ~SeekMovie() {
    close_movie(movie);
    if (!path.empty()) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

std::vector<uint32_t>& picture_buffer() {
  static std::vector<uint32_t> buffer(size_t(kWidth) * kHeight);
  return buffer;
}

void show(MovieHandle* m) {
  copy_to_buffer(m, picture_buffer().data(), int32_t(kWidth * 4), kHeight, kWidth, kHeight,
                 SURFACE_RGBX32);
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Decode threads: 0 always, 1 for the split cases. Thread 1 cannot be
// stopped again, so the one-thread cases are registered (and run) first.
bool set_up_threads(benchmark::State& state, bool split) {
  start_async_thread(0);
  if (split) start_async_thread(1);
  if (!split && async_thread_running(1)) {
    state.SkipWithError("a second decode thread runs already: run the one-thread cases first");
    return false;
  }
  return true;
}

// The peer: one frame of straight playback.
double straight_frame_ms(MovieHandle* m, uint32_t second) {
  seek_movie(m, 2);
  const uint32_t frames = 30;
  const double t0 = now_ms();
  for (uint32_t i = 0; i < frames; ++i) {
    next_frame(m);
    start_async_decode(m, second);
    wait_async_decode(m);
    show(m);
  }
  return (now_ms() - t0) / frames;
}

enum Kind { SEEK_RANDOM, SEEK_GOP_END, SEEK_KEYFRAME };

void run_seeks(benchmark::State& state, Kind kind) {
  const uint32_t gop_seconds = uint32_t(state.range(0));
  const bool split = state.range(1) != 0;
  if (!set_up_threads(state, split)) return;
  SeekMovie sm(gop_seconds, Content(state.range(2)));
  MovieHandle* m = sm.movie;
  if (!m) {
    state.SkipWithError("could not make the movie");
    return;
  }
  const uint32_t frames = m->frame_count, gops = frames / sm.gop;
  std::mt19937 rng(1234 + gop_seconds);
  double total = 0, worst = 0, on_the_way = 0;
  uint32_t seeks = 0;
  for (auto _ : state) {
    uint32_t target;
    switch (kind) {
      case SEEK_RANDOM:
        target = 1 + rng() % frames;
        break;
      case SEEK_GOP_END:
        target = (seeks % gops + 1) * sm.gop;
        break;
      default:
        target = (rng() % gops) * sm.gop + 1;
        break;
    }
    if (kind != SEEK_KEYFRAME) seek_movie(m, 1);  // nothing reusable from before
    const double t0 = now_ms();
    if (!seek_movie(m, target)) {
      state.SkipWithError(get_last_error());
      break;
    }
    show(m);
    const double ms = now_ms() - t0;
    state.SetIterationTime(ms / 1000);
    total += ms;
    worst = std::max(worst, ms);
    on_the_way += target - get_keyframe_before(m, target);
    ++seeks;
  }
  if (!seeks) return;
  const double frame_ms = straight_frame_ms(m, split ? 1 : 0);
  state.counters["ms_per_seek"] = total / seeks;
  state.counters["worst_ms"] = worst;
  state.counters["frames_on_the_way"] = on_the_way / seeks;
  state.counters["frame_ms"] = frame_ms;
  state.counters["x_frame"] = frame_ms > 0 ? total / seeks / frame_ms : 0;
}

}  // namespace
}  // namespace vexo

// One-thread cases first: the split ones start the second decode thread.
int main(int argc, char** argv) {
  struct Case {
    const char* name;
    vexo::Kind kind;
  };
  const Case cases[] = {{"seek_random", vexo::SEEK_RANDOM},
                        {"seek_gop_end", vexo::SEEK_GOP_END},
                        {"seek_keyframe", vexo::SEEK_KEYFRAME}};
  for (int64_t split : {0, 1})
    for (const Case& c : cases)
      benchmark::RegisterBenchmark(c.name, vexo::run_seeks, c.kind)
          ->ArgNames({"gop_s", "split", "light"})
          ->ArgsProduct({{2, 10}, {split}, {0, 1}})
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
