// Reading transform coefficients: ns per block and per stream bit, for dense
// and light blocks, each in turn with a memcpy of the same stream bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/common/peer_timing.h"
#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coefficients.h"
#include "tests/video_frame/bit_sink.h"
#include "tests/video_frame/coefficient_writer.h"

namespace vexo {
namespace {

constexpr int kBlocks = 2048;

struct Stream {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;
};

Stream make_stream(int most, int range) {
  std::mt19937 rng(17);
  test::BitSink sink;
  for (int b = 0; b < kBlocks; ++b) {
    int16_t c[64] = {};
    const int n = 1 + int(rng() % uint32_t(most));
    for (int i = 0; i < n; ++i)
      c[(rng() % 4) * 8 + rng() % 4] = int16_t(int(rng() % uint32_t(2 * range + 1)) - range);
    c[0] = 0;
    test::write_coefficients(sink, c);
  }
  Stream s;
  s.bits = sink.total;
  s.bytes = sink.finish();
  return s;
}

// Reading every block, in turn with a memcpy of the same stream bytes.
void read_all(benchmark::State& state, int most, int range) {
  const Stream s = make_stream(most, range);
  std::vector<uint8_t> dst(s.bytes.size());
  alignas(16) int16_t block[64];
  bench::measure_against_peer(
      state, {"memcpy of the stream"},
      [&](uint32_t) {
        BitReader r;
        bit_reader_init(r, s.bytes.data(), s.bytes.data() + s.bytes.size());
        for (int b = 0; b < kBlocks; ++b) {
          std::memset(block, 0, sizeof(block));
          read_dct_coefficients(r, block);
          benchmark::DoNotOptimize(block);
        }
      },
      [&](uint32_t) { std::memcpy(dst.data(), s.bytes.data(), s.bytes.size()); });
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.counters["bits_per_block"] = double(s.bits) / kBlocks;
  state.counters["ns_per_bit"] =
      benchmark::Counter(double(s.bits) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_read_dense(benchmark::State& s) { read_all(s, 9, 20); }
void BM_read_light(benchmark::State& s) { read_all(s, 3, 6); }

BENCHMARK(BM_read_dense);
BENCHMARK(BM_read_light);

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
