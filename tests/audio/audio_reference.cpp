/*
 * Decodes a block in plain steps so the real decoder has something to be compared with. shape_for
 * derives sizes and band starts, parse_block turns bits into scaled coefficients, block_samples
 * runs the inverse transform and rounds, and Decoder::decode blends the result with the tail of
 * the block before. Decoder keeps that tail, so blocks must be passed in stream order. Running out
 * of input is not an error: the transform concerned and those after it become silence.
 */
#include "tests/audio/audio_reference.h"

#include <algorithm>
#include <cmath>

namespace audio_ref {
namespace {

// Lower band edges in Hz. Those at or above half the effective rate are dropped.
const uint32_t EDGES[25] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                            1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                            4400, 5300, 6400, 7700, 9500, 12000, 15500};
// Run lengths in groups of 8 coefficients, so the longest covers 512.
const uint32_t RUNS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Bit position and loaded words; a read needing a word beyond avail fails.
struct Bits {
  const uint8_t* data;
  uint32_t avail;
  uint64_t pos = 0;    // bits consumed
  uint32_t words = 0;  // words loaded
  bool failed = false;

  // Only a word's first byte has to lie inside the input, so up to 3 bytes past avail may be read.
  // With avail 5, two words load and 8 bytes count as consumed.
  bool load() {
    if (uint64_t(words) * 4 >= avail) return false;
    ++words;
    return true;
  }
  // Takes k bits, lowest first. One load is enough because no caller asks for more than 29. After
  // a failure it returns 0 without moving, so the parser can run on harmlessly.
  uint32_t get(uint32_t k) {
    if (failed) return 0;
    if (pos + k > uint64_t(words) * 32 && !load()) {
      failed = true;
      return 0;
    }
    uint32_t v = 0;
    for (uint32_t b = 0; b < k; ++b) {
      const uint64_t p = pos + b;
      v |= uint32_t((data[p / 8] >> (p % 8)) & 1) << b;
    }
    pos += k;
    return v;
  }
};

}  // namespace

Shape shape_for(uint32_t rate, uint32_t channels, bool dct) {
  Shape s{};
  s.dct = dct;
  s.channels = channels;
  const uint32_t frame = rate < 22050 ? 512 : rate < 44100 ? 1024 : 2048;
  s.n = dct ? frame : frame * channels;
  s.transforms = dct ? channels : 1;
  s.block_bytes = frame * channels * 2;
  s.overlap_bytes = s.block_bytes / 16;
  s.fade_shift = uint32_t(std::lround(std::log2(s.overlap_bytes / 2.0)));
  // Without DCT the interleaved channels form one transform, so its effective rate is rate *
  // channels.
  const uint32_t nyq = dct ? (rate + 1) / 2 : (rate * channels + 1) / 2;
  s.band_count = 25;
  for (uint32_t b = 0; b < 25; ++b)
    if (EDGES[b] >= nyq) {
      // At 11025 Hz with DCT the limit is 5513, so 6400 is the first edge too high and 20 bands
      // remain.
      s.band_count = b;
      break;
    }
  for (uint32_t b = 0; b < s.band_count; ++b)
    s.band_start[b] = std::max<uint64_t>(1, uint64_t(EDGES[b]) * (s.n / 2) / nyq);
  s.band_start[s.band_count] = s.n / 2;
  s.scale = float(2.0 / std::sqrt(double(s.n)));
  return s;
}

float quant_level(uint32_t index) {
  return float(std::pow(10.0, 0.0664 * std::min<uint32_t>(index, 95)));
}

