// Decoder set-up and the constant tables.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/audio/audio_tables.h"

namespace vexo {
namespace {

// Owns the memory behind one decoder state. The 0xCD fill makes a field that audio_init leaves
// unset hold garbage instead of a convenient zero. s points into bytes, so a copied StateBuffer
// would still refer to the memory of the object it was copied from.
struct StateBuffer {
  std::vector<uint8_t> bytes;
  AudioDecoder* s;
  StateBuffer(uint32_t rate, uint32_t ch, uint32_t flags) {
    const uint32_t size = audio_state_size(rate, ch, flags);
    bytes.assign(size + 16, 0xCD);
    // Moves p up to the next 16-byte boundary, which the 16 spare bytes leave room for. An address
    // ending in 8 moves by 8. An aligned one gives 16 - 0 = 16, and the outer modulo turns that
    // into 0.
    uint8_t* p = bytes.data() + ((16 - reinterpret_cast<uintptr_t>(bytes.data()) % 16) % 16);
    s = audio_init(p, rate, ch, flags);
  }
};

TEST(AudioSetup, DerivedValuesOfTheTwoExampleTracks) {
  // Band starts count pairs of coefficients and are rounded down. One list serves both tracks
  // because their ratios agree: 2048 / 44100 for the interleaved stereo DFT equals 512 / 11025 for
  // the mono DCT. The edge at 15500 gives 15500 * 2048 / 44100 = 719.8, stored as 719.
  const uint32_t starts[26] = {1,  4,   9,   13,  18,  23,  29,  35,  42,  50,  58,  68,  79,
                               92, 107, 125, 146, 171, 204, 246, 297, 357, 441, 557, 719, 2048};
  StateBuffer dft(44100, 2, 0);
  EXPECT_EQ(dft.s->n, 4096u);
  EXPECT_EQ(dft.s->block_bytes, 8192u);
  EXPECT_EQ(dft.s->overlap_bytes, 512u);
  EXPECT_EQ(dft.s->fade_shift, 8u);
  EXPECT_EQ(dft.s->transforms, 1u);
  EXPECT_EQ(dft.s->band_count, 25u);
  EXPECT_EQ(dft.s->twiddle_size, 4096u);
  EXPECT_EQ(dft.s->first_block, 1u);
  // The scale is 2 / sqrt(n), here 2 / 64.
  EXPECT_FLOAT_EQ(dft.s->scale, 0.03125f);
  for (int b = 0; b < 26; ++b) EXPECT_EQ(dft.s->band_start[b], starts[b]) << b;

  StateBuffer dct(22050, 1, AUDIO_DCT);
  EXPECT_EQ(dct.s->n, 1024u);
  EXPECT_EQ(dct.s->block_bytes, 2048u);
  EXPECT_EQ(dct.s->overlap_bytes, 128u);
  EXPECT_EQ(dct.s->fade_shift, 6u);
  EXPECT_EQ(dct.s->band_count, 23u);
  // twiddle_size is the size of the table set, not of the transform: this transform of 1024 floats
  // works from the shared set of 2048.
  EXPECT_EQ(dct.s->twiddle_size, 2048u);
  EXPECT_EQ(dct.s->flags, AUDIO_DCT);
  for (int b = 0; b < 23; ++b) EXPECT_EQ(dct.s->band_start[b], starts[b]) << b;
  // The next listed start, 557, lies beyond n / 2 = 512, so the count stops at 23 and the closing
  // entry is n / 2 itself.
  EXPECT_EQ(dct.s->band_start[23], 512u);
}

// One format and the layout expected for it. The real DFT puts both channels into one transform of
// doubled n, while the DCT runs one transform per channel, so block_bytes is n * transforms * 2 in
// either variant: 4096 * 1 * 2 and 2048 * 2 * 2 are both 8192.
struct LayoutCase {
  uint32_t rate, channels, flags;
  uint32_t n, transforms, block_bytes, fade_shift;
  bool own_tables;
};

TEST(AudioSetup, LayoutOfEveryFrameSizeAndVariant) {
  // The rows at 21999 and 22050 Hz lie on either side of a step in frame size: with two channels
  // in one DFT, n goes from 1024 to 2048.
  const LayoutCase cases[] = {
      {11025, 1, 0, 512, 1, 1024, 5, false},
      {11025, 2, AUDIO_DCT, 512, 2, 2048, 6, false},
      {21999, 2, 0, 1024, 1, 2048, 6, false},
      {22050, 2, 0, 2048, 1, 4096, 7, false},
      {32000, 2, AUDIO_DCT, 1024, 2, 4096, 7, false},
      {44100, 1, AUDIO_DCT, 2048, 1, 4096, 7, false},
      {48000, 2, AUDIO_DCT, 2048, 2, 8192, 8, false},
      {48000, 2, 0, 4096, 1, 8192, 8, true},
      {192000, 2, 0, 4096, 1, 8192, 8, true},
  };
  const float* shared = audio_shared_tables();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, flags " << c.flags);
    StateBuffer b(c.rate, c.channels, c.flags);
    const AudioDecoder* s = b.s;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s);
    EXPECT_EQ(s->n, c.n);
    EXPECT_EQ(s->transforms, c.transforms);
    EXPECT_EQ(s->block_bytes, c.block_bytes);
    EXPECT_EQ(s->overlap_bytes, c.block_bytes / 16);
    // The fade length is a power of two counted in 16-bit samples: 512 overlap bytes are 256
    // samples, hence a shift of 8.
    EXPECT_EQ(1u << s->fade_shift, s->overlap_bytes / 2);
    EXPECT_EQ(s->state_size, audio_state_size(c.rate, c.channels, c.flags));
    EXPECT_EQ(s->state_size % 16, 0u);
    EXPECT_FLOAT_EQ(s->scale, float(2.0 / std::sqrt(double(c.n))));
    // The overlap buffer follows the fields on a 16-byte boundary, inside the block.
    const uint8_t* ov = s->overlap_buffer;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ov) % 16, 0u);
    EXPECT_GE(ov, base + sizeof(AudioDecoder));
    EXPECT_LE(ov + s->overlap_bytes, base + s->state_size);
    if (c.own_tables) {
      const uint8_t* t = reinterpret_cast<const uint8_t*>(s->twiddles);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
      EXPECT_GE(t, ov + s->overlap_bytes);
      // A private set has n / 4 twiddle floats followed by n cosine floats and must end exactly
      // where the state ends. For n = 4096 that is 5120 floats, or 20480 bytes.
      EXPECT_EQ(t + 4 * (c.n + c.n / 4), base + s->state_size);
    } else {
      EXPECT_EQ(s->twiddles, shared);
      // The bound is the struct size rounded up to 16 plus the overlap, so a state that uses the
      // shared set has no space reserved for tables of its own.
      EXPECT_LE(s->state_size, 16 * ((sizeof(AudioDecoder) + 15) / 16) + s->overlap_bytes);
    }
  }
}

