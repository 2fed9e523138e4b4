// Block decoding: the worked examples, cross-fade, channel layout, the end
// of the data, band switching, and the block writer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/cpu.h"
#include "sdk/decode/audio/audio_tables.h"
#include "tests/audio/audio_reference.h"
#include "tests/audio/audio_streams.h"

namespace vexo {
namespace {

using audio_test::TestDecoder;
using audio_test::TransformData;

// Sets the disabled processor features for one scope. The initialiser of saved runs before the
// constructor body, so it holds the mask from before the change, and the destructor puts it back
// even when a failed ASSERT leaves the test early.
struct FeatureMask {
  uint32_t saved = cpu_disabled_features();
  explicit FeatureMask(uint32_t disabled) { set_cpu_disabled_features(disabled); }
  ~FeatureMask() { set_cpu_disabled_features(saved); }
};

std::vector<uint8_t> one_block(const AudioDecoder* s, std::vector<TransformData> t) {
  std::vector<uint8_t> bytes;
  audio_test::append_block(s, t, bytes);
  return bytes;
}

std::vector<int16_t> decode_all(TestDecoder& d, const std::vector<uint8_t>& bytes,
                                uint32_t* used = nullptr) {
  return d.decode(bytes.data(), bytes.data() + bytes.size(), used);
}

// Only the DC term is set, so the output is one constant. 44100 Hz stereo without DCT has n = 4096
// and scale 2/64; the real DFT halves its DC term, giving 6400 / 2 / 32 = 100. 22050 Hz mono DCT
// has n = 1024 and scale 1/16, giving 1600 / 16 = 100. The last case is far above the 16-bit range
// and must saturate.
TEST(AudioDecode, DcExamples) {
  struct Case {
    uint32_t rate, channels, flags;
    float v;
    int16_t want;
  };
  const Case cases[] = {{44100, 2, 0, 6400.0f, 100},
                        {22050, 1, AUDIO_DCT, 1600.0f, 100},
                        {44100, 2, 0, -6400.0f, -100},
                        {11025, 2, AUDIO_DCT, 1e7f, 32767}};
  for (uint32_t disabled : {0u, CPU_SSE2}) {
    FeatureMask mask(disabled);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, V " << c.v << ", disabled " << disabled);
      // A new decoder for each case has no tail yet, so no cross-fade disturbs the constant
      // output.
      TestDecoder d(c.rate, c.channels, c.flags);
      const std::vector<int16_t> out =
          decode_all(d, one_block(d.s, audio_test::dc_fields(d.s, c.v)));
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], c.want) << i;
    }
  }
}

// Without SSE2 a DC-only stream matches the exact reference sample for sample,
// cross-fades included.
TEST(AudioDecode, DcOnlyStreamsExactWithoutSse2) {
  // With SSE2 disabled, the samples are rounded from the exact product, as the reference does, so
  // plain equality can be asked for. The SSE2 path may differ near half-integers.
  FeatureMask mask(CPU_SSE2);
  struct Case {
    uint32_t rate, channels, flags;
  };
  const Case cases[] = {{11025, 1, 0},         {22050, 2, 0},         {44100, 2, 0},
                        {48000, 2, AUDIO_DCT}, {32000, 1, AUDIO_DCT}, {120000, 2, 0}};
  std::mt19937 rng(99);
  // The range is wide enough to saturate: at 48000 Hz stereo DCT, n is 2048 and 3e6 * 2 /
  // sqrt(2048) is about 132583, well over 32767.
  std::uniform_real_distribution<float> value(-3e6f, 3e6f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, flags " << c.flags);
    TestDecoder d(c.rate, c.channels, c.flags);
    audio_ref::Decoder ref(audio_ref::shape_for(c.rate, c.channels, c.flags & AUDIO_DCT));
    // Both decoders live through the four blocks: the first checks plain output, the other three
    // also check the fade and the tail carried over.
    for (int b = 0; b < 4; ++b) {
      std::vector<TransformData> t = audio_test::dc_fields(d.s, 0.0f);
      for (TransformData& x : t) x.fields.leading[0] = audio_leading_word(value(rng));
      const std::vector<uint8_t> bytes = one_block(d.s, t);
      const std::vector<int16_t> want = ref.decode(bytes.data(), uint32_t(bytes.size()), nullptr);
      ASSERT_EQ(decode_all(d, bytes), want) << "block " << b;
    }
  }
}

