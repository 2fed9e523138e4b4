/*
 * Turns a PCM WAV file into interleaved 16-bit samples at a rate of at most 65535 Hz. read_wav
 * loads the whole file and hands it to parse_wav, which walks the chunks, checks the format chunk,
 * and converts and returns at the first data chunk. The format has to come first, because the
 * sample layout depends on it. Higher rates are then halved until they fit.
 */
#include "sdk/encode/wav_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vexo {
namespace {

// The top byte is widened before the shift, which would otherwise reach the sign bit of an int.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Halves the rate: 31-tap windowed-sinc low-pass, then every second frame.
void halve_rate(std::vector<int16_t>& s, uint32_t channels) {
  const int taps = 31, mid = taps / 2;
  double h[taps], sum = 0;
  for (int i = 0; i < taps; ++i) {
    double x = i - mid;
    // The cutoff is 0.45 of the input's Nyquist frequency, a little under the 0.5 that survives
    // halving. At x = 0 the quotient is 0/0, so its limit is used.
    double sinc = x == 0 ? 0.45 : std::sin(M_PI * 0.45 * x) / (M_PI * x);
    double win = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / taps);
    h[i] = sinc * win;
    sum += h[i];
  }
  // Rounding up keeps the last even-numbered frame: 5 frames give 3, taken from frames 0, 2 and 4.
  size_t frames = s.size() / channels, out_frames = (frames + 1) / 2;
  std::vector<int16_t> out(out_frames * channels);
  for (size_t f = 0; f < out_frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) {
      double acc = 0;
      for (int i = 0; i < taps; ++i) {
        long src = long(2 * f) + i - mid;
        // Frames beyond either end count as silence. The divisor stays the full sum, so the
        // outermost samples fade slightly.
        if (src < 0 || size_t(src) >= frames) continue;
        acc += h[i] * s[size_t(src) * channels + c];
      }
      acc /= sum;
      // The filter has negative weights and can overshoot loud input, so the result is clamped
      // before narrowing.
      out[f * channels + c] =
          static_cast<int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, acc))));
    }
  s.swap(out);
}

}  // namespace

bool parse_wav(const uint8_t* d, size_t size, const std::string& name, WavAudio& out,
               std::string& err) {
  out = WavAudio();
  if (size < 12 || std::memcmp(d, "RIFF", 4) || std::memcmp(d + 8, "WAVE", 4)) {
    err = name + ": not a WAV file";
    return false;
  }
  bool have_fmt = false;
  size_t pos = 12;
  while (pos + 8 <= size) {
    uint32_t len = u32(d + pos + 4);
    const uint8_t* body = d + pos + 8;
    size_t avail = size - pos - 8;
    if (!std::memcmp(d + pos, "fmt ", 4)) {
      if (len < 16 || avail < 16) {
        err = name + ": the format chunk is truncated";
        return false;
      }
      uint16_t format = u16(body);
      // 0xFFFE marks the extensible header, which keeps the actual format code at offset 24.
      // Without this step, PCM stored that way would be refused.
      if (format == 0xFFFE && len >= 26 && avail >= 26) format = u16(body + 24);
      out.channels = u16(body + 2);
      out.file_rate = u32(body + 4);
      out.bits = u16(body + 14);
      if (format != 1) {
        err = name + ": only PCM WAV files are supported (format " + std::to_string(format) + ")";
        return false;
      }
      if (out.channels != 1 && out.channels != 2) {
        err = name + ": " + std::to_string(out.channels) + " channels (mono or stereo only)";
        return false;
      }
      if (out.bits != 8 && out.bits != 16) {
        err = name + ": " + std::to_string(out.bits) + "-bit samples (8 or 16 bits only)";
        return false;
      }
      if (out.file_rate == 0 || out.file_rate > 256000) {
        err = name + ": sample rate " + std::to_string(out.file_rate) + " Hz (1 to 256000 Hz)";
        return false;
      }
      have_fmt = true;
    } else if (!std::memcmp(d + pos, "data", 4)) {
      if (!have_fmt) {
        err = name + ": the data chunk comes before the format chunk";
        return false;
      }
      // 1, 2 or 4 bytes after the checks above, so the remainder below never divides by zero.
      uint32_t frame = out.channels * out.bits / 8;
      if (len > avail || len % frame) {
        err = name + ": the sample data is truncated";
        return false;
      }
      size_t count = len / (out.bits / 8);
      out.samples.resize(count);
      // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512; 16-bit
      // samples are already signed.
      for (size_t i = 0; i < count; ++i)
        out.samples[i] = out.bits == 8 ? static_cast<int16_t>((int(body[i]) - 128) * 256)
                                       : static_cast<int16_t>(u16(body + 2 * i));
      out.rate = out.file_rate;
      // The 256000 Hz limit means two halvings at most: 192000 goes to 96000 and then 48000. Each
      // round needs an even rate, so 131074 fails at its second round, on 65537.
      while (out.rate > 0xFFFF) {
        if (out.rate % 2) {
          err = name + ": sample rate " + std::to_string(out.file_rate) +
                " Hz cannot be reduced exactly to 65535 Hz or below";
          return false;
        }
        halve_rate(out.samples, out.channels);
        out.rate /= 2;
      }
      return true;
    }
    // Chunks are padded to an even length that the size field leaves out: a length of 5 advances
    // 14 bytes with the header.
    pos += 8 + size_t(len) + (len & 1);
  }
  err = name + (have_fmt ? ": no sample data" : ": no format chunk");
  return false;
}

bool read_wav(const char* path, WavAudio& out, std::string& err) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    err = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // The error flag has to be read before the stream is closed; fread alone returns 0 both at the
  // end and on an error.
  bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error) {
    err = std::string(path) + ": read error";
    return false;
  }
  return parse_wav(bytes.data(), bytes.size(), path, out, err);
}

}  // namespace vexo
