// Conversion speed at 1920x1080 against libyuv on the same planes in the
// same run, single thread; the ratios are printed at the end (above 1 means
// faster than libyuv).
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <vexo/copy.h>

#include "platform/cpu.h"
#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/row_walk.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/video/planes.h"

namespace {

using namespace vexo;

constexpr uint32_t kW = 1920, kH = 1080;

// Decoded planes as the engine lays them out, with smooth content plus noise.
struct Planes {
  uint32_t luma_pitch = (kW + 7) & ~7u;
  uint32_t chroma_pitch = ((((kW + 1) / 2 + 7) & ~7u) + 15) & ~15u;
  std::vector<uint8_t> y, cr, cb;
  std::vector<uint8_t> mask;
  uint32_t mask_pitch = (kW + 15) / 16;
  PlaneSet set{};
  Planes() {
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
    set.planes[PLANE_LUMA] = {1, y.data(), luma_pitch};
    set.planes[PLANE_CHROMA_FIRST] = {1, cr.data(), chroma_pitch};
    set.planes[PLANE_CHROMA_SECOND] = {1, cb.data(), chroma_pitch};
    // One block in ten changed, spread over the frame.
    const uint32_t mask_rows = (kH + 15) / 16;
    mask.assign(size_t(mask_pitch) * mask_rows + 1, 0);
    for (uint32_t i = 0; i < mask_pitch * mask_rows; ++i) mask[i] = (rng() % 10 == 0);
  }
};

Planes& planes() {
  static Planes p;
  return p;
}

// One destination for every benchmark, 64-byte aligned as a surface would be.
uint8_t* out_buffer() {
  static std::vector<uint8_t> b(size_t(kW) * kH * 4 + 64);
  return b.data() + ((64 - (reinterpret_cast<uintptr_t>(b.data()) & 63)) & 63);
}

void vexo_copy(benchmark::State& state, uint32_t type, bool changed_only) {
  Planes& p = planes();
  uint8_t* out = out_buffer();
  const uint32_t bytes = type == SURFACE_BGRX32 ? 4 : type == SURFACE_BGR24 ? 3 : 2;
  ConverterSelection sel{};
  const uint32_t rows = uint32_t(state.range(0));
  for (auto _ : state) {
    select_converter(&sel, type, 0, cpu_features());
    WalkTarget t{out, intptr_t(kW * bytes), rows, &p.set, kW, rows, type};
    if (changed_only)
      changed_block_walk(&sel, t, p.mask.data(), p.mask_pitch);
    else
      full_walk(&sel, t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * state.range(0));
}

// One SIMD implementation of the rows, whatever this processor would choose:
// the feature word of the SIMD family that allows exactly that variant.
void vexo_rows(benchmark::State& state, uint32_t type, const CpuVariant<SimdRows>& v) {
  Planes& p = planes();
  uint8_t* out = out_buffer();
  const uint32_t bytes = type == SURFACE_BGRX32 ? 4 : type == SURFACE_BGR24 ? 3 : 2;
  ConverterSelection sel{};
  for (auto _ : state) {
    select_converter(&sel, type, 0, v.needs | CPU_MMX);
    full_walk(&sel, {out, intptr_t(kW * bytes), kH, &p.set, kW, kH, type});
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

const uint32_t kRowsTypes[] = {SURFACE_BGRX32, SURFACE_BGR24, SURFACE_RGB565, SURFACE_YUY2};

// BM_rows_<variant>/<type>, for every variant this processor can run.
void register_rows_benchmarks() {
  const CpuDispatch<SimdRows>& paths = simd_rows_paths();
  for (uint32_t i = 0; i < paths.count(); ++i) {
    const CpuVariant<SimdRows>& v = paths.variant(i);
    if (!cpu_can_run(v.needs)) continue;
    for (uint32_t type : kRowsTypes)
      benchmark::RegisterBenchmark(
          ("BM_rows_" + std::string(v.name) + "/" + std::to_string(type)).c_str(),
          [type, &v](benchmark::State& s) { vexo_rows(s, type, v); })
          ->MinWarmUpTime(0.05)
          ->Unit(benchmark::kMillisecond);
  }
}

void BM_vexo_BGRX32(benchmark::State& s) { vexo_copy(s, SURFACE_BGRX32, false); }
void BM_vexo_RGB565(benchmark::State& s) { vexo_copy(s, SURFACE_RGB565, false); }
void BM_vexo_YUY2(benchmark::State& s) { vexo_copy(s, SURFACE_YUY2, false); }
void BM_vexo_BGR24(benchmark::State& s) { vexo_copy(s, SURFACE_BGR24, false); }
void BM_vexo_BGRX32_changed_10pct(benchmark::State& s) { vexo_copy(s, SURFACE_BGRX32, true); }

// The peer: one of libyuv's I420 converters, writing bytes_per_pixel a pixel.
using LibyuvFromI420 = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                               int, int);

void libyuv_copy(benchmark::State& state, LibyuvFromI420 convert, uint32_t bytes_per_pixel) {
  Planes& p = planes();
  uint8_t* out = out_buffer();
  for (auto _ : state) {
    convert(p.y.data(), int(p.luma_pitch), p.cb.data(), int(p.chroma_pitch), p.cr.data(), int(p.chroma_pitch),
            out, int(kW * bytes_per_pixel), int(kW), int(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * state.range(0));
}

void BM_libyuv_I420ToARGB(benchmark::State& s) { libyuv_copy(s, libyuv::I420ToARGB, 4); }
void BM_libyuv_I420ToRGB565(benchmark::State& s) { libyuv_copy(s, libyuv::I420ToRGB565, 2); }
void BM_libyuv_I420ToYUY2(benchmark::State& s) { libyuv_copy(s, libyuv::I420ToYUY2, 2); }
// libyuv's RGB24 is bytes blue, green, red: our BGR24.
void BM_libyuv_I420ToRGB24(benchmark::State& s) { libyuv_copy(s, libyuv::I420ToRGB24, 3); }

// 1080 rows: the whole frame. 64 rows: the destination stays in cache, which
// shows the arithmetic rather than the memory. The warm-up lets the core
// reach its clock before the first measurement.
#define VEXO_BENCH(fn) \
  BENCHMARK(fn)->Arg(kH)->Arg(64)->MinWarmUpTime(0.05)->Unit(benchmark::kMillisecond)
VEXO_BENCH(BM_vexo_BGRX32);
VEXO_BENCH(BM_libyuv_I420ToARGB);
VEXO_BENCH(BM_vexo_RGB565);
VEXO_BENCH(BM_libyuv_I420ToRGB565);
VEXO_BENCH(BM_vexo_YUY2);
VEXO_BENCH(BM_libyuv_I420ToYUY2);
VEXO_BENCH(BM_vexo_BGR24);
VEXO_BENCH(BM_libyuv_I420ToRGB24);
BENCHMARK(BM_vexo_BGRX32_changed_10pct)->Arg(kH)->MinWarmUpTime(0.05)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      // With --benchmark_repetitions the median stands for the benchmark.
      if (r.iterations > 0 &&
          (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median")) {
        std::string name = r.benchmark_name();
        name = name.substr(0, name.find("/min_warmup"));
        ns[name] = r.GetAdjustedRealTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_rows_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](std::string peer, std::string ours, const char* label) {
    for (const char* rows : {"/1080", "/64"}) {
      auto a = reporter.ns.find(peer + rows), b = reporter.ns.find(ours + rows);
      if (a == reporter.ns.end() || b == reporter.ns.end() || b->second <= 0) continue;
      std::printf("%-34s %-6s %.2fx libyuv's speed\n", label, rows + 1, a->second / b->second);
    }
  };
  ratio("BM_libyuv_I420ToARGB", "BM_vexo_BGRX32", "SURFACE_BGRX32 vs I420ToARGB");
  ratio("BM_libyuv_I420ToRGB565", "BM_vexo_RGB565", "SURFACE_RGB565 vs I420ToRGB565");
  ratio("BM_libyuv_I420ToYUY2", "BM_vexo_YUY2", "SURFACE_YUY2 vs I420ToYUY2");
  ratio("BM_libyuv_I420ToRGB24", "BM_vexo_BGR24", "SURFACE_BGR24 vs I420ToRGB24");
  auto full = reporter.ns.find("BM_vexo_BGRX32/1080"),
       part = reporter.ns.find("BM_vexo_BGRX32_changed_10pct/1080");
  if (full != reporter.ns.end() && part != reporter.ns.end() && part->second > 0)
    std::printf("%-40s %.2fx the full walk's speed\n", "BGRX32 changed-block walk (10%)",
                full->second / part->second);
  // Each SIMD implementation against the C rows of the same run.
  const CpuDispatch<SimdRows>& paths = simd_rows_paths();
  for (uint32_t type : kRowsTypes) {
    const std::string suffix = "/" + std::to_string(type);
    auto c = reporter.ns.find("BM_rows_" + std::string(paths.plain().name) + suffix);
    for (uint32_t i = 0; i + 1 < paths.count() && c != reporter.ns.end(); ++i) {
      auto v = reporter.ns.find("BM_rows_" + std::string(paths.variant(i).name) + suffix);
      if (v != reporter.ns.end() && v->second > 0)
        std::printf("type %2u %-5s rows %40.1fx the C rows' speed\n", type, paths.variant(i).name,
                    c->second / v->second);
    }
  }
  auto lib = reporter.ns.find("BM_libyuv_I420ToARGB/1080");
  if (lib != reporter.ns.end() && part != reporter.ns.end() && part->second > 0)
    std::printf("%-40s %.2fx libyuv I420ToARGB's speed\n", "BGRX32 changed-block walk (10%)",
                lib->second / part->second);
  benchmark::Shutdown();
  return 0;
}
