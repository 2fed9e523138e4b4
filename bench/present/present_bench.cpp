// What showing one 1280 x 720 frame costs in each blit style, in turn with the
// peer of copying that frame once with memcpy. Times are the process's CPU
// time (the renderer's threads included; the X server's not), so one frame's
// time x 30 is the share of a core that 30 fps playback spends presenting
// (core_pct_30fps).
//
// Each frame: lock, write the changed rows (a band of 720 / 8 rows, as a
// moving picture typically changes), unlock, blit the changed rectangle.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/peer_timing.h"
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

// Each frame in turn with a memcpy of one whole frame, both timed by the
// process's processor time.
void BM_PresentFrame(benchmark::State& state) {
  Window w;
  if (!w.window) return state.SkipWithError(SDL_GetError());
  const uint32_t style = uint32_t(state.range(0));
  vexo::PresentationBuffer* b = vexo::open_buffer(w.window, W, H, style);
  if (!b) return state.SkipWithError(vexo::get_buffer_error());
  std::vector<uint8_t> from(size_t(W) * H * 4, 1), to(from.size());
  uint32_t frame = 0;
  vexo::bench::PeerOptions opt{"memcpy of a frame", 1, vexo::bench::Clock::process_cpu,
                               vexo::get_blit_style_name(b)};
  vexo::bench::measure_against_peer(
      state, opt,
      [&](uint32_t) {
        const uint32_t top = (frame++ % 8) * BAND;
        if (vexo::lock_buffer(b)) {
          for (uint32_t y = top; y < top + BAND; ++y) {
            std::memset(b->pixels + intptr_t(b->pitch) * y, int(frame), size_t(W));
          }
          vexo::unlock_buffer(b);
        }
        const vexo::MovieRect changed{0, top, W, BAND};
        vexo::blit_buffer(b, &changed, 1);
      },
      [&](uint32_t) { std::memcpy(to.data(), from.data(), from.size()); });
  const double ours_us = state.counters["ours_us"];
  state.counters["core_pct_30fps"] = ours_us * 30.0 / 1e4;
  vexo::close_buffer(b);
}
BENCHMARK(BM_PresentFrame)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