TEST(AudioDecode, CrossFadeFromTheHeldBackTail) {
  TestDecoder d(22050, 2, AUDIO_DCT);
  // The fade length counts interleaved samples, not frames: a 4096-byte stereo block has 256
  // overlap bytes, hence 128 samples, or 64 per channel.
  const uint32_t fade = d.s->overlap_bytes / 2;
  ASSERT_EQ(fade, 128u);
  const std::vector<int16_t> first =
      decode_all(d, one_block(d.s, audio_test::dc_fields(d.s, -4000.0f)));  // -> -250
  for (int16_t v : first) ASSERT_EQ(v, -250);  // the first block is not faded
  const std::vector<int16_t> second =
      decode_all(d, one_block(d.s, audio_test::dc_fields(d.s, 8000.0f)));  // -> 500
  EXPECT_EQ(second[0], -250);
  for (uint32_t i = 0; i < second.size(); ++i) {
    // Sample i moves i/128 of the way from the old tail to the new value. The last faded one, i =
    // 127, is -250 + floor(744.14) = 494, and from 128 on the block is untouched.
    const int want = i < fade ? -250 + int(std::floor(750.0 * i / fade)) : 500;
    ASSERT_EQ(second[i], want) << i;
  }
  EXPECT_EQ(second[fade - 1], 494);  // almost the new value
}

TEST(AudioDecode, SilentRightChannelStaysSilent) {
  TestDecoder d(44100, 2, AUDIO_DCT);
  std::mt19937 rng(3);
  for (int b = 0; b < 2; ++b) {
    std::vector<TransformData> t = audio_test::random_fields(d.s, rng, {});
    // In DCT mode each channel is a transform of its own, so replacing t[1] silences the right
    // channel alone. A sample from the left one landing in an odd position would show up at once.
    t[1] = audio_test::dc_fields(d.s, 0.0f)[0];
    const std::vector<int16_t> out = decode_all(d, one_block(d.s, t));
    int loud = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i + 1], 0) << "block " << b << " frame " << i / 2;
      loud += out[i] != 0;
    }
    // Half of the output is left samples, so this asks for more than half of those to be non-zero.
    // Without it, an all-silent decode would pass.
    EXPECT_GT(loud, int(out.size() / 4));
  }
}

// A block with no input left consumes nothing and its bytes are silence,
// never the buffer's stale contents. A real DFT block is faded in from the
// last tail and keeps its own silent tail; a DCT block is neither faded nor
// kept, so the next block fades in from the tail before it (or from silence
// when nothing came before).
TEST(AudioDecode, NoInputLeft) {
  struct Case {
    uint32_t flags;
    bool first_has_data;  // a block with data before the empty ones
    int16_t tail_after;   // the value the block after the empty ones fades from
  };
  const Case cases[] = {{0, true, 0}, {AUDIO_DCT, true, 100}, {AUDIO_DCT, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.flags ? "DCT" : "real DFT") << ", data first " << c.first_has_data);
    TestDecoder d(22050, 1, c.flags);
    const uint32_t fade = d.s->overlap_bytes / 2;
    // In both modes n is 1024 and the scale 1/16. The real DFT also halves DC, so it needs 32
    // where the DCT needs 16.
    const float unit = c.flags ? 16.0f : 32.0f;  // DC giving 1 after scaling
    if (c.first_has_data) decode_all(d, one_block(d.s, audio_test::dc_fields(d.s, 100 * unit)));
    // The empty range starts and ends in the middle of bytes that are all ones, so decoding any of
    // them by mistake would hardly look like silence.
    const uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int rep = 0; rep < 2; ++rep) {
      uint32_t used = 99;
      const std::vector<int16_t> out = d.decode(data + 4, data + 4, &used);
      EXPECT_EQ(used, 0u);
      // Only the first empty DFT block has a non-silent tail to fade from. Sample 1 is then 100 +
      // floor(-100 / 64) = 98, since the division rounds down, not towards zero. The second empty
      // block fades from silence to silence.
      const bool faded = !c.flags && c.first_has_data && rep == 0;
      for (uint32_t i = 0; i < out.size(); ++i) {
        const int want = faded && i < fade ? 100 + int(std::floor(-100.0 * i / fade)) : 0;
        ASSERT_EQ(out[i], want) << "rep " << rep << " sample " << i;
      }
    }
    const std::vector<int16_t> next =
        decode_all(d, one_block(d.s, audio_test::dc_fields(d.s, 300 * unit)));
    for (uint32_t i = 0; i < fade; ++i) {
      // This shows which tail survived. With a kept tail of 100, sample 32 of 64 is 100 + 200 / 2
      // = 200; with a silent one it is 150.
      const int want = c.tail_after + int(std::floor((300.0 - c.tail_after) * i / fade));
      ASSERT_EQ(next[i], want) << "sample " << i;
    }
  }
}

