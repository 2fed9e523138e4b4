#include "sdk/decode/audio/audio_decoder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "sdk/decode/audio/audio_bit_reader.h"
#include "sdk/decode/audio/audio_output.h"
#include "sdk/decode/audio/audio_tables.h"
#include "sdk/decode/audio/audio_transform.h"

namespace vexo {
namespace {

constexpr uint32_t TRACK_REAL_DFT = 1u << 31;
constexpr uint32_t TRACK_DCT = 1u << 28;

inline uint32_t round16(uint32_t v) { return (v + 15) & ~15u; }

struct Layout {
  uint32_t frame_len, channels, n, transforms, block_bytes, overlap_bytes, twiddle_size;
  uint32_t overlap_offset, tables_offset, size;
};

Layout layout_for(uint32_t rate, uint32_t channels, uint32_t flags) {
  Layout l;
  l.channels = channels == 2 ? 2 : 1;
  l.frame_len = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
  const bool dct = flags & AUDIO_DCT;
  l.n = dct ? l.frame_len : l.frame_len * l.channels;
  l.transforms = dct ? l.channels : 1;
  l.block_bytes = 2 * l.frame_len * l.channels;
  l.overlap_bytes = l.block_bytes / 16;
  l.twiddle_size = l.n <= AUDIO_SHARED_TWIDDLE_SIZE ? AUDIO_SHARED_TWIDDLE_SIZE : l.n;
  l.overlap_offset = round16(sizeof(AudioDecoder));
  uint32_t end = l.overlap_offset + l.overlap_bytes;
  l.tables_offset = 0;
  if (l.n > AUDIO_SHARED_TWIDDLE_SIZE) {
    l.tables_offset = round16(end);
    end = l.tables_offset + 4 * (l.n + l.n / 4);
  }
  l.size = round16(end);
  return l;
}

// 2^(e - 23) for the 5-bit exponent of a leading value.
struct LeadingScale {
  float v[32];
  constexpr LeadingScale() : v() {
    for (uint32_t e = 0; e < 32; ++e) v[e] = std::bit_cast<float>((e - 23 + 127) << 23);
  }
};
constexpr LeadingScale LEADING_SCALE;

// Reads the coefficients of one transform into a[0 .. n-1]; false when the
// data ends first (a is then partly written).
bool read_coefficients(AudioBitReader& r, float* a, const AudioDecoder* s) {
  const uint32_t n = s->n;
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t v;
    if (!audio_bits_read(r, 29, v)) return false;
    const float mag = static_cast<float>((v >> 5) & 0x7FFFFF) * LEADING_SCALE.v[v & 31];
    a[i] = (v >> 28) & 1 ? -mag : mag;
  }
  const float* levels = audio_quant_levels();
  float quant[AUDIO_MAX_BANDS];
  for (uint32_t b = 0; b < s->band_count; ++b) {
    uint32_t q;
    if (!audio_bits_read(r, 8, q)) return false;
    quant[b] = levels[q > 95 ? 95 : q];
  }
  const uint32_t* bs = s->band_start;
  uint32_t i = 2, k = 0;
  uint32_t change = 2 * bs[0];  // where the next band starts
  float level = 0.0f;
  while (i < n) {
    uint32_t longer, end;
    if (!audio_bits_read(r, 1, longer)) return false;
    if (longer) {
      uint32_t code;
      if (!audio_bits_read(r, 4, code)) return false;
      end = i + 8 * RUN_LENGTHS[code];
    } else {
      end = i + 8;
    }
    if (end > n) end = n;
    uint32_t width;
    if (!audio_bits_read(r, 4, width)) return false;
    if (width == 0) {
      std::memset(a + i, 0, (end - i) * sizeof(float));
      // Every band the run passes is stepped over.
      while (end > change) {
        level = quant[k++];
        change = 2 * bs[k];
      }
      i = end;
      continue;
    }
    const uint32_t mask = (1u << width) - 1;
    for (; i < end; ++i) {
      // At most one band change per coefficient: coinciding band starts
      // leave the level behind until a run of width 0 catches up.
      if (i == change) {
        level = quant[k++];
        change = 2 * bs[k];
      }
      audio_bits_refill(r);
      uint32_t v, sign;
      if (r.count > width) {
        // Magnitude and the sign bit after it; no sign bit follows a 0.
        v = static_cast<uint32_t>(r.bits) & mask;
        const uint32_t nonzero = v != 0;
        sign = static_cast<uint32_t>(r.bits >> width) & nonzero;
        audio_bits_skip(r, width + nonzero);
      } else {
        // The data ends within the next width + 1 bits.
        if (!audio_bits_read(r, width, v)) return false;
        sign = 0;
        if (v && !audio_bits_read(r, 1, sign)) return false;
      }
      float x = static_cast<float>(v) * level;
      uint32_t u;
      std::memcpy(&u, &x, 4);
      u ^= sign << 31;
      std::memcpy(&x, &u, 4);
      a[i] = x;
    }
  }
  return true;
}

}  // namespace

