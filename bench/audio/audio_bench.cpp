// Audio decoding speed: 44.1 kHz stereo in both variants, reported as a
// multiple of real time, beside peers measured in the same run (a memcpy of
// the PCM the blocks produce, and a direct O(n^2) inverse DCT of one block).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/audio/audio_output.h"
#include "sdk/decode/audio/audio_tables.h"
#include "sdk/decode/audio/audio_transform.h"
#include "sdk/encode/audio_writer.h"

namespace {

using namespace vexo;

constexpr uint32_t RATE = 44100;
constexpr int BLOCKS = 32;

template <typename T>
T* align16(std::vector<T>& v) {
  auto p = reinterpret_cast<uintptr_t>(v.data());
  return reinterpret_cast<T*>((p + 15) & ~uintptr_t(15));
}

// Music-like blocks: wide values at low frequencies, narrower above, with
// stretches of silence.
struct Stream {
  std::vector<uint8_t> memory;
  AudioDecoder* s;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> sizes;

  explicit Stream(uint32_t flags) {
    memory.resize(audio_state_size(RATE, 2, flags) + 16);
    s = audio_init(align16(memory), RATE, 2, flags);
    std::mt19937 rng(flags + 1);
    const uint32_t n = s->n;
    std::vector<uint8_t> buf(16 * n * 2);
    for (int b = 0; b < BLOCKS; ++b) {
      std::vector<std::vector<int32_t>> values(s->transforms, std::vector<int32_t>(n, 0));
      std::vector<std::vector<AudioRun>> runs(s->transforms, std::vector<AudioRun>(n / 8 + 1));
      std::vector<AudioTransformFields> f(s->transforms);
      for (uint32_t t = 0; t < s->transforms; ++t) {
        for (uint32_t i = 2; i < n; ++i) {
          const uint32_t width = 7 - 6 * i / n;
          if (rng() % 3 == 0) continue;
          values[t][i] = int32_t(rng() % (1u << width)) - int32_t(1u << (width - 1));
        }
        for (uint32_t i = n * 3 / 4; i < n; ++i)
          if ((i / 64) % 2) values[t][i] = 0;
        f[t].leading[0] = audio_leading_word(1000.0f);
        f[t].leading[1] = audio_leading_word(-200.0f);
        for (uint32_t q = 0; q < AUDIO_MAX_BANDS; ++q) f[t].quant_index[q] = uint8_t(40 - q);
        f[t].run_count = audio_plan_runs(values[t].data(), n, runs[t].data(), uint32_t(runs[t].size()));
        f[t].runs = runs[t].data();
        f[t].values = values[t].data();
      }
      const uint32_t size = audio_write_block(s, f.data(), buf.data(), uint32_t(buf.size()));
      if (!size) std::abort();
      bytes.insert(bytes.end(), buf.begin(), buf.begin() + size);
      sizes.push_back(size);
    }
    bytes.resize(bytes.size() + 4);
  }
};

// Audio seconds decoded per second of run time = the multiple of real time.
void set_realtime(benchmark::State& state, const AudioDecoder* s, double blocks) {
  const double seconds = blocks * (s->block_bytes - s->overlap_bytes) / 4.0 / RATE;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void decode(benchmark::State& state, uint32_t flags, uint32_t disabled) {
  set_cpu_disabled_features(disabled);
  Stream st(flags);
  std::vector<int16_t> out(st.s->block_bytes / 2 + 8);
  std::vector<float> work(audio_work_floats(st.s) + 4);
  for (auto _ : state) {
    const uint8_t* in = st.bytes.data();
    const uint8_t* end = st.bytes.data() + st.bytes.size() - 4;
    for (int b = 0; b < BLOCKS; ++b) {
      in += audio_decode_block(st.s, in, end, align16(out), align16(work));
      st.s->first_block = 0;
    }
    benchmark::DoNotOptimize(out.data());
  }
  set_realtime(state, st.s, BLOCKS);
  set_cpu_disabled_features(0);
}

void BM_decode_real_dft(benchmark::State& state) { decode(state, 0, 0); }
void BM_decode_dct(benchmark::State& state) { decode(state, AUDIO_DCT, 0); }
void BM_decode_real_dft_no_sse2(benchmark::State& state) { decode(state, 0, CPU_SSE2); }
void BM_decode_dct_no_sse2(benchmark::State& state) { decode(state, AUDIO_DCT, CPU_SSE2); }

// Peer: moving the PCM those blocks produce.
void BM_memcpy_pcm(benchmark::State& state) {
  const uint32_t bytes = 8192;
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    for (int b = 0; b < BLOCKS; ++b) {
      std::memcpy(dst.data(), src.data(), bytes);
      benchmark::ClobberMemory();
    }
  }
}

// The fast inverse DCT against a direct sum of the same size (one channel).
void BM_inverse_dct_2048(benchmark::State& state) {
  std::vector<float> a(2048 + 4), b(2048);
  std::mt19937 rng(1);
  for (float& x : b) x = float(rng() % 1000) - 500;
  for (auto _ : state) {
    std::memcpy(align16(a), b.data(), 2048 * 4);
    audio_inverse_dct(align16(a), 2048, audio_shared_tables(), AUDIO_SHARED_TWIDDLE_SIZE);
    benchmark::DoNotOptimize(a.data());
  }
}

void BM_naive_dct_2048(benchmark::State& state) {
  const uint32_t n = 2048;
  std::vector<float> cs(4 * n), in(n), out(n);
  for (uint32_t t = 0; t < 4 * n; ++t) cs[t] = float(std::cos(2 * M_PI * t / (4 * n)));
  std::mt19937 rng(1);
  for (float& x : in) x = float(rng() % 1000) - 500;
  for (auto _ : state) {
    for (uint32_t k = 0; k < n; ++k) {
      float sum = 0;
      const uint32_t step = 2 * k + 1;
      uint32_t t = 0;
      for (uint32_t j = 0; j < n; ++j) {
        sum += in[j] * cs[t];
        t = (t + step) & (4 * n - 1);
      }
      out[k] = sum;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void output(benchmark::State& state, uint32_t features) {
  std::vector<float> work(4096 + 4);
  for (uint32_t i = 0; i < 4096; ++i) work[i] = float(i * 37 % 4001) * 16.0f - 32000.0f;
  std::vector<int16_t> out(4096 + 8);
  for (auto _ : state) {
    audio_output_samples(align16(out), align16(work), 4096, 1, 0.03125f, features);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_output_sse2(benchmark::State& state) { output(state, CPU_LEVEL_SSE2); }
void BM_output_exact(benchmark::State& state) { output(state, 0); }

BENCHMARK(BM_decode_real_dft);
BENCHMARK(BM_decode_dct);
BENCHMARK(BM_decode_real_dft_no_sse2);
BENCHMARK(BM_decode_dct_no_sse2);
BENCHMARK(BM_memcpy_pcm);
BENCHMARK(BM_inverse_dct_2048);
BENCHMARK(BM_naive_dct_2048);
BENCHMARK(BM_output_sse2);
BENCHMARK(BM_output_exact);

// Prints the ratios of the run's own measurements after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;  // per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void ratio(const char* what, const char* a, const char* b) {
    if (ns.count(a) && ns.count(b) && ns[b] > 0)
      std::printf("%-44s %8.2f\n", what, ns[a] / ns[b]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.ratio("real DFT decode / memcpy of its PCM", "BM_decode_real_dft", "BM_memcpy_pcm");
  rep.ratio("DCT decode / memcpy of its PCM", "BM_decode_dct", "BM_memcpy_pcm");
  rep.ratio("naive O(n^2) DCT / fast inverse DCT (n 2048)", "BM_naive_dct_2048", "BM_inverse_dct_2048");
  rep.ratio("exact output / SSE2 output", "BM_output_exact", "BM_output_sse2");
  benchmark::Shutdown();
  return 0;
}