// At 120000 Hz a band is narrow in coefficients: 15500 * 1024 / 60000 = 264.5 gives start 264, and
// the lowest two starts both come out as 1. Band 0 is then empty, and code that walks the bands
// has to cope with equal neighbours.
TEST(AudioSetup, BandStartsNeverZeroAndMayCoincideAtHighRates) {
  StateBuffer b(120000, 1, AUDIO_DCT);  // nyquist 60000, n / 2 = 1024
  EXPECT_EQ(b.s->band_count, 25u);
  EXPECT_EQ(b.s->band_start[0], 1u);
  EXPECT_EQ(b.s->band_start[1], 1u);
  EXPECT_EQ(b.s->band_start[2], 3u);
  EXPECT_EQ(b.s->band_start[3], 5u);
  EXPECT_EQ(b.s->band_start[24], 264u);
  EXPECT_EQ(b.s->band_start[25], 1024u);
  // A rate whose nyquist lies on a band edge ends the count there.
  StateBuffer edge(800, 1, AUDIO_DCT);
  // Nyquist is 400 here. The edge that falls on it opens no further band, and entry 4 holds n / 2
  // = 256 instead.
  EXPECT_EQ(edge.s->band_count, 4u);
  EXPECT_EQ(edge.s->band_start[4], 256u);
}

