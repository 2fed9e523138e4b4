// The coefficient reader against the plain list walk that the residue reader
// uses (the walk the fast reader replaced): the same coefficients and the
// same reader position for random bit streams of every density, from every
// starting bit, up to and past the end of the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coding_list.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/quant_tables.h"
#include "tests/video_transform/coefficient_reference.h"

namespace vexo {
namespace {

// ---- Comparison.

using Reader = void (*)(BitReader&, int16_t*);

// Random bytes in stretches of 8 to 64 bytes whose bits are 1 with
// probability d / 256, d drawn for each stretch from densities: dense
// stretches grow long lists of deferred singles, sparse ones then walk them
// with long runs of zeros.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t len,
                                  const std::vector<uint32_t>& densities) {
  std::vector<uint8_t> v(len);
  size_t left = 0;
  uint32_t d = 0;
  for (uint8_t& byte : v) {
    if (left == 0) {
      left = 8 + rng() % 57;
      d = densities[rng() % densities.size()];
    }
    --left;
    uint32_t x = 0;
    for (int k = 0; k < 8; ++k) x |= uint32_t((rng() & 255u) < d) << k;
    byte = uint8_t(x);
  }
  return v;
}

// Decodes blocks one after another from the same stream with both readers
// and compares every block and the reader state after it.
void compare_stream(const std::vector<uint8_t>& bytes, uint32_t skip, uint32_t blocks,
                    Reader under_test, const char* what) {
  BitReader a, b;
  bit_reader_init(a, bytes.data(), bytes.data() + bytes.size());
  bit_reader_init(b, bytes.data(), bytes.data() + bytes.size());
  for (uint32_t k = skip; k > 0;) {  // an arbitrary starting bit
    const uint32_t step = std::min(k, 29u);
    ASSERT_EQ(read_bits(a, step), read_bits(b, step));
    k -= step;
  }
  if (skip & 1) {  // a cache holding more than one word, as after a symbol peek
    ASSERT_EQ(peek_bits(a, 31), peek_bits(b, 31));
  }
  for (uint32_t blk = 0; blk < blocks; ++blk) {
    int16_t want[64] = {}, got[64] = {};
    want[0] = got[0] = int16_t(0x7A5C);
    reference_read_dct_coefficients(a, want);
    under_test(b, got);
    ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << what << " block " << blk;
    ASSERT_EQ(stream_pos(a), stream_pos(b)) << what << " block " << blk;
    ASSERT_EQ(stream_bits_left(a), stream_bits_left(b)) << what << " block " << blk;
  }
  ASSERT_EQ(read_bits(a, 31), read_bits(b, 31)) << what;  // the same bits follow
  ASSERT_EQ(read_bits(a, 31), read_bits(b, 31)) << what;
}

struct Path {
  const char* name;
  Reader read;
};

const Path kPaths[] = {
    {"chosen", read_dct_coefficients},
    {"plain", read_dct_coefficients_plain},
};

TEST(CoefficientReader, MatchesReferenceOnRandomStreams) {
  const std::vector<uint32_t> mixes[] = {{128}, {24}, {2}, {230}, {230, 128, 2}, {160, 1}, {64, 6}};
  for (const Path& path : kPaths) {
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 700; ++iter) {
      // Long streams take the direct path for most blocks, short ones
      // (not a whole number of words) only the padded one.
      const size_t len = iter % 3 == 0 ? 1 + rng() % 64 : 2048 + rng() % 64;
      const auto bytes = random_bytes(rng, len, mixes[size_t(iter) % std::size(mixes)]);
      compare_stream(bytes, rng() % 97, 1 + rng() % 24, path.read, path.name);
      if (HasFatalFailure()) return;
    }
  }
}

// Reading on past the end of the data: every later bit is zero, so blocks
// that start at or beyond the end read a count of 0 and nothing more.
TEST(CoefficientReader, MatchesReferenceAcrossTheEndOfData) {
  for (const Path& path : kPaths) {
    std::mt19937 rng(77);
    for (int iter = 0; iter < 300; ++iter) {
      const size_t len = 520 + rng() % 48;  // around the direct path's margin
      const auto bytes = random_bytes(rng, len, {128, 20});
      compare_stream(bytes, uint32_t(len * 8 - 64 - rng() % 900), 40, path.read, path.name);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vexo
