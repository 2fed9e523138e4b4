// The inverse transform per 8×8 block: reference, baseline SSE4.1 and the
// path chosen at start-up, each in turn with a 64-byte memcpy of the same
// blocks in one loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/common/peer_timing.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"

namespace vexo {
namespace {

struct Blocks {
  std::vector<int16_t> c;
  explicit Blocks(int n) : c(size_t(n) * 64, 0) {
    std::mt19937 rng(3);
    for (int b = 0; b < n; ++b) {
      int16_t* blk = &c[size_t(b) * 64];
      blk[0] = int16_t(rng() % 2048);
      for (int i = 0; i < 6; ++i) blk[(rng() % 4) * 8 + rng() % 4] = int16_t(int(rng() % 41) - 20);
    }
  }
};

constexpr int kBlocks = 1024;

void copy64(const int16_t* block, const uint32_t*, uint8_t* out) { std::memcpy(out, block, 64); }

// Every block through F, in turn with the same blocks copied 64 bytes each.
template <void (*F)(const int16_t*, const uint32_t*, uint8_t*)>
void each_block(const Blocks& blocks, uint8_t* out) {
  for (int b = 0; b < kBlocks; ++b) {
    F(&blocks.c[size_t(b) * 64], INTRA_QUANT[b & 15], out);
    benchmark::DoNotOptimize(out);
  }
}

template <void (*F)(const int16_t*, const uint32_t*, uint8_t*)>
void BM_idct(benchmark::State& state) {
  Blocks blocks(kBlocks);
  alignas(32) uint8_t out[64];
  bench::measure_against_peer(
      state, {"memcpy of 64 bytes a block"}, [&](uint32_t) { each_block<F>(blocks, out); },
      [&](uint32_t) { each_block<copy64>(blocks, out); });
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The decoder's output path: each block written into a plane row of blocks,
// against 64 bytes of it copied there.
void BM_idct_put(benchmark::State& state) {
  Blocks blocks(kBlocks);
  constexpr uint32_t kPitch = 8 * 64;
  std::vector<uint8_t> plane(size_t(kPitch) * 8);
  bench::measure_against_peer(
      state, {"memcpy of 64 bytes a block"},
      [&](uint32_t) {
        for (int b = 0; b < kBlocks; ++b)
          idct_put(&blocks.c[size_t(b) * 64], INTRA_QUANT[b & 15], plane.data() + 8 * (b & 63),
                   kPitch);
      },
      [&](uint32_t) { each_block<copy64>(blocks, plane.data() + 8 * 63); });
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

BENCHMARK(BM_idct<idct_block_reference>)->Name("idct_reference");
BENCHMARK(BM_idct<idct_block_sse41>)->Name("idct_sse41");
BENCHMARK(BM_idct<idct_block>)->Name("idct_selected");
BENCHMARK(BM_idct_put)->Name("idct_put_selected");

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