// Cuts of the input anywhere: whatever transform the data ends in is silent
// with the ones after it, and the words that could be loaded are consumed.
TEST(AudioDecode, TruncatedBlocks) {
  std::mt19937 rng(17);
  TestDecoder stereo(22050, 2, AUDIO_DCT);
  TestDecoder mono(22050, 1, AUDIO_DCT);
  std::vector<TransformData> t = audio_test::random_fields(stereo.s, rng, {});
  std::vector<uint8_t> bytes = one_block(stereo.s, t);
  const uint32_t full = uint32_t(bytes.size());
  // A mono stream at the same rate has the same transform size and bands, so encoding t[0] alone
  // gives the length at which the left channel is complete, rounded up to whole words.
  const uint32_t first_len = uint32_t(one_block(mono.s, {t[0]}).size());  // transform 0 alone
  ASSERT_LT(first_len + 16, full);
  // The 4 bytes added after the block are non-zero and lie outside each cut's input, so they serve
  // as look-ahead without looking like padding.
  bytes.resize(full + 4, 0x3C);
  const audio_ref::Shape shape = audio_ref::shape_for(22050, 2, true);
  const std::vector<int16_t> whole =
      decode_all(stereo, std::vector<uint8_t>(bytes.begin(), bytes.begin() + full));

  struct Cut {
    uint32_t avail;
    bool left_whole, right_whole;
  };
  // A word can be loaded when its first byte is inside the input. Cutting 1 or 3 bytes therefore
  // loses nothing, while cutting 4 removes the last word and with it the right channel. At
  // first_len - 4 the left transform fails, and the right one after it is silent too.
  const Cut cuts[] = {{full, true, true},
                      {full - 1, true, true},
                      {full - 3, true, true},
                      {full - 4, true, false},
                      {first_len + 8, true, false},
                      {first_len, true, false},
                      {first_len - 4, false, false},
                      {5, false, false},
                      {1, false, false}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << "avail " << c.avail << " of " << full);
    TestDecoder d(22050, 2, AUDIO_DCT);
    uint32_t used = 0;
    const std::vector<int16_t> got = d.decode(bytes.data(), bytes.data() + c.avail, &used);
    const audio_ref::Block blk = audio_ref::parse_block(shape, bytes.data(), c.avail);
    // Consumption is rounded up to words: 5 bytes available count as 8 used. It never goes past
    // the real block, even though more bytes follow.
    EXPECT_EQ(used, std::min(full, (c.avail + 3) / 4 * 4));
    EXPECT_EQ(used, blk.consumed);
    EXPECT_EQ(blk.complete[0], c.left_whole);
    EXPECT_EQ(blk.complete[1], c.right_whole);
    for (size_t i = 0; i < got.size(); i += 2) {
      ASSERT_EQ(got[i], c.left_whole ? whole[i] : 0) << i;
      ASSERT_EQ(got[i + 1], c.right_whole ? whole[i + 1] : 0) << i;
    }
  }
}

