#include "sdk/decode/video/coefficients.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/quant_tables.h"
#include "tests/video_frame/bit_sink.h"
#include "tests/video_frame/coefficient_writer.h"

namespace vexo {
namespace {

using test::BitSink;

constexpr uint32_t kSentinel = 0x1A5B;  // 13 bits written after each block

struct Stream {
  std::vector<uint8_t> bytes;
  BitReader r;
  explicit Stream(BitSink& sink) : bytes(sink.finish()) {
    bit_reader_init(r, bytes.data(), bytes.data() + bytes.size());
  }
};

TEST(Coefficients, RandomBlocksRoundTripAndConsumeExactlyTheirBits) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 3000; ++iter) {
    int16_t want[64] = {};
    const int count = 1 + int(rng() % (iter % 3 == 0 ? 63 : 8));
    const int range = iter % 4 == 0 ? 32767 : iter % 4 == 1 ? 300 : 3;
    for (int i = 0; i < count; ++i) {
      const int pos = 1 + int(rng() % 63);
      want[pos] = int16_t(int(rng() % (2 * range + 1)) - range);
    }
    want[0] = 1234;  // the DC is the caller's
    BitSink sink;
    test::write_coefficients(sink, want);
    sink.put(kSentinel, 13);
    Stream s(sink);
    int16_t got[64] = {};
    got[0] = 1234;
    read_dct_coefficients(s.r, got);
    ASSERT_EQ(std::vector<int16_t>(got, got + 64), std::vector<int16_t>(want, want + 64)) << iter;
    ASSERT_EQ(read_bits(s.r, 13), kSentinel) << iter;
  }
}

// Hand-made streams: the bits are listed in reading order.
struct BitsCase {
  const char* name;
  const char* bits;
  int position;  // natural position of the one coefficient, -1 for none
  int16_t value;
};

TEST(Coefficients, HandWrittenStreams) {
  const BitsCase cases[] = {
      // n = 0: only the count is read.
      {"no planes", "0000", -1, 0},
      // n = 1, pass b = 0: entries (4,0) (24,0) (44,0) say 0, (1,3) says 1,
      // its value is one bit: 1 gives −1.
      {"last pass minus one",
       "1000"
       "000"
       "1"
       "1"
       "00",
       1, -1},
      {"last pass plus one",
       "1000"
       "000"
       "1"
       "0"
       "00",
       1, 1},
      // n = 2, pass b = 1: (1,3) has value 2 + v, v one bit (1), sign 1: −3.
      // Pass b = 0 then visits the three groups and (2,3), (3,3) with 0 bits.
      {"two planes",
       "0100"
       "000"
       "1"
       "1"
       "1"
       "00"
       "00000",
       1, -3},
      // n = 1: (4,0) says 1, group 4…7: index 4 is read (0 then sign 0),
      // 5…7 are deferred (1); the entry becomes (8,1) and says 0.
      {"group",
       "1000"
       "1"
       "0"
       "0"
       "111"
       "0"
       "00"
       "000",
       COEFF_SCAN[4], 1},
  };
  for (const BitsCase& c : cases) {
    BitSink sink;
    for (const char* p = c.bits; *p; ++p) sink.put_bit(*p == '1');
    sink.put(kSentinel, 13);
    Stream s(sink);
    int16_t got[64] = {};
    read_dct_coefficients(s.r, got);
    for (int k = 0; k < 64; ++k)
      EXPECT_EQ(got[k], k == c.position ? c.value : 0) << c.name << " k=" << k;
    EXPECT_EQ(read_bits(s.r, 13), kSentinel) << c.name;
  }
}

TEST(Residue, RandomResiduesRoundTrip) {
  std::mt19937 rng(5);
  int tested = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    int8_t want[64] = {};
    const int count = int(rng() % 12);
    const int range = iter % 3 == 0 ? 127 : iter % 3 == 1 ? 20 : 2;
    for (int i = 0; i < count; ++i) want[rng() % 64] = int8_t(int(rng() % (2 * range + 1)) - range);
    BitSink sink;
    if (!test::write_residue(sink, want)) continue;
    ++tested;
    sink.put(kSentinel, 13);
    Stream s(sink);
    const uint32_t m = read_bits(s.r, 7);
    int8_t got[64];
    for (int8_t& g : got) g = 77;  // must be cleared by the reader
    read_residue(s.r, m, got);
    ASSERT_EQ(std::vector<int8_t>(got, got + 64), std::vector<int8_t>(want, want + 64)) << iter;
    ASSERT_EQ(read_bits(s.r, 13), kSentinel) << iter;
  }
  EXPECT_GT(tested, 2500);
}

struct ResidueCase {
  const char* name;
  uint32_t m;
  const char* bits;
  int index;  // scan index of the one non-zero value
  int8_t value;
};

TEST(Residue, HandWrittenStreams) {
  const ResidueCase cases[] = {
      // s = 7: (0,2) says 1; index 0 gets +128 (stored 0x80), 1…3 deferred.
      // Next pass (mask 64): the refinement bit 1 subtracts 64, since 0x80
      // counts as negative: 0x40. That is operation 2 with m = 1: stop.
      {"plus 128 refined", 1,
       "111"
       "000"
       "1"
       "0"
       "0"
       "111"
       "1",
       0, 0x40},
      // s = 0, m = 0: (4,0) says 1, index 4 is read (0, sign 1): −1, and
      // reading stops at once after that first operation.
      {"m zero", 0,
       "000"
       "1"
       "0"
       "1",
       4, -1},
  };
  for (const ResidueCase& c : cases) {
    BitSink sink;
    for (const char* p = c.bits; *p; ++p) sink.put_bit(*p == '1');
    sink.put(kSentinel, 13);
    Stream s(sink);
    int8_t got[64];
    read_residue(s.r, c.m, got);
    for (int k = 0; k < 64; ++k)
      EXPECT_EQ(got[k], k == c.index ? c.value : 0) << c.name << " k=" << k;
    EXPECT_EQ(read_bits(s.r, 13), kSentinel) << c.name;
  }
}

}  // namespace
}  // namespace vexo
