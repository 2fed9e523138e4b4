// Audio decoding speed: 44.1 kHz stereo in both variants, reported as a
// multiple of real time, each in turn with its peer in one loop (a memcpy of
// the PCM the blocks produce; a direct O(n^2) inverse DCT of one block; the
// exact sample output for the SSE2 one).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/common/peer_timing.h"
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
        f[t].run_count =
            audio_plan_runs(values[t].data(), n, runs[t].data(), uint32_t(runs[t].size()));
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

// Audio seconds decoded per second of decoding = the multiple of real time.
void set_realtime(benchmark::State& state, const AudioDecoder* s, double blocks) {
  const double seconds = blocks * (s->block_bytes - s->overlap_bytes) / 4.0 / RATE;
  const double ours_us = state.counters["ours_us"];
  if (ours_us > 0) state.counters["x_realtime"] = seconds / (ours_us * 1e-6);
}

// Decoding the blocks, in turn with a memcpy of the PCM they produce.
void decode(benchmark::State& state, uint32_t flags, uint32_t disabled) {
  set_cpu_disabled_features(disabled);
  Stream st(flags);
  std::vector<int16_t> out(st.s->block_bytes / 2 + 8);
  std::vector<int16_t> copy(out.size());
  std::vector<float> work(audio_work_floats(st.s) + 4);
  bench::measure_against_peer(
      state, {"memcpy of its PCM"},
      [&](uint32_t) {
        const uint8_t* in = st.bytes.data();
        const uint8_t* end = st.bytes.data() + st.bytes.size() - 4;
        for (int b = 0; b < BLOCKS; ++b) {
          in += audio_decode_block(st.s, in, end, align16(out), align16(work));
          st.s->first_block = 0;
        }
        benchmark::DoNotOptimize(out.data());
      },
      [&](uint32_t) {
        for (int b = 0; b < BLOCKS; ++b) {
          std::memcpy(copy.data(), out.data(), st.s->block_bytes);
          benchmark::ClobberMemory();
        }
      });
  set_realtime(state, st.s, BLOCKS);
  set_cpu_disabled_features(0);
}

void BM_decode_real_dft(benchmark::State& state) { decode(state, 0, 0); }
void BM_decode_dct(benchmark::State& state) { decode(state, AUDIO_DCT, 0); }
void BM_decode_real_dft_no_sse2(benchmark::State& state) { decode(state, 0, CPU_SSE2); }
void BM_decode_dct_no_sse2(benchmark::State& state) { decode(state, AUDIO_DCT, CPU_SSE2); }

// The fast inverse DCT of one 2048-value channel, in turn with a direct sum
// of the same size.
void BM_inverse_dct_2048(benchmark::State& state) {
  const uint32_t n = 2048;
  std::vector<float> a(n + 4), in(n), cs(4 * n), out(n);
  std::mt19937 rng(1);
  for (float& x : in) x = float(rng() % 1000) - 500;
  for (uint32_t t = 0; t < 4 * n; ++t) cs[t] = float(std::cos(2 * M_PI * t / (4 * n)));
  bench::measure_against_peer(
      state, {"a direct O(n^2) sum"},
      [&](uint32_t) {
        std::memcpy(align16(a), in.data(), n * 4);
        audio_inverse_dct(align16(a), n, audio_shared_tables(), AUDIO_SHARED_TWIDDLE_SIZE);
        benchmark::DoNotOptimize(a.data());
      },
      [&](uint32_t) {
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
      });
}

// The SSE2 sample output, in turn with the exact one.
void BM_output_sse2(benchmark::State& state) {
  std::vector<float> work(4096 + 4);
  for (uint32_t i = 0; i < 4096; ++i) work[i] = float(i * 37 % 4001) * 16.0f - 32000.0f;
  std::vector<int16_t> out(4096 + 8);
  auto output =
      [&](uint32_t features) {  // 16 times over: one pass is close to the clock's own cost
        for (int rep = 0; rep < 16; ++rep) {
          audio_output_samples(align16(out), align16(work), 4096, 1, 0.03125f, features);
          benchmark::DoNotOptimize(out.data());
        }
      };
  bench::measure_against_peer(
      state, {"the exact output"}, [&](uint32_t) { output(CPU_LEVEL_SSE2); },
      [&](uint32_t) { output(0); });
}

BENCHMARK(BM_decode_real_dft);
BENCHMARK(BM_decode_dct);
BENCHMARK(BM_decode_real_dft_no_sse2);
BENCHMARK(BM_decode_dct_no_sse2);
BENCHMARK(BM_inverse_dct_2048);
BENCHMARK(BM_output_sse2);

}  // namespace

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