// Random bytes, cut anywhere: every block stays inside the data and its 4
// look-ahead bytes (checked by the sanitizer builds), consumes what the
// reference parser consumes, and the stream always moves on or ends.
TEST(AudioDecode, DamagedDataStaysInsideItsBuffers) {
  struct Case {
    uint32_t rate, channels, flags;
  };
  const Case cases[] = {{11025, 1, 0}, {11025, 2, AUDIO_DCT}, {44100, 2, 0}, {48000, 2, AUDIO_DCT}};
  std::mt19937 rng(2026);
  for (const Case& c : cases) {
    const audio_ref::Shape shape = audio_ref::shape_for(c.rate, c.channels, c.flags & AUDIO_DCT);
    for (int trial = 0; trial < 12; ++trial) {
      const uint32_t len = rng() % 2500;
      // The last 4 bytes are look-ahead only; the decoder is told that the data ends at len.
      std::vector<uint8_t> data(len + 4);
      for (uint8_t& b : data) b = uint8_t(rng());
      TestDecoder d(c.rate, c.channels, c.flags);
      uint32_t pos = 0;
      for (int block = 0; block < 64; ++block) {
        uint32_t used = 0;
        // Since used is a multiple of 4, pos can pass len by up to 3 bytes. The clamp keeps the
        // pointer at the end then, and left becomes 0 instead of wrapping round.
        const uint8_t* in = data.data() + std::min(pos, len);
        d.decode(in, data.data() + len, &used);
        const uint32_t left = len > pos ? len - pos : 0;
        ASSERT_LE(used, (left + 3) / 4 * 4);
        ASSERT_EQ(used, audio_ref::parse_block(shape, in, left).consumed);
        // Zero use is accepted only as the end of the stream: the check after the loop fails if a
        // block stalls while bytes remain.
        if (used == 0) break;
        pos += used;
      }
      EXPECT_GE(pos, len) << "trial " << trial;
    }
  }
}

// Index 200 is read as 95, the top level.
TEST(AudioDecode, QuantiserIndicesSaturate) {
  TestDecoder probe(22050, 1, AUDIO_DCT);
  // Band starts count pairs of coefficients, so 23 means coefficient 46. It comes from 510 * 512 /
  // 11025 = 23.68, cut down.
  ASSERT_EQ(probe.s->band_start[5], 23u);
  // Builds a block whose single non-zero coefficient is the first one of band 5, so the output
  // depends on that band's index alone. Five empty runs of 8 cover 2 .. 41, one run of width 2
  // carries the value, and empty runs fill the rest.
  auto decode_with = [&](uint8_t index) {
    TestDecoder d(22050, 1, AUDIO_DCT);
    std::vector<TransformData> t = audio_test::dc_fields(d.s, 0.0f);
    TransformData& x = t[0];
    x.runs.clear();
    for (uint32_t i = 2; i < 42; i += 8) x.runs.push_back({0, 0, 0});
    x.runs.push_back({0, 0, 2});  // coefficients 42 .. 49; band 5 starts at 46
    for (uint32_t i = 50; i < d.s->n; i += 8) x.runs.push_back({0, 0, 0});
    x.values[46] = 1;
    x.fields.quant_index[5] = index;
    return decode_all(d, one_block(d.s, t));
  };
  const std::vector<int16_t> top = decode_with(95);
  EXPECT_EQ(decode_with(200), top);
  EXPECT_EQ(decode_with(255), top);
  // The step below the top must sound different, otherwise the two equalities above would prove
  // nothing.
  EXPECT_NE(decode_with(94), top);
}

