// Encoding speed at 1920×1080 and 640×360, default quality, on one thread
// and on one thread per processor: a keyframe followed by inter frames of a
// photo pan (drawn at build time; a moving synthetic picture when it is
// missing). Counters: fps, and bytes per frame (equal for every thread
// count). The peer is a plain copy of the same pictures, measured in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sdk/encode/video_encoder.h"
#include "sdk/encode/y4m_reader.h"
#include "tests/encode/synthetic.h"

namespace {

constexpr uint32_t kFrames = 12;

struct Clip {
  uint32_t w = 0, h = 0;
  std::vector<vexo::Picture420> pics;
};

Clip load_clip(uint32_t w, uint32_t h) {
  Clip k;
  k.w = w;
  k.h = h;
  const std::string path = std::string(VEXO_BENCH_PAN_DIR) + "/pan-" + std::to_string(w) + "x" +
                           std::to_string(h) + ".y4m";
  vexo::Y4mReader r;
  std::string err;
  vexo::Picture420 p;
  if (vexo::y4m_open(r, path.c_str(), err)) {
    while (k.pics.size() < kFrames && vexo::y4m_read(r, p, err) == 1)
      if (p.width == w && p.height == h) k.pics.push_back(p);
    vexo::y4m_close(r);
  }
  if (!k.pics.empty()) return k;
  for (uint32_t n = 0; n < kFrames; ++n) {
    vexo_test::Frame420 f = vexo_test::make_frame(w, h, int(n) * 2, int(n), 1);
    p.width = w;
    p.height = h;
    p.y = f.y;
    p.cb = f.cb;
    p.cr = f.cr;
    k.pics.push_back(p);
  }
  return k;
}

const Clip& clip(uint32_t w, uint32_t h) {
  static std::map<uint32_t, Clip> clips;
  auto it = clips.find(w);
  if (it == clips.end()) it = clips.emplace(w, load_clip(w, h)).first;
  return it->second;
}

// range(0): width, range(1): height, range(2): threads (0: one per processor).
void BM_Encode(benchmark::State& state) {
  const Clip& c = clip(uint32_t(state.range(0)), uint32_t(state.range(1)));
  std::vector<uint8_t> part;
  size_t bytes = 0;
  const uint32_t cw = (c.w + 1) / 2;
  for (auto _ : state) {
    vexo::VideoEncoder e;
    vexo::video_encoder_init(e, c.w, c.h, 'i', false, false, 75, 0);
    vexo::video_encoder_set_threads(e, uint32_t(state.range(2)));
    for (const auto& p : c.pics) {
      vexo::EncoderPicture ep{p.y.data(), c.w, p.cb.data(), p.cr.data(), cw, nullptr, 0};
      part.clear();
      bool key;
      vexo::video_encode_frame(e, ep, false, part, key);
      bytes += part.size();
    }
  }
  const double frames = double(state.iterations()) * double(c.pics.size());
  state.SetItemsProcessed(int64_t(frames));
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["bytes_per_frame"] = double(bytes) / frames;
  state.counters["threads"] =
      double(state.range(2) ? uint32_t(state.range(2)) : vexo::available_processors());
}
BENCHMARK(BM_Encode)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 0})
    ->Args({640, 360, 1})
    ->Args({640, 360, 4})
    ->Args({640, 360, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peer: copying the same pictures (the floor of any per-frame work).
void BM_Copy(benchmark::State& state) {
  const Clip& c = clip(uint32_t(state.range(0)), uint32_t(state.range(1)));
  const size_t ys = size_t(c.w) * c.h, cs = c.pics[0].cb.size();
  std::vector<uint8_t> dst(ys + 2 * cs);
  for (auto _ : state) {
    for (const auto& p : c.pics) {
      std::memcpy(dst.data(), p.y.data(), ys);
      std::memcpy(dst.data() + ys, p.cb.data(), cs);
      std::memcpy(dst.data() + ys + cs, p.cr.data(), cs);
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.pics.size()));
}
BENCHMARK(BM_Copy)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
