// decode_plane on damaged input: random bytes, truncated and bit-flipped
// valid streams, every plane shape. Reads stay inside the data, the planes and
// the storages (the sanitizer builds check that), and the result depends only
// on the input, never on what the storages or the scratch held before.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "sdk/decode/video/blocks.h"
#include "tests/video_stream/plane_fixture.h"
#include "tests/video_stream/reference_plane.h"

namespace vexo {
namespace {

using test::TestPlane;
using test::TestStorage;

// A random valid plane using every block type and sub-type.
PlaneContent random_content(std::mt19937& rng, uint32_t width, uint32_t height, bool pre_i) {
  PlaneContent content;
  plane_content_init(content, width, height / 8, pre_i);
  // Random trees: tables and maps vary, so every table is exercised.
  auto random_tree = [&](CodeTree& t) {
    t.table = uint8_t(rng() % 16);
    for (uint32_t i = 0; i < 16; ++i) t.symbols[i] = uint8_t(i);
    if (t.table) std::shuffle(t.symbols, t.symbols + 16, rng);
    code_tree_finish(t);
  };
  for (CodeTree& t : content.trees.bundle) random_tree(t);
  for (CodeTree& t : content.trees.colour) random_tree(t);
  auto colour = [&]() { return uint8_t(pre_i ? 1 + rng() % 255 : rng() % 256); };
  uint8_t pixels[64], rows[8];
  for (uint32_t by = 0; by < height / 8; ++by) {
    PlaneRow& row = content.rows[by];
    for (uint32_t x = 0; x < width;) {
      bool room16 = width - x >= 16 && height - by * 8 >= 16;
      uint32_t t = rng() % 12;
      if ((by & 1) && t == BLOCK_DOUBLED) {
        add_block_type(row, BLOCK_DOUBLED);  // odd row: reads nothing
        x += width - x >= 16 ? 16 : 8;
        continue;
      }
      if (t == BLOCK_DOUBLED && !room16) t = BLOCK_SOLID;
      for (uint8_t& p : pixels) p = colour();
      for (uint8_t& r : rows) r = uint8_t(rng());
      static constexpr uint32_t SUBTYPES[6] = {3, 5, 6, 8, 9, 0};
      uint32_t sub = t == BLOCK_DOUBLED ? SUBTYPES[rng() % 6] : t;
      if (t == BLOCK_DOUBLED)
        add_doubled(row, sub);
      else
        add_block_type(row, t);
      switch (sub) {
        case BLOCK_SAME:
          break;
        case BLOCK_MOVED:
        case BLOCK_MOVED_RESIDUE:
        case BLOCK_MOVED_DCT: {
          // Sources inside the plane (block offset from top-left).
          int32_t dx = int32_t(rng() % 31) - 15, dy = int32_t(rng() % 31) - 15;
          int64_t off = int64_t(by * 8 + dy) * width + x + dx;
          int64_t max = int64_t(width) * (height - 8) + width - 8;
          motion_content(row, dx, dy);
          if (off < 0 || off > max) break;  // invalid: offsets only
          if (sub == BLOCK_MOVED_RESIDUE) {
            // m = 0: one new value at scan index 0, of size 2^s.
            put_bits(row.bits, 0, 7);
            put_bits(row.bits, rng() % 8, 3);
            for (uint32_t bit : {0u, 0u, 0u, 1u, 0u}) put_bit(row.bits, bit);
            put_bit(row.bits, rng() & 1);
          } else if (sub == BLOCK_MOVED_DCT) {
            dc_only_content(row, true, int16_t(int32_t(rng() % 2047) - 1023), rng() % 16);
          }
          break;
        }
        case BLOCK_RUNS: {
          RunDesc runs[64];
          uint32_t n = 0, left = 64;
          while (left > 1) {
            uint32_t len = std::min<uint32_t>(left, 1 + rng() % 16);
            runs[n++] = {len, (rng() & 1) != 0, pixels};
            left -= len;
          }
          uint8_t last = pixels[5];
          runs_content(row, rng() % 16, runs, n, left == 1 ? &last : nullptr);
          break;
        }
        case BLOCK_DCT:
          dc_only_content(row, false, int16_t(rng() % 2048), rng() % 16);
          break;
        case BLOCK_SOLID:
          solid_content(row, pixels[0]);
          break;
        case BLOCK_TWO_COLOUR:
          two_colour_content(row, pixels[0], pixels[1], rows);
          break;
        case BLOCK_RAW:
          raw_content(row, pixels);
          break;
        default:
          break;  // 10, 11, or doubled sub-type 0
      }
      x += t == BLOCK_DOUBLED ? 16 : 8;
    }
  }
  return content;
}

struct Decoded {
  std::vector<uint8_t> dst, mask;
  PlaneDecodeResult result;
};

Decoded decode(const std::vector<uint8_t>& data, uint32_t width, uint32_t height, uint32_t pitch,
               bool pre_i, uint8_t storage_fill, bool in_place, uint32_t step) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
  std::copy(data.begin(), data.end(), copy.get());
  TestStorage storage(width * (step == 2 ? 2 : 1));
  std::fill(storage.memory.begin(), storage.memory.end(), storage_fill);
  TestPlane p(width, height, pitch);
  p.use_mask(step, width * step, height * step);
  Decoded d;
  d.result = decode_plane(plane_input(copy.get(), data.size(), p, storage, pre_i, in_place));
  d.result.next -= reinterpret_cast<uintptr_t>(copy.get());
  d.dst = p.dst;
  d.mask = p.mask;
  return d;
}

TEST(PlaneRobustness, DamagedStreamsStayInsideTheirBuffersAndAreDeterministic) {
  std::mt19937 rng(2024);
  for (int iter = 0; iter < 1000; ++iter) {
    uint32_t width = 8 * (1 + rng() % 12), height = 8 * (1 + rng() % 8);
    uint32_t pitch = width + 16 * (rng() % 2);
    bool pre_i = rng() & 1, in_place = rng() % 4 == 0;
    uint32_t step = 1 + rng() % 2;
    std::vector<uint8_t> data;
    switch (iter % 3) {
      case 0:  // random bytes
        data.resize(rng() % 600);
        for (uint8_t& b : data) b = uint8_t(rng());
        break;
      case 1: {  // a valid stream, truncated
        PlaneContent c = random_content(rng, width, height, pre_i);
        data = test::plane_stream(c);
        ASSERT_FALSE(data.empty());
        data.resize(rng() % (data.size() + 1));
        break;
      }
      default: {  // a valid stream with flipped bits
        PlaneContent c = random_content(rng, width, height, pre_i);
        data = test::plane_stream(c);
        ASSERT_FALSE(data.empty());
        for (int f = 0; f < 3; ++f) data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
        break;
      }
    }
    Decoded a = decode(data, width, height, pitch, pre_i, 0x00, in_place, step);
    Decoded b = decode(data, width, height, pitch, pre_i, 0xA7, in_place, step);
    ASSERT_EQ(a.dst, b.dst) << iter;
    ASSERT_EQ(a.mask, b.mask) << iter;
    ASSERT_EQ(a.result.unchanged_count, b.result.unchanged_count) << iter;
    // Past data_limit only the block that crossed it reads on (a transform
    // or residue block reads a few hundred bytes at most); refills then
    // read counts of zero bits and end their bundles.
    ASSERT_LE(a.result.next, data.size() + 4 + 1024) << iter;
  }
}

// Valid random planes decode completely: the reader stops at the last word.
TEST(PlaneRobustness, RandomValidPlanesAreReadToTheirEnd) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 100; ++iter) {
    uint32_t width = 8 * (1 + rng() % 12), height = 8 * (1 + rng() % 8);
    bool pre_i = rng() & 1;
    PlaneContent c = random_content(rng, width, height, pre_i);
    std::vector<uint8_t> data = test::plane_stream(c);
    ASSERT_FALSE(data.empty());
    Decoded d = decode(data, width, height, width, pre_i, 0, false, 1);
    ASSERT_EQ(d.result.next, data.size()) << iter;
  }
}