// At 120 kHz the first band starts coincide: a run of non-zero width changes
// band at most once per coefficient, so its level stays behind; a run of
// width 0 steps over every band it passes.
TEST(AudioDecode, CoincidingBandStartsAtHighRates) {
  TestDecoder d(120000, 1, AUDIO_DCT);
  const uint32_t starts[8] = {1, 1, 3, 5, 6, 8, 10, 13};
  for (int b = 0; b < 8; ++b) ASSERT_EQ(d.s->band_start[b], starts[b]) << b;
  // The levels all differ, so a coefficient scaled with the wrong band's level changes the output.
  const uint8_t q[8] = {20, 30, 31, 32, 33, 40, 60, 61};
  std::vector<TransformData> t = audio_test::dc_fields(d.s, 0.0f);
  TransformData& x = t[0];
  // Bands 0 and 1 both start at coefficient 2. The first run takes band 0 there, and the test for
  // band 1 never matches again, so 2 .. 9 keep q[0]. The empty run 10 .. 17 then steps over the
  // starts 2, 6, 10, 12 and 16, leaving q[5]. The last run uses it for 18 and 19 and reaches band
  // 6 at 20.
  x.runs = {{0, 0, 3}, {0, 0, 0}, {0, 0, 3}};
  for (uint32_t i = 26; i < d.s->n; i += 8) x.runs.push_back({0, 0, 0});
  for (int b = 0; b < 8; ++b) x.fields.quant_index[b] = q[b];
  for (uint32_t i = 2; i < 10; ++i) x.values[i] = 1;
  for (uint32_t i = 18; i < 26; ++i) x.values[i] = 1;
  const std::vector<uint8_t> bytes = one_block(d.s, t);

  const audio_ref::Shape shape = audio_ref::shape_for(120000, 1, true);
  audio_ref::Block want;
  want.coeffs.assign(shape.n, 0.0f);
  want.complete = {true};
  for (uint32_t i = 2; i < 10; ++i) want.coeffs[i] = audio_ref::quant_level(q[0]);
  for (uint32_t i = 18; i < 20; ++i) want.coeffs[i] = audio_ref::quant_level(q[5]);
  for (uint32_t i = 20; i < 26; ++i) want.coeffs[i] = audio_ref::quant_level(q[6]);
  const std::vector<int16_t> expected = audio_ref::block_samples(shape, want);
  const std::vector<int16_t> got = decode_all(d, bytes);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::abs(int(got[i]) - int(expected[i])), 1) << i;
}

TEST(AudioWriter, RejectsFieldsTheReaderCannotCarry) {
  TestDecoder d(11025, 1, AUDIO_DCT);
  const uint32_t n = d.s->n;
  struct Case {
    const char* what;
    void (*spoil)(TransformData&, uint32_t n);
  };
  // Each entry breaks one rule in a block that is otherwise valid. The first run covers
  // coefficients 2 .. 9, so values[5] and values[9] fall inside it; -8 has magnitude 8, which
  // needs 4 bits and not 3.
  const Case cases[] = {
      {"magnitude wider than its run",
       [](TransformData& t, uint32_t) {
         t.runs[0].width = 3;
         t.values[5] = -8;
       }},
      {"value in a width-0 run", [](TransformData& t, uint32_t) { t.values[9] = 1; }},
      {"runs short of the end", [](TransformData& t, uint32_t) { t.runs.pop_back(); }},
      {"a run after the end",
       [](TransformData& t, uint32_t) {
         t.runs.push_back({0, 0, 0});
       }},
      {"width above 15", [](TransformData& t, uint32_t) { t.runs[0].width = 16; }},
      {"leading word above 29 bits",
       [](TransformData& t, uint32_t) { t.fields.leading[1] = 1u << 29; }},
  };
  for (const Case& c : cases) {
    std::vector<TransformData> t = audio_test::dc_fields(d.s, 1.0f);
    t[0].runs.clear();
    for (uint32_t i = 2; i < n; i += 8) t[0].runs.push_back({0, 0, 0});
    c.spoil(t[0], n);
    // Binding comes after the spoiling, once the run list has its final size.
    t[0].bind();
    uint8_t out[4096];
    EXPECT_EQ(audio_write_block(d.s, &t[0].fields, out, sizeof out), 0u) << c.what;
  }
  std::vector<TransformData> ok = audio_test::dc_fields(d.s, 1.0f);
  // Eight bytes can't hold even the start of a DCT block: 2 bits and two 29-bit words use 60 of
  // the 64 bits, before any quantiser index.
  uint8_t small[8];
  EXPECT_EQ(audio_write_block(d.s, &ok[0].fields, small, sizeof small), 0u) << "no room";
}

