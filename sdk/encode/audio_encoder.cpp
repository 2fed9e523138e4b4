#include "sdk/encode/audio_encoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "sdk/decode/audio/audio_tables.h"
#include "sdk/encode/audio_writer.h"
#include "sdk/encode/fft.h"

namespace vexo {
namespace {

// Run lengths in 8-coefficient units a run may have: 1 (short run) and the
// table's entries.
uint32_t run_units(uint32_t code) { return RUN_LENGTHS[code]; }

uint32_t width_of(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// The decoder's band cursor and level while reading runs.
struct LevelState {
  uint32_t k = 0;
  float level = 0.0f;
};

// Quantises and run-codes coefficients c[2..n) of one transform.
void code_runs(const AudioDecoder* s, const double* c, const float* quant,
               std::vector<int32_t>& values, std::vector<AudioRun>& runs) {
  const uint32_t n = s->n;
  values.assign(n, 0);
  runs.clear();
  LevelState st;
  auto band_edge = [&](uint32_t k) { return 2 * s->band_start[std::min(k, s->band_count)]; };
  // Per chunk of 8: quantised magnitudes with the levels the decoder will
  // use for a run of width > 0 starting from st.
  uint32_t i = 2;
  std::vector<uint32_t> chunk_width;
  while (i < n) {
    uint32_t end = std::min(i + 8, n);
    LevelState t = st;
    uint32_t w = 0;
    int32_t tmp[8];
    for (uint32_t j = i; j < end; ++j) {
      if (t.k <= s->band_count && j == band_edge(t.k) && t.k < s->band_count) {
        t.level = quant[t.k];
        ++t.k;
      }
      double a = t.level > 0 ? std::fabs(c[j]) / t.level : 0.0;
      int32_t v = static_cast<int32_t>(a + 0.5 - 0.18);
      v = std::min(v, 32767);
      tmp[j - i] = c[j] < 0 ? -v : v;
      w = std::max(w, width_of(static_cast<uint32_t>(v)));
    }
    if (w == 0) {
      // A zero run steps over every band that starts before its end.
      while (st.k < s->band_count && end > band_edge(st.k)) {
        st.level = quant[st.k];
        ++st.k;
      }
    } else {
      st = t;
      for (uint32_t j = i; j < end; ++j) values[j] = tmp[j - i];
    }
    chunk_width.push_back(w);
    i = end;
  }
  // Join neighbouring chunks of equal width into the longest allowed runs
  // (a zero run may reach past the end).
  size_t chunks = chunk_width.size();
  for (size_t ch = 0; ch < chunks;) {
    uint32_t w = chunk_width[ch];
    size_t same = 1;
    while (ch + same < chunks && chunk_width[ch + same] == w) ++same;
    AudioRun r{0, 0, static_cast<uint8_t>(w)};
    size_t take = 1;
    bool to_end = w == 0 && ch + same == chunks;
    for (uint32_t code = 0; code < 16; ++code) {
      size_t u = run_units(code);
      // Longest run that fits the group; a zero run that ends the
      // transform may reach past it (the reader cuts it at n).
      if (u <= same || (to_end && take < same)) {
        r.long_run = 1;
        r.length_code = static_cast<uint8_t>(code);
        take = u;
        if (u >= same) break;
      }
    }
    take = std::min(take, same);
    runs.push_back(r);
    ch += take;
  }
}

}  // namespace

bool audio_track_init(AudioTrackEncoder& t, uint32_t rate, uint32_t channels, bool dct,
                      uint32_t quality) {
  if (channels < 1 || channels > 2 || rate == 0) return false;
  t.rate = rate;
  t.channels = channels;
  t.dct = dct;
  t.quality = std::min<uint32_t>(quality, 100);
  uint32_t flags = dct ? AUDIO_DCT : 0;
  t.state_memory.assign(audio_state_size(rate, channels, flags) + 16, 0);
  uintptr_t p = reinterpret_cast<uintptr_t>(t.state_memory.data());
  void* aligned = reinterpret_cast<void*>((p + 15) & ~uintptr_t(15));
  t.shape = audio_init(aligned, rate, channels, flags);
  return true;
}

uint32_t audio_block_advance(const AudioTrackEncoder& t) { return audio_block_yield(t.shape) / 2; }

void audio_encode_block(const AudioTrackEncoder& t, const int16_t* samples,
                        std::vector<uint8_t>& out) {
  const AudioDecoder* s = t.shape;
  const uint32_t n = s->n, T = s->transforms;
  std::vector<double> x(n), a(n);
  std::vector<std::complex<double>> scratch;
  AudioTransformFields fields[2];
  std::vector<int32_t> values[2];
  std::vector<AudioRun> runs[2];
  // Noise target: a fixed signal-to-noise ratio per block from the quality,
  // slightly coarser towards the high bands.
  double snr_db = 2.0 + 0.3 * t.quality;
  for (uint32_t tr = 0; tr < T; ++tr) {
    for (uint32_t k = 0; k < n; ++k) x[k] = T == 1 ? samples[k] : samples[k * T + tr];
    if (t.dct)
      forward_dct_audio(x.data(), n, a.data(), scratch);
    else
      forward_real_dft(x.data(), n, a.data(), scratch);
    double energy = 0;
    for (uint32_t k = 2; k < n; ++k) energy += a[k] * a[k];
    double rms = std::sqrt(energy / (n - 2));
    double step = std::max(1.0, rms * std::sqrt(12.0) * std::pow(10.0, -snr_db / 20.0));
    AudioTransformFields& f = fields[tr];
    f.leading[0] = audio_leading_word(static_cast<float>(a[0]));
    f.leading[1] = audio_leading_word(static_cast<float>(a[1]));
    float quant[AUDIO_MAX_BANDS];
    for (uint32_t b = 0; b < s->band_count; ++b) {
      double tilt = 1.0 + 1.5 * b / 25.0 * (100 - t.quality) / 100.0;
      int q = static_cast<int>(std::lround(std::log10(step * tilt) / 0.0664));
      q = std::clamp(q, 0, 95);
      f.quant_index[b] = static_cast<uint8_t>(q);
      quant[b] = audio_quant_levels()[q];
    }
    code_runs(s, a.data(), quant, values[tr], runs[tr]);
    f.runs = runs[tr].data();
    f.run_count = static_cast<uint32_t>(runs[tr].size());
    f.values = values[tr].data();
  }
  // Worst case: every coefficient at 16 bits plus signs and run headers.
  std::vector<uint8_t> buf(size_t(n) * T * 3 + 1024);
  uint32_t bytes = audio_write_block(s, fields, buf.data(), static_cast<uint32_t>(buf.size()));
  out.insert(out.end(), buf.begin(), buf.begin() + bytes);
}

void audio_track_parts(const AudioTrackEncoder& t, uint32_t frame_count, uint32_t dividend,
                       uint32_t divider, std::vector<std::vector<uint8_t>>& parts,
                       uint32_t& buffer_bytes) {
  parts.assign(frame_count, {});
  buffer_bytes = 0;
  const uint32_t ch = t.channels;
  const uint64_t frames_of_audio = t.pcm.size() / ch;
  const uint32_t advance = audio_block_advance(t);          // interleaved samples
  const uint32_t block_samples = t.shape->block_bytes / 2;  // interleaved samples
  const uint64_t total = frames_of_audio * ch;
  const uint64_t blocks = (total + advance - 1) / advance;
  std::vector<int16_t> window(block_samples);
  uint64_t done = 0;
  uint32_t largest = 0, first = 0;
  for (uint32_t k = 1; k <= frame_count; ++k) {
    // Audio up to k frame durations + 750 ms, in sample frames (rounded up).
    uint64_t num = (uint64_t(k) * divider * 4 + uint64_t(dividend) * 3) * t.rate;
    uint64_t den = uint64_t(dividend) * 4;
    uint64_t need = std::min<uint64_t>(frames_of_audio, (num + den - 1) / den);
    uint64_t want_blocks = std::min<uint64_t>(blocks, (need * ch + advance - 1) / advance);
    if (want_blocks <= done) continue;
    std::vector<uint8_t>& part = parts[k - 1];
    uint32_t count = static_cast<uint32_t>((want_blocks - done) * advance * 2);
    for (int i = 0; i < 4; ++i) part.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (; done < want_blocks; ++done) {
      uint64_t start = done * advance;
      for (uint32_t i = 0; i < block_samples; ++i)
        window[i] = start + i < total ? t.pcm[start + i] : 0;
      audio_encode_block(t, window.data(), part);
    }
    largest = std::max(largest, count);
    if (!first) first = count;
  }
  // The first part (750 ms ahead) and a part's worth more, but no more than
  // the engine accepts for a track played as 8-bit (its ring, a quarter
  // larger than this, must stay within one second of 16-bit samples).
  uint64_t want = uint64_t(first) + largest;
  uint64_t limit = (uint64_t(ch) * 8 * t.rate * 2) / 8;
  uint64_t cap = limit * 4 / 5 > 512 ? limit * 4 / 5 - 256 : 256;
  buffer_bytes = static_cast<uint32_t>(
      std::min<uint64_t>((want + 255) & ~uint64_t(255), cap & ~uint64_t(255)));
}

}  // namespace vexo
