/*
 * Generates audio blocks with known coefficients and decodes them from aligned buffers that hold
 * stale data. A decoder state first supplies the layout: frame size, number of transforms and band
 * starts. random_fields or dc_fields fills one TransformData per transform from it, append_block
 * has the writer turn these into bytes at the end of a stream, and TestDecoder::decode reads the
 * blocks back. Blocks have to be decoded in stream order, since the state carries first_block and
 * the overlap from one call to the next.
 */
#include "tests/audio/audio_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdk/decode/audio/audio_tables.h"

namespace audio_test {

using namespace vexo;

TestDecoder::TestDecoder(uint32_t rate, uint32_t channels, uint32_t flags) {
  memory.assign(audio_state_size(rate, channels, flags) + 16, 0xEE);
  uint8_t* p = memory.data() + ((16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16);
  s = audio_init(p, rate, channels, flags);
  // Four spare floats are 16 bytes, enough for decode to shift the start to a 16-byte boundary.
  work.assign(audio_work_floats(s) + 4, 0.0f);
}

std::vector<int16_t> TestDecoder::decode(const uint8_t* input, const uint8_t* input_end,
                                         uint32_t* used, bool in_place) {
  std::vector<int16_t> out(s->block_bytes / 2 + 8, int16_t(0x5A5A));  // stale contents
  // The byte distance to the boundary is halved to count samples, and quartered below to count
  // floats.
  int16_t* o = out.data() + ((16 - reinterpret_cast<uintptr_t>(out.data()) % 16) % 16) / 2;
  float* w = work.data() + ((16 - reinterpret_cast<uintptr_t>(work.data()) % 16) % 16) / 4;
  std::vector<float> shared;
  // Output and work area now share one address, so samples are written over floats. The 1234.5
  // fill exposes a decoder that reads work memory before writing it.
  if (in_place) {
    shared.assign(audio_work_floats(s) + 4, 1234.5f);
    w = shared.data() + ((16 - reinterpret_cast<uintptr_t>(shared.data()) % 16) % 16) / 4;
    o = reinterpret_cast<int16_t*>(w);
  }
  const uint32_t u = audio_decode_block(s, input, input_end, o, w);
  if (used) *used = u;
  s->first_block = 0;
  return std::vector<int16_t>(o, o + s->block_bytes / 2);
}

// fields keeps raw pointers, which go stale when runs or values reallocates, and in a copied
// TransformData still point at the source's storage. Call this again after either.
void TransformData::bind() {
  fields.runs = runs.data();
  fields.run_count = uint32_t(runs.size());
  fields.values = values.data();
}

// The result depends on the exact sequence of draws from rng: one draw more or less changes
// everything generated after it from the same seed.
std::vector<TransformData> random_fields(const AudioDecoder* shape, std::mt19937& rng,
                                         const RandomOptions& opt) {
  const uint32_t n = shape->n;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<TransformData> out(shape->transforms);
  for (TransformData& t : out) {
    t.values.assign(n, 0);
    for (uint32_t i = 0; i < 2; ++i) {
      if (unit(rng) < 0.2) {
        // A raw word with any exponent the format describes (0 .. 23).
        uint32_t w = rng() & 0x1FFFFFE0u;
        // The mask above leaves the low five bits clear, and the exponent goes there.
        w |= uint32_t(rng() % 24);
        t.fields.leading[i] = w;
      } else {
        t.fields.leading[i] = audio_leading_word(float((unit(rng) * 2 - 1) * opt.leading_peak));
      }
    }
    for (uint32_t b = 0; b < AUDIO_MAX_BANDS; ++b) {
      t.fields.quant_index[b] = uint8_t(rng() % (opt.max_quant + 1));
      if (opt.saturated_quant && unit(rng) < 0.3)
        t.fields.quant_index[b] = uint8_t(96 + rng() % 160);
    }
    // The level the reader will use, to bound magnitude x level: it follows
    // the reader's band switching, whose level can stay behind a band.
    auto level_of = [&](uint32_t b) {
      // Indices above 95 share the top level: 200 counts as 95, about 2.03 million.
      return std::pow(10.0, 0.0664 * std::min<uint32_t>(t.fields.quant_index[b], 95));
    };
    const uint32_t* bs = shape->band_start;
    // k is the next band to enter and level belongs to the last one entered. Coefficients 0 and 1
    // travel as leading words, so runs start at 2.
    uint32_t k = 0;
    double level = 0.0;
    uint32_t i = 2;
    while (i < n) {
      AudioRun run{0, 0, 0};
      if (rng() % 2) {
        run.long_run = 1;
        run.length_code = uint8_t(rng() % 16);
      }
      if (unit(rng) >= opt.zero_run)
        run.width = uint8_t(unit(rng) < 0.03 ? 15 : 1 + rng() % opt.max_width);
      // A long run with code 15 spans 8 * 64 = 512 coefficients, a short one 8. The last run may
      // reach past n and is cut there.
      const uint32_t len = run.long_run ? 8u * RUN_LENGTHS[run.length_code] : 8u;
      const uint32_t end = std::min(i + len, n);
      // A zero run passes over several band starts at once and catches up on them. A band starting
      // exactly at end is left to the next run. The closing start, n / 2, stops the loop because
      // end never exceeds n.
      if (!run.width) {
        while (end > 2 * bs[k]) level = level_of(k++);
        i = end;
      }
      for (; i < end; ++i) {
        // Equality enters one band per coefficient. When two starts coincide, the second is missed
        // and the level stays behind until a zero run catches up.
        if (i == 2 * bs[k]) level = level_of(k++);
        if (rng() % 4 == 0) continue;
        // Top levels appear only on a few coefficients.
        if (level > opt.max_coefficient && rng() % 32) continue;
        // Wide runs carry small magnitudes now and then, so that the top
        // bits of a 15-bit field are exercised without flooding the output.
        const uint32_t limit = run.width == 15 && rng() % 2 ? 1u << 14 : 1u << run.width;
        // At level 1000 and the default maximum of 1e6 the cap is 1000. At the top level the
        // quotient is below 1 and the cap becomes 1, leaving magnitudes 0 and 1.
        const uint32_t cap = uint32_t(std::max(1.0, opt.max_coefficient / std::max(level, 1.0)));
        const int32_t mag = int32_t(rng() % std::min(limit, cap + 1));
        t.values[i] = rng() % 2 ? -mag : mag;
      }
      t.runs.push_back(run);
    }
    t.bind();
  }
  return out;
}

std::vector<TransformData> dc_fields(const AudioDecoder* shape, float c0, float c1) {
  std::vector<TransformData> out(shape->transforms);
  for (TransformData& t : out) {
    t.values.assign(shape->n, 0);
    t.fields.leading[0] = audio_leading_word(c0);
    t.fields.leading[1] = audio_leading_word(c1);
    // Code 15 gives the longest run, 512 coefficients. For n = 2048 runs start at 2, 514, 1026 and
    // 1538, and the last one reaches just past the end.
    for (uint32_t i = 2; i < shape->n; i += 8 * 64) t.runs.push_back(AudioRun{1, 15, 0});
    t.bind();
  }
  return out;
}

uint32_t append_block(const AudioDecoder* shape, std::vector<TransformData>& t,
                      std::vector<uint8_t>& out) {
  std::vector<AudioTransformFields> f;
  for (TransformData& d : t) {
    // Binding here makes it harmless that the caller moved or edited the vectors since they were
    // filled.
    d.bind();
    f.push_back(d.fields);
  }
  std::vector<uint8_t> buf(64 * 1024 + 16 * shape->n * shape->transforms);
  const uint32_t size = audio_write_block(shape, f.data(), buf.data(), uint32_t(buf.size()));
  EXPECT_GT(size, 0u);
  out.insert(out.end(), buf.begin(), buf.begin() + size);
  return size;
}

}  // namespace audio_test
