// The inverse transform per 8×8 block: reference, baseline SSE4.1 and the
// path chosen at start-up, against a 64-byte memcpy measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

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

template <void (*F)(const int16_t*, const uint32_t*, uint8_t*)>
void BM_idct(benchmark::State& state) {
    Blocks blocks(kBlocks);
    alignas(32) uint8_t out[64];
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            F(&blocks.c[size_t(b) * 64], INTRA_QUANT[b & 15], out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void copy64(const int16_t* block, const uint32_t*, uint8_t* out) { std::memcpy(out, block, 64); }

// The decoder's output path: each block written into a plane row of blocks.
void BM_idct_put(benchmark::State& state) {
    Blocks blocks(kBlocks);
    constexpr uint32_t kPitch = 8 * 64;
    std::vector<uint8_t> plane(size_t(kPitch) * 8);
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b)
            idct_put(&blocks.c[size_t(b) * 64], INTRA_QUANT[b & 15], plane.data() + 8 * (b & 63), kPitch);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

BENCHMARK(BM_idct<copy64>)->Name("memcpy64_per_block");
BENCHMARK(BM_idct<idct_block_reference>)->Name("idct_reference");
BENCHMARK(BM_idct<idct_block_sse41>)->Name("idct_sse41");
BENCHMARK(BM_idct<idct_block>)->Name("idct_selected");
BENCHMARK(BM_idct_put)->Name("idct_put_selected");

}  // namespace
}  // namespace vexo

BENCHMARK_MAIN();
