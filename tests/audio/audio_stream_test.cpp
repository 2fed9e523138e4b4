// Random streams decoded by the decoder and by the independent reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "platform/cpu.h"
#include "tests/audio/audio_reference.h"
#include "tests/audio/audio_streams.h"

namespace vexo {
namespace {

using audio_test::RandomOptions;
using audio_test::TestDecoder;

// One stream format. With saturated set, some quantiser indices are drawn from 96 upwards, where
// the level no longer grows.
struct StreamCase {
  uint32_t rate, channels, flags;
  bool saturated;
};

const StreamCase STREAMS[] = {
    {11025, 1, 0, false},         {11025, 2, AUDIO_DCT, false}, {16000, 2, 0, true},
    {22050, 1, AUDIO_DCT, false}, {22050, 2, 0, false},         {32000, 2, AUDIO_DCT, true},
    {44100, 2, 0, false},         {44100, 1, AUDIO_DCT, false}, {48000, 1, 0, false},
    {48000, 2, AUDIO_DCT, false}, {120000, 2, 0, false},        {120000, 1, AUDIO_DCT, true},
};

// Restores the processor features on scope exit.
struct FeatureMask {
  // The member initialiser runs before the constructor body, so saved holds the mask from before
  // the change. Nested masks therefore unwind correctly.
  uint32_t saved = cpu_disabled_features();
  explicit FeatureMask(uint32_t disabled) { set_cpu_disabled_features(disabled); }
  ~FeatureMask() { set_cpu_disabled_features(saved); }
};

uint32_t seed_base() {
  // Base 0 lets the variable be given in decimal or as 0x hexadecimal.
  const char* e = std::getenv("VEXO_AUDIO_SEED");
  return e ? uint32_t(std::strtoul(e, nullptr, 0)) : 20261218u;
}

// Three blocks per format are written once and decoded once by the reference. The decoder then has
// to reproduce those samples with and without SSE2, and with separate and shared output and work
// buffers.
TEST(AudioStreams, MatchTheReferenceWithinOneStep) {
  const uint32_t base = seed_base();
  for (const StreamCase& c : STREAMS) {
    // The seed depends on the case's own values and not on its place in the list, so adding or
    // moving rows leaves the other streams as they were.
    const uint32_t seed = base ^ (c.rate * 4 + c.channels * 2 + c.flags);
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, "
                                    << (c.flags ? "DCT" : "real DFT") << ", seed " << seed);
    std::mt19937 rng(seed);
    // Supplies the layout to the generator and the writer, and decodes nothing itself.
    TestDecoder shape(c.rate, c.channels, c.flags);
    RandomOptions opt;
    opt.saturated_quant = c.saturated;
    std::vector<uint8_t> stream;
    std::vector<uint32_t> sizes;
    for (int b = 0; b < 3; ++b) {
      auto fields = audio_test::random_fields(shape.s, rng, opt);
      sizes.push_back(audio_test::append_block(shape.s, fields, stream));
    }
    const size_t total = stream.size();
    stream.resize(total + 4, 0xA5);  // look-ahead bytes, never part of a block

    // One reference runs through the three blocks in order, because a block's opening samples are
    // blended with the overlap kept from the block before.
    audio_ref::Decoder ref(audio_ref::shape_for(c.rate, c.channels, c.flags & AUDIO_DCT));
    std::vector<std::vector<int16_t>> want;
    size_t pos = 0;
    for (uint32_t size : sizes) {
      uint32_t used = 0;
      want.push_back(ref.decode(stream.data() + pos, uint32_t(total - pos), &used));
      ASSERT_EQ(used, size);
      pos += used;
    }

    for (uint32_t disabled : {0u, CPU_SSE2}) {
      FeatureMask mask(disabled);
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "disabled " << disabled << (in_place ? ", in place" : ""));
        // A fresh decoder per pass starts with first_block set; reusing one would blend the end of
        // the previous pass into block 0.
        TestDecoder dec(c.rate, c.channels, c.flags);
        const uint8_t* in = stream.data();
        const uint8_t* end = stream.data() + total;
        size_t moved = 0;
        for (size_t b = 0; b < sizes.size(); ++b) {
          uint32_t used = 0;
          const std::vector<int16_t> got = dec.decode(in, end, &used, in_place);
          ASSERT_EQ(used, sizes[b]);
          in += used;
          ASSERT_EQ(got.size(), want[b].size());
          for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_LE(std::abs(int(got[i]) - int(want[b][i])), 1)
                << "block " << b << " sample " << i << ": " << got[i] << " vs " << want[b][i];
            moved += got[i] != want[b][i];
          }
        }
        // Rounding moves only a small share of the samples.
        fprintf(stderr, "moved %zu of %zu\n", moved, sizes.size() * want[0].size());
        // total counts stream bytes, so a stream of 10000 bytes must stay below 208 differing
        // samples.
        EXPECT_LT(moved, total / 50 + 8);
      }
    }
  }
}

}  // namespace
}  // namespace vexo