// The widest movie: storages come from the sizes, the stack holds only the
// reader, the bundle records and two 64-entry blocks.
TEST(PlaneRobustness, WidestPlaneDecodes) {
  const uint32_t width = 32768, height = 16;
  std::mt19937 rng(3);
  PlaneContent c = random_content(rng, width, height, false);
  std::vector<uint8_t> data = test::plane_stream(c);
  ASSERT_FALSE(data.empty());
  Decoded d = decode(data, width, height, width, false, 0, false, 1);
  EXPECT_EQ(d.result.next, data.size());
  data.resize(data.size() / 2);
  decode(data, width, height, width, false, 0, false, 1);
}

// The decoder against the plain reference decoder, on valid, truncated,
// bit-flipped and random streams of every shape: planes, mask, counts and
// end positions match exactly.
TEST(PlaneRobustness, MatchesThePlainReferenceDecoder) {
  std::mt19937 rng(77);
  for (int iter = 0; iter < 1500; ++iter) {
    const uint32_t width = 8 * (1 + rng() % 14), height = 8 * (1 + rng() % 9);
    const uint32_t pitch = width + 16 * (rng() % 2);
    const bool pre_i = rng() & 1, in_place = rng() % 4 == 0;
    const uint32_t step = rng() % 3;  // 0: no mask
    std::vector<uint8_t> data;
    if (iter % 4 == 3) {
      data.resize(rng() % 800);
      for (uint8_t& b : data) b = uint8_t(rng());
    } else {
      PlaneContent c = random_content(rng, width, height, pre_i);
      data = test::plane_stream(c);
      ASSERT_FALSE(data.empty());
      if (iter % 4 == 1) data.resize(rng() % (data.size() + 1));
      if (iter % 4 == 2)
        for (int f = 0; f < 1 + int(rng() % 4); ++f)
          data[rng() % data.size()] ^= uint8_t(1u << (rng() % 8));
    }
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
    std::copy(data.begin(), data.end(), copy.get());
    TestStorage storage(width * (step == 2 ? 2 : 1));
    TestPlane a(width, height, pitch), b(width, height, pitch);
    if (step) {
      a.use_mask(step, width * step, height * step);
      b.use_mask(step, width * step, height * step);
    }
    auto input = [&](TestPlane& p) {
      return plane_input(copy.get(), data.size(), p, storage, pre_i, in_place);
    };
    PlaneDecodeResult got = decode_plane(input(a));
    test::ReferenceResult want = test::reference_decode_plane(input(b));
    ASSERT_EQ(got.next - reinterpret_cast<uintptr_t>(copy.get()), want.next) << iter;
    ASSERT_EQ(got.unchanged_count, want.unchanged_count) << iter;
    ASSERT_EQ(a.mask, b.mask) << iter;
    ASSERT_EQ(a.dst, b.dst) << iter;
  }
}

}  // namespace
}  // namespace vexo