uint32_t audio_flags_for_track(uint32_t rate_and_flags) {
  if (rate_and_flags & TRACK_REAL_DFT) return 0;
  return rate_and_flags & TRACK_DCT ? AUDIO_DCT : 0;
}

uint32_t audio_state_size(uint32_t rate, uint32_t channels, uint32_t flags) {
  return layout_for(rate, channels, flags).size;
}

AudioDecoder* audio_init(void* memory, uint32_t rate, uint32_t channels, uint32_t flags) {
  const Layout l = layout_for(rate, channels, flags);
  auto* s = static_cast<AudioDecoder*>(memory);
  std::memset(s, 0, sizeof(AudioDecoder));
  uint8_t* base = static_cast<uint8_t*>(memory);
  s->overlap_buffer = base + l.overlap_offset;
  s->n = l.n;
  s->scale = static_cast<float>(2.0 / std::sqrt(static_cast<double>(l.n)));
  s->block_bytes = l.block_bytes;
  s->overlap_bytes = l.overlap_bytes;
  s->fade_shift = 0;
  while ((2u << s->fade_shift) < l.overlap_bytes) ++s->fade_shift;
  s->transforms = l.transforms;
  s->flags = flags & AUDIO_DCT;
  const uint32_t half = l.n / 2;
  const uint32_t nyquist = (flags & AUDIO_DCT) ? (rate + 1) / 2 : (rate * l.channels + 1) / 2;
  uint32_t bands = 0;
  while (bands < AUDIO_MAX_BANDS && CRITICAL_FREQUENCIES[bands] < nyquist) ++bands;
  s->band_count = bands;
  for (uint32_t b = 0; b < bands; ++b) {
    const uint32_t start = CRITICAL_FREQUENCIES[b] * half / nyquist;
    s->band_start[b] = start ? start : 1;
  }
  s->band_start[bands] = half;
  s->twiddle_size = l.twiddle_size;
  s->state_size = l.size;
  if (l.tables_offset) {
    float* own = reinterpret_cast<float*>(base + l.tables_offset);
    audio_build_tables(own, l.twiddle_size, false);
    s->twiddles = own;
  } else {
    s->twiddles = audio_shared_tables();
  }
  // Shared tables exist before the first block.
  audio_quant_levels();
  // A DCT block without input keeps the tail it found, so the first real
  // block after one at the start fades in from silence.
  std::memset(s->overlap_buffer, 0, l.overlap_bytes);
  s->first_block = 1;
  return s;
}

uint32_t audio_decode_block(AudioDecoder* s, const uint8_t* input, const uint8_t* input_end,
                            int16_t* output, float* work) {
  const uint32_t n = s->n;
  AudioBitReader r;
  audio_bits_start(r, input, input_end);
  bool ok = true;
  if (s->flags & AUDIO_DCT) {
    // The first word is loaded at once and its two lowest bits are unused.
    // Without it the block is not decoded, faded or kept: the held tail
    // waits for the next block. The caller still takes the block's bytes,
    // so they are silence rather than whatever the buffer held.
    audio_bits_refill(r);
    if (r.count == 0) {
      std::memset(output, 0, s->block_bytes);
      return 0;
    }
    audio_bits_skip(r, 2);
  }
  for (uint32_t t = 0; t < s->transforms; ++t) {
    float* a = work + t * n;
    if (ok) ok = read_coefficients(r, a, s);
    if (!ok) {
      std::memset(a, 0, n * sizeof(float));
      continue;
    }
    if (s->flags & AUDIO_DCT)
      audio_inverse_dct(a, n, s->twiddles, s->twiddle_size);
    else
      audio_inverse_rdft(a, n, s->twiddles, s->twiddle_size);
  }
  const AudioOutputPaths& paths = audio_output_paths()();
  paths.samples(output, work, n, s->transforms, s->scale);
  const auto* prev = reinterpret_cast<const int16_t*>(s->overlap_buffer);
  if (!s->first_block) paths.cross_fade(output, prev, s->fade_shift);
  std::memcpy(s->overlap_buffer,
              reinterpret_cast<const uint8_t*>(output) + s->block_bytes - s->overlap_bytes,
              s->overlap_bytes);
  return audio_bits_consumed(r);
}

}  // namespace vexo
