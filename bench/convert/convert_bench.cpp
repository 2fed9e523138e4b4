// Conversion speed at 1920x1080, single thread, each of ours in turn with its
// peer in one loop (bench/common/peer_timing.h): libyuv's converter to the
// same layout on the same planes, the full walk for the changed-block walk,
// and the C rows for each SIMD implementation of the rows.
// Arguments: rows converted (1080, the whole frame; 64, where the destination
// stays in cache and the arithmetic shows rather than the memory) and the
// cache (cold rotates through frames and destinations beyond the last-level
// cache).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <vexo/copy.h>

#include "bench/common/peer_timing.h"
#include "platform/cpu.h"
#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/row_walk.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/planes/frame_planes.h"

namespace {

using namespace vexo;

constexpr uint32_t kW = 1920, kH = 1080;

// Decoded planes as the engine lays them out, with smooth content plus noise,
// and a destination 64-byte aligned as a surface would be.
struct Frame {
  uint32_t luma_pitch = (kW + 7) & ~7u;
  uint32_t chroma_pitch = ((((kW + 1) / 2 + 7) & ~7u) + 15) & ~15u;
  std::vector<uint8_t> y, cr, cb, out_memory;
  uint8_t* out = nullptr;
  PlaneSet set{};

  Frame() {
    std::mt19937 rng(1);
    y.resize(size_t(luma_pitch) * kH);
    cr.resize(size_t(chroma_pitch) * kH / 2);
    cb.resize(size_t(chroma_pitch) * kH / 2);
    for (uint32_t r = 0; r < kH; ++r)
      for (uint32_t x = 0; x < kW; ++x) y[r * luma_pitch + x] = uint8_t((x + r) / 8 + rng() % 16);
    for (uint32_t r = 0; r < kH / 2; ++r)
      for (uint32_t x = 0; x < kW / 2; ++x) {
        cr[r * chroma_pitch + x] = uint8_t(64 + x / 8 + rng() % 8);
        cb[r * chroma_pitch + x] = uint8_t(192 - r / 4 + rng() % 8);
      }
    point();
  }
  Frame(const Frame& o) : y(o.y), cr(o.cr), cb(o.cb) { point(); }
  Frame& operator=(const Frame&) = delete;

  void point() {
    out_memory.assign(size_t(kW) * kH * 4 + 64, 0);
    out = out_memory.data() + ((64 - (reinterpret_cast<uintptr_t>(out_memory.data()) & 63)) & 63);
    set.planes[PLANE_LUMA] = {1, y.data(), luma_pitch};
    set.planes[PLANE_CHROMA_FIRST] = {1, cr.data(), chroma_pitch};
    set.planes[PLANE_CHROMA_SECOND] = {1, cb.data(), chroma_pitch};
  }
  size_t bytes() const { return y.size() + cr.size() + cb.size() + out_memory.size(); }
};

// One block in ten changed, spread over the frame.
struct Mask {
  uint32_t pitch = (kW + 15) / 16;
  std::vector<uint8_t> bits;
  Mask() {
    std::mt19937 rng(2);
    const uint32_t rows = (kH + 15) / 16;
    bits.assign(size_t(pitch) * rows + 1, 0);
    for (uint32_t i = 0; i < pitch * rows; ++i) bits[i] = (rng() % 10 == 0);
  }
};

const Mask& mask() {
  static const Mask m;
  return m;
}

// The frames the arguments ask for, made once for the whole run.
std::vector<std::unique_ptr<Frame>>& frames_for(const benchmark::State& state) {
  static std::vector<std::unique_ptr<Frame>> frames;
  if (frames.empty()) frames.push_back(std::make_unique<Frame>());
  const uint32_t want = bench::set_count(bench::Cache(state.range(1)), frames[0]->bytes());
  while (frames.size() < want) frames.push_back(std::make_unique<Frame>(*frames[0]));
  return frames;
}

uint32_t bytes_per_pixel(uint32_t type) {
  return type == SURFACE_BGRX32 ? 4 : type == SURFACE_BGR24 ? 3 : 2;
}

enum class Walk : uint8_t { full, changed };

// Our conversion of the frame's first `rows` rows with the converter a
// feature word selects.
void vexo_convert(Frame& f, uint32_t type, uint32_t features, Walk walk, uint32_t rows) {
  ConverterSelection sel{};
  select_converter(&sel, type, 0, features);
  WalkTarget t{f.out, intptr_t(kW * bytes_per_pixel(type)), rows, &f.set, kW, rows, type};
  if (walk == Walk::changed)
    changed_block_walk(&sel, t, mask().bits.data(), mask().pitch);
  else
    full_walk(&sel, t);
}

// The peer: one of libyuv's I420 converters.
using LibyuvFromI420 = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                               uint8_t*, int, int, int);

struct Conversion {
  const char* name;
  uint32_t type;
  const char* peer_name;
  LibyuvFromI420 peer;
};

