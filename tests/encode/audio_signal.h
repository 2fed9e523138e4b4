// A music-like test signal: a few harmonic notes with vibrato and decay and a
// little noise, interleaved for the given channel count.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vexo_test {

inline std::vector<int16_t> music_signal(uint32_t rate, uint32_t channels, double seconds,
                                         uint32_t seed = 1) {
  size_t frames = size_t(rate * seconds);
  std::vector<int16_t> out(frames * channels);
  const double notes[4] = {220.0, 277.18, 329.63, 440.0};
  uint32_t s = seed;
  for (size_t i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      double v = 0;
      for (int n = 0; n < 4; ++n) {
        double f = notes[(n + int(t * 2)) % 4] * (c ? 1.5 : 1.0);
        double env = std::exp(-3.0 * std::fmod(t + n * 0.13, 0.5));
        for (int h = 1; h <= 4; ++h)
          v += env / h * std::sin(2 * M_PI * f * h * t + 0.3 * std::sin(2 * M_PI * 5 * t));
      }
      s = s * 1103515245u + 12345u;
      v = v * 3000 + (double((s >> 16) & 1023) - 512) * 0.5;
      out[i * channels + c] = int16_t(std::max(-32768.0, std::min(32767.0, v)));
    }
  }
  return out;
}

// Segmental SNR (dB) over 20 ms segments with signal, of b against a.
inline double segmental_snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                            uint32_t seg) {
  double sum = 0;
  size_t count = 0;
  for (size_t s = 0; s + seg <= a.size() && s + seg <= b.size(); s += seg) {
    double e = 0, d = 0;
    for (size_t i = s; i < s + seg; ++i) {
      e += double(a[i]) * a[i];
      d += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    if (e < 1e3 * seg) continue;
    double snr = 10 * std::log10(e / std::max(d, 1.0));
    sum += std::min(std::max(snr, -10.0), 60.0);
    ++count;
  }
  return count ? sum / count : 0;
}

}  // namespace vexo_test