// Planned runs, written and read back by the independent parser: every value
// returns as its coefficient (all levels 1), at the writer's length.
TEST(AudioWriter, PlannedRunsReadBack) {
  std::mt19937 rng(41);
  for (uint32_t flags : {0u, AUDIO_DCT}) {
    TestDecoder d(44100, 2, flags);
    const uint32_t n = d.s->n;
    std::vector<TransformData> t(d.s->transforms);
    for (TransformData& x : t) {
      x.values.assign(n, 0);
      for (uint32_t i = 2; i < n; ++i) {
        // Zone 0 leaves zeros; zones 1, 2 and 3 give -4 .. 3, -64 .. 63 and -1024 .. 1023. The
        // planner thus meets empty, narrow and wide stretches, and borders that don't fall on its
        // groups of 8.
        const uint32_t zone = (i / 200) % 4;  // stretches of silence and of wide values
        if (zone)
          x.values[i] = int32_t(rng() % (1u << (4 * zone - 1))) - int32_t(1u << (4 * zone - 2));
      }
      // No run is shorter than 8 coefficients, so this count, rounded up, is the most the planner
      // can need. The second resize cuts the list to what it returned.
      x.runs.resize((n - 2 + 7) / 8);
      x.runs.resize(audio_plan_runs(x.values.data(), n, x.runs.data(), uint32_t(x.runs.size())));
      ASSERT_FALSE(x.runs.empty());
      x.fields.leading[0] = audio_leading_word(-1234.5f);
      x.fields.leading[1] = audio_leading_word(0.25f);
    }
    const std::vector<uint8_t> bytes = one_block(d.s, t);
    const audio_ref::Block blk = audio_ref::parse_block(audio_ref::shape_for(44100, 2, flags),
                                                        bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(blk.consumed, bytes.size());
    for (uint32_t k = 0; k < d.s->transforms; ++k) {
      ASSERT_TRUE(blk.complete[k]);
      EXPECT_EQ(blk.coeffs[k * n], -1234.5f);
      EXPECT_EQ(blk.coeffs[k * n + 1], 0.25f);
      for (uint32_t i = 2; i < n; ++i) ASSERT_EQ(blk.coeffs[k * n + i], float(t[k].values[i])) << i;
    }
    uint32_t used = 0;
    // The decoder must stop at the same byte as the reference parser, or the next block in a
    // stream would start in the wrong place.
    decode_all(d, bytes, &used);
    EXPECT_EQ(used, bytes.size());
  }
}

TEST(AudioWriter, LeadingWords) {
  // A word holds m * 2^(e - 23) with a 23-bit m. These values fit exactly, from 1 * 2^-23 up to
  // the largest m with e = 23, so they return unchanged.
  for (float v : {0.0f, 6400.0f, -1600.5f, 0.125f, 8388607.0f, -3.5762787e-7f, 1.1920929e-7f})
    EXPECT_EQ(audio_leading_value(audio_leading_word(v)), v) << v;
  EXPECT_EQ(audio_leading_value(audio_leading_word(1e9f)), 8388607.0f);
  // 3.0e-7 is about 2.52 steps of 2^-23, so it becomes 3 steps.
  EXPECT_EQ(audio_leading_value(audio_leading_word(-3.0e-7f)), -3.5762787e-7f);  // nearest
  const uint32_t w = audio_leading_word(-6400.0f);
  // The shift also proves that nothing is set above the sign in bit 28.
  EXPECT_EQ(w >> 28, 1u);
  EXPECT_LE(w & 31, 23u);
}

}  // namespace
}  // namespace vexo