// libyuv's RGB24 is bytes blue, green, red: our BGR24.
const Conversion kConversions[] = {
    {"BGRX32", SURFACE_BGRX32, "libyuv I420ToARGB", libyuv::I420ToARGB},
    {"RGB565", SURFACE_RGB565, "libyuv I420ToRGB565", libyuv::I420ToRGB565},
    {"YUY2", SURFACE_YUY2, "libyuv I420ToYUY2", libyuv::I420ToYUY2},
    {"BGR24", SURFACE_BGR24, "libyuv I420ToRGB24", libyuv::I420ToRGB24},
};

void libyuv_convert(Frame& f, const Conversion& c, uint32_t rows) {
  c.peer(f.y.data(), int(f.luma_pitch), f.cb.data(), int(f.chroma_pitch), f.cr.data(),
         int(f.chroma_pitch), f.out, int(kW * bytes_per_pixel(c.type)), int(kW), int(rows));
}

void against_libyuv(benchmark::State& state, const Conversion& c, Walk walk) {
  auto& frames = frames_for(state);
  const uint32_t rows = uint32_t(state.range(0));
  const uint32_t sets = bench::set_count(bench::Cache(state.range(1)), frames[0]->bytes());
  bench::measure_against_peer(
      state, {c.peer_name, sets},
      [&](uint32_t s) { vexo_convert(*frames[s], c.type, cpu_features(), walk, rows); },
      [&](uint32_t s) { libyuv_convert(*frames[s], c, rows); });
  state.SetItemsProcessed(state.iterations() * kW * rows);
}

void changed_against_full(benchmark::State& state) {
  auto& frames = frames_for(state);
  const uint32_t sets = bench::set_count(bench::Cache(state.range(1)), frames[0]->bytes());
  bench::measure_against_peer(
      state, {"our full walk", sets},
      [&](uint32_t s) {
        vexo_convert(*frames[s], SURFACE_BGRX32, cpu_features(), Walk::changed, kH);
      },
      [&](uint32_t s) {
        vexo_convert(*frames[s], SURFACE_BGRX32, cpu_features(), Walk::full, kH);
      });
}

// One SIMD implementation of the rows, whatever this processor would choose
// (the feature word of its family that allows exactly that variant), against
// the C rows.
void rows_against_c(benchmark::State& state, uint32_t type, const CpuVariant<SimdRows>& v) {
  auto& frames = frames_for(state);
  const uint32_t plain = simd_rows_paths().plain().needs | CPU_MMX;
  bench::measure_against_peer(
      state, {"the C rows"},
      [&](uint32_t) { vexo_convert(*frames[0], type, v.needs | CPU_MMX, Walk::full, kH); },
      [&](uint32_t) { vexo_convert(*frames[0], type, plain, Walk::full, kH); });
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// Whole frames warm and cold, and 64 rows warm; the warm-up lets the core
// reach its clock before the first measurement.
void rows_and_cache(benchmark::internal::Benchmark* b) {
  b->ArgNames({"rows", "cold"})->Args({kH, 0})->Args({kH, 1})->Args({64, 0});
  b->MinWarmUpTime(0.05)->Unit(benchmark::kMillisecond);
}

void register_benchmarks() {
  for (const Conversion& c : kConversions)
    benchmark::RegisterBenchmark(("BM_" + std::string(c.name)).c_str(), [&c](benchmark::State& s) {
      against_libyuv(s, c, Walk::full);
    })->Apply(rows_and_cache);
  benchmark::RegisterBenchmark(
      "BM_BGRX32_changed_10pct",
      [](benchmark::State& s) { against_libyuv(s, kConversions[0], Walk::changed); })
      ->ArgNames({"rows", "cold"})
      ->Args({kH, 0})
      ->MinWarmUpTime(0.05)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BGRX32_changed_10pct_vs_full", changed_against_full)
      ->ArgNames({"rows", "cold"})
      ->Args({kH, 0})
      ->MinWarmUpTime(0.05)
      ->Unit(benchmark::kMillisecond);
  // BM_rows_<variant>/<type>, for every SIMD variant this processor can run.
  const uint32_t types[] = {SURFACE_BGRX32, SURFACE_BGR24, SURFACE_RGB565, SURFACE_YUY2};
  const CpuDispatch<SimdRows>& paths = simd_rows_paths();
  for (uint32_t i = 0; i + 1 < paths.count(); ++i) {
    const CpuVariant<SimdRows>& v = paths.variant(i);
    if (!cpu_can_run(v.needs)) continue;
    for (uint32_t type : types)
      benchmark::RegisterBenchmark(
          ("BM_rows_" + std::string(v.name) + "/" + std::to_string(type)).c_str(),
          [type, &v](benchmark::State& s) { rows_against_c(s, type, v); })
          ->ArgNames({"rows", "cold"})
          ->Args({kH, 0})
          ->MinWarmUpTime(0.05)
          ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  return vexo::bench::run_peer_benchmarks(argc, argv);
}
