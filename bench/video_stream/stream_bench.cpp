// Bit reading, bundle refills and block decoding of one 1920×1088 plane,
// each in turn with a memcpy of the same bytes in one loop, warm and cold.
//   read_bits       random widths 1..31 over 4 MB of stream
//   plane_same      every block BLOCK_SAME (types in one fill batch)
//   plane_intra     solid, two-colour, raw and run blocks, list-coded bundles
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/common/peer_timing.h"
#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/plane_decode.h"
#include "tests/support/plane_stream_writer.h"

namespace vexo {
namespace {

// Both sides are multiples of 16, so the plane splits into whole 8×8 blocks (240 by 136) and also
// into whole 16×16 mask areas (120 by 68).
constexpr uint32_t W = 1920, H = 1088;

// Random widths 1..31 read over 4 MB of stream, in turn with a memcpy of the
// same 4 MB.
void BM_read_bits(benchmark::State& state) {
  constexpr size_t kBytes = 4 << 20;
  std::mt19937 rng(1);
  // The widths are drawn before the measured loop, which then only looks them up. The size has to
  // stay 65536, because the loop wraps its index with `i & 0xFFFF`.
  std::vector<uint8_t> widths(1 << 16);
  for (uint8_t& w : widths) w = uint8_t(1 + rng() % 31);
  std::vector<std::vector<uint8_t>> data(1, std::vector<uint8_t>(kBytes));
  for (uint8_t& b : data[0]) b = uint8_t(rng());
  // One set is a stream plus the copy its memcpy writes, hence twice kBytes.
  const uint32_t sets = bench::set_count(bench::Cache(state.range(0)), 2 * kBytes);
  data.resize(sets, data[0]);
  std::vector<std::vector<uint8_t>> copies(sets, std::vector<uint8_t>(kBytes, 0));
  bench::measure_against_peer(
      state, {"memcpy of the stream", sets},
      [&](uint32_t s) {
        BitReader r;
        bit_reader_init(r, data[s].data(), data[s].data() + kBytes);
        uint32_t sum = 0;
        uint64_t bits = 0;
        // Stopping 32 bits early keeps each read inside the data: the last one starts at bit total
        // - 1 at the latest and takes at most 31 bits, so it ends 2 bits before the end or sooner.
        const uint64_t total = uint64_t(kBytes) * 8 - 32;
        for (size_t i = 0; bits < total; ++i) {
          const uint32_t n = widths[i & 0xFFFF];
          sum += read_bits(r, n);
          bits += n;
        }
        // The sum depends on every value read, so the compiler cannot drop the reads.
        benchmark::DoNotOptimize(sum);
      },
      [&](uint32_t s) { std::memcpy(copies[s].data(), data[s].data(), kBytes); });
}

// One plane stream with all the memory its decoding needs. `in` holds raw pointers into the
// vectors and to `storage` of this same object, so a copied PlaneRun would still point into the
// one it came from; the runs are therefore held by unique_ptr and stay where they were built.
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
    // One byte for each 16×16 area, 8160 in all; mask_pitch and mask_step below describe the same
    // layout.
    mask.assign(size_t(W / 16) * (H / 16), 0);
    storage.sizes = compute_bundle_sizes(W);
    // Rounding a bundle's start up to 16 skips at most 15 bytes, so 16 spare bytes per bundle keep
    // the last one inside the allocation.
    storage_mem.assign(bundle_sizes_total(storage.sizes) + 16 * BUNDLE_COUNT, 0);
    uint8_t* p = storage_mem.data();
    for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
      // Rounds up to the next multiple of 16: an address ending in 0x21 becomes 0x30, one ending
      // in 0x30 stays.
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
  // The mask is cleared before each decode, so a repeat does not start with the marks of the
  // previous one.
  void decode() {
    std::memset(mask.data(), 0, mask.size());
    benchmark::DoNotOptimize(decode_plane(in));
  }
  // The memory one run touches, from which decode_against_memcpy works out how many runs it needs.
  size_t bytes() const {
    return stream.size() + ref.size() + dst.size() + mask.size() + storage_mem.size();
  }
};

// The plane decoded from its reference, in turn with a memcpy of the
// reference into the same destination.
void decode_against_memcpy(benchmark::State& state, PlaneContent& content) {
  // The first run has to be built before the count is known, because its bytes() gives the size of
  // a set. Every run encodes the same content into its own stream.
  std::vector<std::unique_ptr<PlaneRun>> runs;
  runs.push_back(std::make_unique<PlaneRun>(content));
  const uint32_t sets = bench::set_count(bench::Cache(state.range(0)), runs[0]->bytes());
  while (runs.size() < sets) runs.push_back(std::make_unique<PlaneRun>(content));
  bench::measure_against_peer(
      state, {"memcpy of the plane", sets}, [&](uint32_t s) { runs[s]->decode(); },
      [&](uint32_t s) {
        std::memcpy(runs[s]->dst.data(), runs[s]->ref.data(), runs[s]->dst.size());
      });
  state.counters["stream_kb"] = double(runs[0]->stream.size()) / 1024.0;
}

// 136 block rows of 240 blocks, 32640 in all, each taken from the reference.
void BM_plane_same(benchmark::State& state) {
  PlaneContent c;
  plane_content_init(c, W, H / 8, false);
  for (PlaneRow& row : c.rows)
    for (uint32_t x = 0; x < W; x += 8) add_same(row);
  decode_against_memcpy(state, c);
}

// The fixed seed gives the same mix of blocks in every call, so warm and cold runs decode equal
// streams.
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
        case 0:
          add_solid(row, px[0]);
          break;
        case 1:
          add_two_colour(row, px[0], px[1], rows);
          break;
        case 2:
          add_raw(row, px);
          break;
        default: {
          RunDesc runs[8];
          // Eight runs of 8 pixels cover the block's 64. The flag alternates from run to run, and
          // each run points at its own 8 bytes of px.
          for (uint32_t i = 0; i < 8; ++i) runs[i] = {8, (i & 1) != 0, px + 8 * i};
          add_block_type(row, BLOCK_RUNS);
          runs_content(row, rng() % 16, runs, 8, nullptr);
        }
      }
    }
  decode_against_memcpy(state, c);
}

void warm_and_cold(benchmark::internal::Benchmark* b) {
  // The argument, 0 or 1, comes back as state.range(0) and is cast to bench::Cache.
  b->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_read_bits)->Apply(warm_and_cold);
BENCHMARK(BM_plane_same)->Apply(warm_and_cold);
BENCHMARK(BM_plane_intra)->Apply(warm_and_cold);

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
