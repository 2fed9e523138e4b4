// What showing one 1280 x 720 frame costs in each blit style, against the
// peer of copying that frame once with memcpy. Times are the process's CPU
// time (the renderer's threads included; the X server's not), so one frame's
// time x 30 is the share of a core that 30 fps playback spends presenting.
//
// Each frame: lock, write the changed rows (a band of 720 / 8 rows, as a
// moving picture typically changes), unlock, blit the changed rectangle.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vexo/present.h"

namespace {

constexpr uint32_t W = 1280, H = 720, BAND = H / 8;

struct Window {
  SDL_Window* window = nullptr;
  Window() {
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      window = SDL_CreateWindow("vexo present bench", 0, 0, W, H, SDL_WINDOW_SHOWN);
    }
  }
  ~Window() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(W) * H * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_MemcpyFrame);

void BM_PresentFrame(benchmark::State& state) {
  Window w;
  if (!w.window) return state.SkipWithError(SDL_GetError());
  const uint32_t style = uint32_t(state.range(0));
  vexo::PresentationBuffer* b = vexo::open_buffer(w.window, W, H, style);
  if (!b) return state.SkipWithError(vexo::get_buffer_error());
  uint32_t frame = 0;
  for (auto _ : state) {
    const uint32_t top = (frame++ % 8) * BAND;
    if (vexo::lock_buffer(b)) {
      for (uint32_t y = top; y < top + BAND; ++y) {
        std::memset(b->pixels + intptr_t(b->pitch) * y, int(frame), size_t(W));
      }
      vexo::unlock_buffer(b);
    }
    const vexo::MovieRect changed{0, top, W, BAND};
    vexo::blit_buffer(b, &changed, 1);
  }
  state.SetLabel(vexo::get_blit_style_name(b));
  vexo::close_buffer(b);
}
BENCHMARK(BM_PresentFrame)->DenseRange(1, 10)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Keeps each run's processor time per frame for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> cpu_ns;
  std::map<std::string, std::string> label;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations == 0 || r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.benchmark_name().substr(0, r.benchmark_name().find("/process_time"));
      cpu_ns[name] = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
      label[name] = r.report_label;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto peer = reporter.cpu_ns.find("BM_MemcpyFrame");
  for (uint32_t style = 1; style <= 10; ++style) {
    const std::string name = "BM_PresentFrame/" + std::to_string(style);
    const auto ours = reporter.cpu_ns.find(name);
    if (ours == reporter.cpu_ns.end() || peer == reporter.cpu_ns.end() || peer->second <= 0) continue;
    std::printf("style %-2u %-42s %6.2fx a frame memcpy, %5.2f%% of a core at 30 fps\n", style,
                reporter.label[name].c_str(), ours->second / peer->second,
                ours->second * 30.0 / 1e7);
  }
  benchmark::Shutdown();
  return 0;
}
