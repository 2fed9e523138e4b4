/*
 * Checks the quantised fields of one audio block and packs them into little-endian 32-bit words,
 * with separate helpers to prepare the leading words and the run plan. audio_write_block validates
 * every transform first, then sends them in order through one WordWriter, so a transform starts at
 * whatever bit the previous one ended. The run cursor starts at coefficient 2 in checking, writing
 * and planning alike, because 0 and 1 travel as leading words.
 */
#include "sdk/encode/audio_writer.h"

#include <cmath>
#include <cstring>

#include "sdk/decode/audio/audio_tables.h"

namespace vexo {
namespace {

// Least-significant-first packing into little-endian 32-bit words.
struct WordWriter {
  uint8_t* out;
  uint32_t capacity;
  uint32_t used = 0;  // bytes of whole words written
  uint64_t bits = 0;
  uint32_t count = 0;
  bool overflow = false;

  // value must be below 2^k, since higher bits would spill into the next field. Fewer than 32 bits
  // are pending on entry, so a 32-bit put still fits the 64-bit accumulator.
  void put(uint32_t value, uint32_t k) {
    bits |= static_cast<uint64_t>(value) << count;
    count += k;
    if (count >= 32) {
      flush_word();
      bits >>= 32;
      count -= 32;
    }
  }
  void flush_word() {
    if (used + 4 > capacity) {
      // The flag stays set and later words are dropped; audio_write_block then returns 0.
      overflow = true;
      return;
    }
    const uint32_t word = static_cast<uint32_t>(bits);
    std::memcpy(out + used, &word, 4);
    used += 4;
  }
  void finish() {
    if (count) flush_word();
    count = 0;
    bits = 0;
  }
};

uint32_t run_length(const AudioRun& run) {
  return run.long_run ? 8u * RUN_LENGTHS[run.length_code] : 8u;
}

bool fields_valid(const AudioTransformFields& f, uint32_t n) {
  if (f.leading[0] >> 29 || f.leading[1] >> 29) return false;
  if (!f.runs || !f.values) return false;
  uint32_t i = 2;
  for (uint32_t r = 0; r < f.run_count; ++r) {
    const AudioRun& run = f.runs[r];
    if (i >= n || run.long_run > 1 || run.length_code > 15 || run.width > 15) return false;
    uint32_t end = i + run_length(run);
    if (end > n) end = n;
    for (; i < end; ++i) {
      const uint32_t mag = static_cast<uint32_t>(std::abs(static_cast<int64_t>(f.values[i])));
      // Width 3 admits magnitudes up to 7; width 0 leaves the magnitude unshifted, so it admits
      // only 0.
      if (mag >> run.width) return false;
    }
  }
  return i == n;
}

void write_transform(WordWriter& w, const AudioTransformFields& f, uint32_t n, uint32_t bands) {
  w.put(f.leading[0], 29);
  w.put(f.leading[1], 29);
  for (uint32_t b = 0; b < bands; ++b) w.put(f.quant_index[b], 8);
  uint32_t i = 2;
  for (uint32_t r = 0; r < f.run_count; ++r) {
    const AudioRun& run = f.runs[r];
    if (run.long_run) {
      w.put(1, 1);
      w.put(run.length_code, 4);
    } else {
      w.put(0, 1);
    }
    w.put(run.width, 4);
    uint32_t end = i + run_length(run);
    if (end > n) end = n;
    if (run.width == 0) {
      i = end;
      continue;
    }
    for (; i < end; ++i) {
      const int32_t v = f.values[i];
      const uint32_t mag = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
      w.put(mag, run.width);
      // A zero has no sign bit: at width 3, -5 costs four bits (magnitude 5, then 1) and 0 costs
      // three.
      if (mag) w.put(v < 0 ? 1 : 0, 1);
    }
  }
}

uint32_t width_of(uint32_t mag) {
  uint32_t w = 0;
  while (mag >> w) ++w;
  return w;
}

}  // namespace

uint32_t audio_write_block(const AudioDecoder* shape, const AudioTransformFields* fields,
                           uint8_t* out, uint32_t capacity) {
  const uint32_t n = shape->n;
  for (uint32_t t = 0; t < shape->transforms; ++t)
    if (!fields_valid(fields[t], n)) return 0;
  WordWriter w{out, capacity};
  if (shape->flags & AUDIO_DCT) w.put(0, 2);
  for (uint32_t t = 0; t < shape->transforms; ++t)
    write_transform(w, fields[t], n, shape->band_count);
  w.finish();
  return w.overflow ? 0 : w.used;
}

uint32_t audio_leading_word(float value) {
  const uint32_t sign = std::signbit(value) ? 1u : 0u;
  const double mag = std::fabs(static_cast<double>(value));
  for (uint32_t e = 0; e <= 23; ++e) {
    // Rounding comes before the range test, so a mantissa that rounds up to 2^23 moves on to the
    // next exponent. For 1.0, exponent 0 gives 8388608, which is too large, and exponent 1 gives
    // 4194304, which is kept.
    const double m = std::nearbyint(std::ldexp(mag, 23 - static_cast<int>(e)));
    if (m < 8388608.0) return (sign << 28) | (static_cast<uint32_t>(m) << 5) | e;
  }
  return (sign << 28) | (0x7FFFFFu << 5) | 23u;
}

float audio_leading_value(uint32_t word) {
  const float mag =
      std::ldexp(static_cast<float>((word >> 5) & 0x7FFFFF), static_cast<int>(word & 31) - 23);
  return (word >> 28) & 1 ? -mag : mag;
}

uint32_t audio_plan_runs(const int32_t* values, uint32_t n, AudioRun* runs, uint32_t max_runs) {
  uint32_t count = 0;
  uint32_t i = 2;
  while (i < n) {
    // Width of the group at i, then how many following groups share it.
    auto group_width = [&](uint32_t start) {
      uint32_t mag = 0;
      for (uint32_t j = start; j < start + 8 && j < n; ++j) {
        const uint32_t m = static_cast<uint32_t>(std::abs(static_cast<int64_t>(values[j])));
        if (m > mag) mag = m;
      }
      return width_of(mag);
    };
    const uint32_t width = group_width(i);
    uint32_t groups = 1;
    while (i + 8 * groups < n && groups < 64 && group_width(i + 8 * groups) == width) ++groups;
    AudioRun run{0, 0, static_cast<uint8_t>(width)};
    // The scan goes from code 15 down and takes the first length that fits; if none fits, the run
    // stays at 8 coefficients. Groups left over are measured again on the next pass.
    for (int c = 15; c >= 0; --c) {
      if (RUN_LENGTHS[c] <= groups) {
        run.long_run = 1;
        run.length_code = static_cast<uint8_t>(c);
        break;
      }
    }
    if (count == max_runs) return 0;
    runs[count++] = run;
    i += run.long_run ? 8u * RUN_LENGTHS[run.length_code] : 8u;
  }
  return count;
}

}  // namespace vexo