Block parse_block(const Shape& s, const uint8_t* data, uint32_t avail) {
  Block blk;
  blk.coeffs.assign(size_t(s.n) * s.transforms, 0.0f);
  Bits bits{data, avail};
  if (s.dct) {
    if (!bits.load()) bits.failed = true;
    bits.pos = 2;
  }
  for (uint32_t t = 0; t < s.transforms; ++t) {
    float* a = blk.coeffs.data() + size_t(t) * s.n;
    for (int i = 0; i < 2; ++i) {
      const uint32_t v = bits.get(29);
      // For example, 6400 can be stored as 6553600 with exponent 13, since 6553600 / 2^10 = 6400.
      const float m = std::ldexp(float((v >> 5) & 0x7FFFFF), int(v & 31) - 23);
      a[i] = (v >> 28) & 1 ? -m : m;
    }
    float q[25];
    for (uint32_t b = 0; b < s.band_count; ++b) q[b] = quant_level(bits.get(8));
    uint32_t i = 2, k = 0;
    float level = 0.0f;
    while (i < s.n && !bits.failed) {
      uint32_t len = 8;
      if (bits.get(1)) len = 8 * RUNS[bits.get(4)];
      // A run may reach past the end, so it is clipped to n.
      const uint32_t end = std::min(i + len, s.n);
      const uint32_t w = bits.get(4);
      if (w == 0) {
        while (k < s.band_count && end > 2 * s.band_start[k]) level = q[k++];
        i = end;
        continue;
      }
      for (; i < end; ++i) {
        // One step per coefficient at most, by exact match. Band 0 starts at coefficient 2, so the
        // level is set before first use.
        if (k < s.band_count && i == 2 * s.band_start[k]) level = q[k++];
        const uint32_t v = bits.get(w);
        if (v) {
          const bool neg = bits.get(1);
          const float x = float(v) * level;
          a[i] = neg ? -x : x;
        }
      }
    }
    // The failed flag is never cleared, so later transforms are incomplete as well.
    blk.complete.push_back(!bits.failed);
    if (bits.failed) std::fill(a, a + s.n, 0.0f);
  }
  blk.consumed = bits.words * 4;
  return blk;
}

std::vector<double> inverse_rdft(const float* a, uint32_t n) {
  std::vector<double> cs(n), sn(n), out(n);
  for (uint32_t t = 0; t < n; ++t) {
    cs[t] = std::cos(2 * M_PI * t / n);
    sn[t] = std::sin(2 * M_PI * t / n);
  }
  for (uint32_t k = 0; k < n; ++k) {
    // The first two slots hold the DC and the half-rate terms, which have no sine part and count
    // half.
    double sum = (double(a[0]) + double(a[1]) * (k % 2 ? -1.0 : 1.0)) / 2;
    for (uint32_t j = 1; j < n / 2; ++j) {
      // Reducing j * k modulo n keeps the angle exact and inside the table.
      const uint32_t t = uint32_t((uint64_t(j) * k) % n);
      sum += double(a[2 * j]) * cs[t] + double(a[2 * j + 1]) * sn[t];
    }
    out[k] = sum;
  }
  return out;
}

std::vector<double> inverse_dct(const float* a, uint32_t n) {
  // The angle pi * j * (2k + 1) / (2n) repeats after 4n steps, hence the table size.
  const uint32_t period = 4 * n;
  std::vector<double> cs(period), out(n);
  for (uint32_t t = 0; t < period; ++t) cs[t] = std::cos(2 * M_PI * t / period);
  for (uint32_t k = 0; k < n; ++k) {
    double sum = 0;
    for (uint32_t j = 0; j < n; ++j) sum += double(a[j]) * cs[(uint64_t(j) * (2 * k + 1)) % period];
    out[k] = sum;
  }
  return out;
}

int16_t round_sample(double x) {
  const double r = std::nearbyint(x);
  return int16_t(std::clamp(r, -32768.0, 32767.0));
}

std::vector<int16_t> block_samples(const Shape& s, const Block& b) {
  std::vector<int16_t> out(size_t(s.n) * s.transforms);
  for (uint32_t t = 0; t < s.transforms; ++t) {
    const float* a = b.coeffs.data() + size_t(t) * s.n;
    const std::vector<double> x = s.dct ? inverse_dct(a, s.n) : inverse_rdft(a, s.n);
    for (uint32_t i = 0; i < s.n; ++i)
      out[size_t(i) * s.transforms + t] = round_sample(x[i] * double(s.scale));
  }
  return out;
}

std::vector<int16_t> Decoder::decode(const uint8_t* data, uint32_t avail, uint32_t* consumed) {
  const Block b = parse_block(shape, data, avail);
  std::vector<int16_t> out = block_samples(shape, b);
  const uint32_t fade = 1u << shape.fade_shift;
  if (!first)
    for (uint32_t i = 0; i < fade; ++i) {
      const int32_t d = int32_t(out[i]) - tail[i];
      // Floor division by 2^fade_shift.
      const int32_t step = int32_t(std::floor(double(d) * i / double(fade)));
      out[i] = int16_t(tail[i] + step);
    }
  // The fade covers the first sixteenth of a block, so the saved end is never itself blended.
  tail.assign(out.end() - fade, out.end());
  first = false;
  if (consumed) *consumed = b.consumed;
  return out;
}

}  // namespace audio_ref