TEST(AudioTables, ConstantsAndQuantLevels) {
  EXPECT_EQ(CRITICAL_FREQUENCIES[24], 15500u);
  EXPECT_EQ(RUN_LENGTHS[15], 64u);
  // Levels grow as 10^(0.0664 * i), so index 1 gives 1.1652 and index 95 about 2.03 million. The
  // comparison is exact: a table off by one last bit fails.
  const float* q = audio_quant_levels();
  EXPECT_EQ(q[0], 1.0f);
  EXPECT_EQ(q[1], 1.1651987f);
  EXPECT_EQ(q[95], 2032357.0f);
}

TEST(AudioTables, FirstEntriesOfTheSharedSet) {
  const float* w = audio_shared_tables();
  // The cosine table starts after the size / 4 = 512 twiddle floats of the 2048 set.
  const float* c = w + 512;
  const float w_expected[8] = {1.0f,        0.70710677f,  0.50000942f, 0.50008470f,
                               0.99992472f, 0.012271538f, 0.99932235f, 0.036807224f};
  const float c_expected[4] = {0.70710677f, 0.49999985f, 0.49999940f, 0.49999869f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(w[i], w_expected[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], c_expected[i]) << i;
  EXPECT_FLOAT_EQ(c[1024], 0.5f * 0.70710677f);
  EXPECT_NEAR(c[2047], 0.5 * std::sin(M_PI / 4 / 1024), 1e-9);
}

// Every nested sub-table, for transforms of m floats down to 16, holds the
// twiddles of its own size at w[nw - m / 4].
void check_sub_tables(const float* w, uint32_t size) {
  const uint32_t nw = size / 4;
  // The sub-tables lie end to end: the one for m starts at nw - m / 4 and fills m / 8 floats. With
  // size 2048, m = 2048 takes 0 to 255, m = 1024 starts at 256, m = 512 at 384, and m = 16 at 508.
  for (uint32_t m = size; m >= 16; m /= 2) {
    SCOPED_TRACE(testing::Message() << "size " << size << ", sub-table " << m);
    const float* t = w + (nw - m / 4);
    const double d = 2 * M_PI / m;
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], w[1]);
    // For m = 16 the sub-table has two entries, so t[2] and t[3] would already lie outside it.
    if (m / 8 >= 4) {
      EXPECT_NEAR(t[2], 0.5 / std::cos(2 * d), 2e-7);
      EXPECT_NEAR(t[3], 0.5 / std::cos(6 * d), 2e-7);
    }
    for (uint32_t j = 4; j < m / 8; j += 4) {
      EXPECT_NEAR(t[j], std::cos(j * d), 2e-7);
      EXPECT_NEAR(t[j + 1], std::sin(j * d), 2e-7);
      EXPECT_NEAR(t[j + 2], std::cos(3 * j * d), 2e-7);
      EXPECT_NEAR(t[j + 3], std::sin(3 * j * d), 2e-7);
    }
  }
}

TEST(AudioTables, NestedSubTables) {
  check_sub_tables(audio_shared_tables(), 2048);
  std::vector<float> own(4096 + 1024);
  audio_build_tables(own.data(), 4096, false);
  check_sub_tables(own.data(), 4096);
}

TEST(AudioTables, PerStateSetRoundsItsAnglesToFloat) {
  std::vector<float> own(4096 + 1024), exact(4096 + 1024);
  audio_build_tables(own.data(), 4096, false);
  audio_build_tables(exact.data(), 4096, true);
  // The angle step 2 * pi / 4096, written as a quarter of pi over the 512 floats of the largest
  // sub-table.
  const float delta = 0.7853982f / 512;
  int differing = 0;
  for (uint32_t j = 4; j < 512; j += 4) {
    const float x = float(j) * delta;
    // The tripled angle comes from the already rounded x and is rounded once more. The exact
    // comparisons below depend on this order: computing 3 * j * delta in double can land on a
    // neighbouring float.
    const float y = x * 3.0f;
    EXPECT_EQ(own[j], float(std::cos(double(x)))) << j;
    EXPECT_EQ(own[j + 3], float(std::sin(double(y)))) << j;
    differing += own[j + 3] != exact[j + 3];
  }
  // Shows that the last argument of audio_build_tables has an effect. If both builds gave equal
  // twiddles, the comparison of the two sets would prove nothing.
  EXPECT_GT(differing, 0);
  // The cosine table has no such difference.
  for (uint32_t i = 1024; i < 4096 + 1024; ++i) ASSERT_EQ(own[i], exact[i]) << i;
}

}  // namespace
}  // namespace vexo
