// Bit reading, bundle refills and block decoding of one 1920×1088 plane,
// each reported against memcpy of the same bytes measured in the same run.
//   read_bits       random widths 1..31 over 4 MB of stream
//   plane_same      every block BLOCK_SAME (types in one fill batch)
//   plane_intra     solid, two-colour, raw and run blocks, list-coded bundles
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/plane_decode.h"
#include "tests/support/plane_stream_writer.h"

namespace vexo {
namespace {

constexpr uint32_t W = 1920, H = 1088;

double memcpy_ms(size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    double best = 1e9;
    for (int rep = 0; rep < 9; ++rep) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

template <typename F>
void timed(benchmark::State& state, size_t peer_bytes, F body) {
    const double peer = memcpy_ms(peer_bytes);
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    const double ms = total / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["memcpy_ms"] = peer;
    state.counters["x_memcpy"] = ms / peer;
}

void BM_read_bits(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(4 << 20);
    for (uint8_t& b : data) b = uint8_t(rng());
    std::vector<uint8_t> widths(1 << 16);
    for (uint8_t& w : widths) w = uint8_t(1 + rng() % 31);
    timed(state, data.size(), [&] {
        BitReader r;
        bit_reader_init(r, data.data(), data.data() + data.size());
        uint32_t sum = 0;
        uint64_t bits = 0;
        const uint64_t total = uint64_t(data.size()) * 8 - 32;
        for (size_t i = 0; bits < total; ++i) {
            uint32_t n = widths[i & 0xFFFF];
            sum += read_bits(r, n);
            bits += n;
        }
        benchmark::DoNotOptimize(sum);
    });
}

struct PlaneRun {
    std::vector<uint8_t> stream, ref, dst, mask, storage_mem;
    BundleStorage storage;
    PlaneDecodeInput in{};

    explicit PlaneRun(PlaneContent& content) {
        BitWriter w;
        bit_writer_init(w);
        put_plane(w, content);
        stream = bit_writer_finish(w);
        ref.assign(size_t(W) * H, 0x40);
        dst.assign(size_t(W) * H, 0);
        mask.assign(size_t(W / 16) * (H / 16), 0);
        storage.sizes = compute_bundle_sizes(W);
        storage_mem.assign(bundle_sizes_total(storage.sizes) + 16 * BUNDLE_COUNT, 0);
        uint8_t* p = storage_mem.data();
        for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
            p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
            storage.start[i] = p;
            p += storage.sizes.bytes[i];
        }
        in.start = stream.data();
        in.data_end = stream.data() + stream.size();
        in.ref = ref.data();
        in.dst = dst.data();
        in.width = W;
        in.height = H;
        in.pitch = W;
        in.mask = mask.data();
        in.mask_pitch = W / 16;
        in.mask_step = 1;
        in.storage = &storage;
    }
    void decode() {
        std::memset(mask.data(), 0, mask.size());
        benchmark::DoNotOptimize(decode_plane(in));
    }
};

void BM_plane_same(benchmark::State& state) {
    PlaneContent c;
    plane_content_init(c, W, H / 8, false);
    for (PlaneRow& row : c.rows)
        for (uint32_t x = 0; x < W; x += 8) add_same(row);
    PlaneRun run(c);
    timed(state, size_t(W) * H, [&] { run.decode(); });
}

void BM_plane_intra(benchmark::State& state) {
    std::mt19937 rng(2);
    PlaneContent c;
    plane_content_init(c, W, H / 8, false);
    uint8_t px[64], rows[8];
    for (PlaneRow& row : c.rows)
        for (uint32_t x = 0; x < W; x += 8) {
            for (uint8_t& p : px) p = uint8_t(rng());
            for (uint8_t& r : rows) r = uint8_t(rng());
            switch (rng() % 4) {
                case 0: add_solid(row, px[0]); break;
                case 1: add_two_colour(row, px[0], px[1], rows); break;
                case 2: add_raw(row, px); break;
                default: {
                    RunDesc runs[8];
                    for (uint32_t i = 0; i < 8; ++i) runs[i] = {8, (i & 1) != 0, px + 8 * i};
                    add_block_type(row, BLOCK_RUNS);
                    runs_content(row, rng() % 16, runs, 8, nullptr);
                }
            }
        }
    PlaneRun run(c);
    timed(state, size_t(W) * H, [&] { run.decode(); });
    state.counters["stream_kb"] = double(run.stream.size()) / 1024.0;
}

BENCHMARK(BM_read_bits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plane_same)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plane_intra)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexo

BENCHMARK_MAIN();
