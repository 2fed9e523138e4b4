// Bundle limits and refills: every fill mode, repeat codes, colour contexts
// and remapping, DC groups, ended bundles and running out of data.
#include <gtest/gtest.h>

#include <memory>

#include "sdk/decode/video/bundles.h"
#include "tests/video_stream/plane_fixture.h"

namespace vexo {
namespace {

using test::TestStorage;

// Bundles of one plane over real storages, reading what a writer produced.
struct Rig {
  TestStorage storage;
  PlaneBundles pb;
  PlaneTrees trees;
  BitWriter w;
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  BitReader r;
  uint32_t width;

  explicit Rig(uint32_t width_ = 224, bool pre_i = false) : storage(width_), width(width_) {
    EXPECT_TRUE(setup_plane_bundles(pb, storage.storage, width, pre_i));
    plane_trees_identity(trees);
    use_trees();
    bit_writer_init(w);
  }
  // Gives the reader's bundles the trees the writer uses.
  void use_trees() {
    for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) pb.bundle[i].tree = trees.bundle[i];
    for (uint32_t i = 0; i < 16; ++i) pb.colour_trees[i] = trees.colour[i];
  }
  uint32_t count_bits(BundleId id) const { return bundle_limits(id, width).count_bits; }
  // Starts reading what w holds, truncated to `keep` bytes if given.
  void start(size_t keep = SIZE_MAX) {
    std::vector<uint8_t> bytes = bit_writer_finish(w);
    size = std::min(keep, bytes.size());
    data.reset(new uint8_t[size + 1]);
    std::copy(bytes.begin(), bytes.begin() + size, data.get());
    bit_reader_init(r, data.get(), data.get() + size);
  }
  uint64_t consumed() const {
    return uint64_t(stream_pos(r) - reinterpret_cast<uintptr_t>(data.get())) * 8 -
           stream_bits_left(r);
  }
  Bundle& b(BundleId id) { return pb.bundle[id]; }
  std::vector<int32_t> batch(BundleId id) {
    Bundle& x = b(id);
    std::vector<int32_t> v;
    for (uint8_t* p = x.cursor; p < x.end; p += bundle_entry_bytes(id)) {
      if (id == BUNDLE_INTRA_DC || id == BUNDLE_INTER_DC) {
        int16_t s;
        std::memcpy(&s, p, 2);
        v.push_back(s);
      } else if (id == BUNDLE_X_OFFSETS || id == BUNDLE_Y_OFFSETS) {
        v.push_back(int8_t(*p));
      } else {
        v.push_back(*p);
      }
    }
    return v;
  }
  bool ended(BundleId id) {
    return b(id).cursor == b(id).storage + 4 && b(id).end == b(id).storage;
  }
};

TEST(BundleLimits, CountWidthsAndCapacitiesFor224PixelPlane) {
  const uint32_t bits[BUNDLE_COUNT] = {10, 10, 12, 10, 10, 10, 10, 10, 11};
  const uint32_t capacity[BUNDLE_COUNT] = {544, 528, 2304, 736, 544, 544, 544, 544, 1856};
  for (uint32_t id = 0; id < BUNDLE_COUNT; ++id) {
    BundleLimits l = bundle_limits(BundleId(id), 224);
    EXPECT_EQ(l.count_bits, bits[id]) << id;
    EXPECT_EQ(l.capacity, capacity[id]) << id;
  }
}

TEST(BundleLimits, StorageSizesForTheWorkedWidths) {
  const uint32_t w865[BUNDLE_COUNT] = {624, 576, 7616, 1400, 624, 624, 1248, 1248, 5856};
  const uint32_t w224[BUNDLE_COUNT] = {544, 528, 2368, 744, 544, 544, 1088, 1088, 1920};
  BundleSizes a = compute_bundle_sizes(865), b = compute_bundle_sizes(224);
  for (uint32_t id = 0; id < BUNDLE_COUNT; ++id) {
    EXPECT_EQ(a.bytes[id], w865[id]) << id;
    EXPECT_EQ(b.bytes[id], w224[id]) << id;
  }
  EXPECT_EQ(bundle_sizes_total(a), 19816u);
  EXPECT_EQ(bundle_sizes_total(b), 9368u);  // about 9.4 KB
}

// The engine's storage sizes hold every capacity a plane of that width (or a
// chroma plane of it) announces, plus what blocks take beyond a batch: the
// plane keeps its full capacities.
TEST(BundleLimits, EngineStoragesKeepFullCapacities) {
  for (uint32_t out = 8; out <= 32768; out += out < 512 ? 8 : 504) {
    TestStorage storage(out);
    uint32_t luma = (out + 7) & ~7u;
    uint32_t chroma = ((out + 1) / 2 + 7) & ~7u;
    for (uint32_t width : {luma, chroma}) {
      PlaneBundles pb;
      ASSERT_TRUE(setup_plane_bundles(pb, storage.storage, width, false));
      for (uint32_t id = 0; id < BUNDLE_COUNT; ++id)
        ASSERT_EQ(pb.bundle[id].capacity, bundle_limits(BundleId(id), width).capacity)
            << out << " " << width << " " << id;
    }
  }
}

TEST(BundleRefill, BlockTypesFillListAndRepeats) {
  Rig rig;
  const uint32_t cb = rig.count_bits(BUNDLE_BLOCK_TYPES);
  const CodeTree& t = rig.trees.bundle[BUNDLE_BLOCK_TYPES];
  // Fill: 1, then 4 bits.
  put_bits(rig.w, 5, cb);
  put_bit(rig.w, 1);
  put_bits(rig.w, 14, 4);
  // List opening with a repeat code: last starts at 0 in every batch.
  put_bits(rig.w, 4 + 1 + 8 + 2, cb);
  put_bit(rig.w, 0);
  put_symbol(rig.w, t, 12);  // 0 × 4
  put_symbol(rig.w, t, 7);
  put_symbol(rig.w, t, 13);  // 7 × 8
  put_symbol(rig.w, t, 11);
  put_symbol(rig.w, t, 3);
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_BLOCK_TYPES);
  EXPECT_EQ(rig.batch(BUNDLE_BLOCK_TYPES), std::vector<int32_t>(5, 14));
  rig.b(BUNDLE_BLOCK_TYPES).cursor = rig.b(BUNDLE_BLOCK_TYPES).end;
  refill_bundle(rig.r, rig.pb, BUNDLE_BLOCK_TYPES);
  std::vector<int32_t> expect = {0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 11, 3};
  EXPECT_EQ(rig.batch(BUNDLE_BLOCK_TYPES), expect);
  EXPECT_EQ(rig.consumed(), rig.w.total_bits);
}

// A repeat longer than the entries still expected ends the batch's decoding
// there; the batch keeps its announced length, the rest holds what the
// storage held (here the previous batch), and the bundle is not ended.
TEST(BundleRefill, BlockTypeRepeatOvershootStopsTheBatch) {
  Rig rig;
  const uint32_t cb = rig.count_bits(BUNDLE_BLOCK_TYPES);
  const CodeTree& t = rig.trees.bundle[BUNDLE_BLOCK_TYPES];
  put_bits(rig.w, 10, cb);
  put_bit(rig.w, 1);
  put_bits(rig.w, 9, 4);
  put_bits(rig.w, 6, cb);
  put_bit(rig.w, 0);
  put_symbol(rig.w, t, 2);
  put_symbol(rig.w, t, 2);
  put_symbol(rig.w, t, 13);  // 8 more would overshoot 6
  put_bits(rig.w, 0x3F, 6);  // next field
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_BLOCK_TYPES);
  rig.b(BUNDLE_BLOCK_TYPES).cursor = rig.b(BUNDLE_BLOCK_TYPES).end;
  refill_bundle(rig.r, rig.pb, BUNDLE_BLOCK_TYPES);
  EXPECT_EQ(rig.batch(BUNDLE_BLOCK_TYPES), (std::vector<int32_t>{2, 2, 9, 9, 9, 9}));
  EXPECT_EQ(read_bits(rig.r, 6), 0x3Fu);
}

TEST(BundleRefill, RefillOnlyWhenUsedUpAndCountZeroEndsForThePlane) {
  Rig rig;
  const uint32_t cb = rig.count_bits(BUNDLE_RUNS);
  put_bits(rig.w, 3, cb);
  put_bit(rig.w, 1);
  put_bits(rig.w, 4, 4);
  put_bits(rig.w, 0, cb);  // nothing more in this plane
  put_bits(rig.w, 2, cb);  // never read
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_RUNS);
  next_u8(rig.b(BUNDLE_RUNS));
  uint64_t before = rig.consumed();
  refill_bundle(rig.r, rig.pb, BUNDLE_RUNS);  // two values left: no refill
  EXPECT_EQ(rig.consumed(), before);
  rig.b(BUNDLE_RUNS).cursor += 2;
  refill_bundle(rig.r, rig.pb, BUNDLE_RUNS);
  EXPECT_TRUE(rig.ended(BUNDLE_RUNS));
  before = rig.consumed();
  refill_bundle(rig.r, rig.pb, BUNDLE_RUNS);
  EXPECT_TRUE(rig.ended(BUNDLE_RUNS));
  EXPECT_EQ(rig.consumed(), before);
}

TEST(BundleRefill, CountAboveCapacityEndsTheBundle) {
  for (BundleId id : {BUNDLE_BLOCK_TYPES, BUNDLE_COLOURS, BUNDLE_INTRA_DC}) {
    Rig rig;
    uint32_t capacity = bundle_limits(id, rig.width).capacity;
    put_bits(rig.w, capacity + 1, rig.count_bits(id));
    put_bits(rig.w, 0x155, 9);
    rig.start();
    refill_bundle(rig.r, rig.pb, id);
    EXPECT_TRUE(rig.ended(id)) << id;
    EXPECT_EQ(read_bits(rig.r, 9), 0x155u) << id;  // nothing else was read
  }
}

// Colours: the high nibble goes through the context tree chosen by the
// previous high nibble, which carries over between batches; fill mode codes
// one colour and still moves the context.
TEST(BundleRefill, ColoursUseContextTreesAndFill) {
  Rig rig;
  // Distinct maps per context make a wrong context decode a wrong nibble.
  for (uint32_t c = 0; c < 16; ++c) {
    rig.trees.colour[c].table = uint8_t(1 + c % 15);
    for (uint32_t i = 0; i < 16; ++i) rig.trees.colour[c].symbols[i] = uint8_t((i + c) & 15);
    code_tree_finish(rig.trees.colour[c]);
  }
  rig.use_trees();
  BatchCoder coder{&rig.trees, 0, false};
  const int32_t list[] = {0x3A, 0xF0, 0x0F, 0x77, 0x71};
  const int32_t fill[] = {0xC4};
  const int32_t after[] = {0x12};
  uint32_t cb = rig.count_bits(BUNDLE_COLOURS);
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_COLOURS, cb, list, 5, BATCH_LIST));
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_COLOURS, cb, fill, 7, BATCH_FILL));
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_COLOURS, cb, after, 1, BATCH_LIST));
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_COLOURS);
  EXPECT_EQ(rig.batch(BUNDLE_COLOURS), std::vector<int32_t>(list, list + 5));
  EXPECT_EQ(rig.pb.colour_context, 7u);
  rig.b(BUNDLE_COLOURS).cursor = rig.b(BUNDLE_COLOURS).end;
  refill_bundle(rig.r, rig.pb, BUNDLE_COLOURS);
  EXPECT_EQ(rig.batch(BUNDLE_COLOURS), std::vector<int32_t>(7, 0xC4));
  EXPECT_EQ(rig.pb.colour_context, 0xCu);
  rig.b(BUNDLE_COLOURS).cursor = rig.b(BUNDLE_COLOURS).end;
  refill_bundle(rig.r, rig.pb, BUNDLE_COLOURS);
  EXPECT_EQ(rig.batch(BUNDLE_COLOURS), std::vector<int32_t>(after, after + 1));
  EXPECT_EQ(rig.consumed(), rig.w.total_bits);
}

TEST(BundleRefill, ColourRemappingBeforeRevisionI) {
  const struct {
    uint32_t coded, decoded;
  } cases[] = {{0x00, 0x80}, {0x7F, 0xFF}, {0x81, 0x7F}, {0x80, 0x80},
               {0xFF, 0x01}, {0x01, 0x81}, {0x40, 0xC0}, {0xC0, 0x40}};
  Rig rig(224, true);
  uint32_t cb = rig.count_bits(BUNDLE_COLOURS);
  put_bits(rig.w, std::size(cases), cb);
  put_bit(rig.w, 0);
  for (auto c : cases) {
    EXPECT_EQ(remap_pre_i_colour(c.coded), c.decoded);
    put_symbol(rig.w, rig.trees.colour[0], c.coded >> 4);  // identity trees
    put_symbol(rig.w, rig.trees.bundle[BUNDLE_COLOURS], c.coded & 15);
  }
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_COLOURS);
  std::vector<int32_t> got = rig.batch(BUNDLE_COLOURS);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(uint32_t(got[i]), cases[i].decoded);
  // The writer inverts the remapping for every colour but 0, which no coded
  // value produces.
  BatchCoder coder{&rig.trees, 0, true};
  for (int32_t v = 1; v < 256; ++v) {
    Rig back(224, true);
    BatchCoder c2{&back.trees, 0, true};
    ASSERT_TRUE(put_batch(back.w, c2, BUNDLE_COLOURS, cb, &v, 1));
    back.start();
    refill_bundle(back.r, back.pb, BUNDLE_COLOURS);
    ASSERT_EQ(back.batch(BUNDLE_COLOURS), std::vector<int32_t>{v});
  }
  int32_t zero = 0;
  EXPECT_FALSE(put_batch(rig.w, coder, BUNDLE_COLOURS, cb, &zero, 1));
}

TEST(BundleRefill, PatternsOffsetsAndRunsInBothForms) {
  Rig rig;
  // Non-identity trees so that nibble order and sign handling matter.
  for (BundleId id : {BUNDLE_PATTERNS, BUNDLE_X_OFFSETS, BUNDLE_RUNS}) {
    CodeTree& t = rig.trees.bundle[id];
    t.table = 9;
    for (uint32_t i = 0; i < 16; ++i) t.symbols[i] = uint8_t((i * 7) & 15);
    code_tree_finish(t);
  }
  rig.use_trees();
  BatchCoder coder{&rig.trees, 0, false};
  struct Batch {
    BundleId id;
    std::vector<int32_t> values;
    BatchForm form;
  } batches[] = {
      {BUNDLE_PATTERNS, {0x12, 0xF0, 0x0F, 0xA5}, BATCH_LIST},
      {BUNDLE_X_OFFSETS, {-15, 0, 3, -1, 15}, BATCH_LIST},
      {BUNDLE_Y_OFFSETS, {-7, -7, -7}, BATCH_FILL},
      {BUNDLE_RUNS, {0, 15, 8}, BATCH_LIST},
  };
  for (const Batch& b : batches)
    ASSERT_TRUE(put_batch(rig.w, coder, b.id, rig.count_bits(b.id), b.values.data(),
                          uint32_t(b.values.size()), b.form));
  // A fill of offset 0 has no sign bit.
  const int32_t zeros[] = {0, 0};
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_X_OFFSETS, rig.count_bits(BUNDLE_X_OFFSETS), zeros, 2,
                        BATCH_FILL));
  uint64_t before_zero_fill = 0;
  rig.start();
  for (const Batch& b : batches) {
    refill_bundle(rig.r, rig.pb, b.id);
    EXPECT_EQ(rig.batch(b.id), b.values) << b.id;
  }
  before_zero_fill = rig.consumed();
  rig.b(BUNDLE_X_OFFSETS).cursor = rig.b(BUNDLE_X_OFFSETS).end;
  refill_bundle(rig.r, rig.pb, BUNDLE_X_OFFSETS);
  EXPECT_EQ(rig.batch(BUNDLE_X_OFFSETS), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(rig.consumed() - before_zero_fill, rig.count_bits(BUNDLE_X_OFFSETS) + 1 + 4u);
  EXPECT_EQ(rig.consumed(), rig.w.total_bits);
}

// DC batches: a start value, then groups of up to 8 differences with a common
// width; width 0 repeats, a difference of 0 has no sign bit, sums wrap at 16
// bits.
TEST(BundleRefill, DcGroups) {
  Rig rig;
  const uint32_t cb = rig.count_bits(BUNDLE_INTRA_DC);
  // Hand-made: start 2047, group of 8 with width 0, then a group of 2 with
  // width 15: +0 (no sign bit) and -32767.
  put_bits(rig.w, 11, cb);
  put_bits(rig.w, 2047, 11);
  put_bits(rig.w, 0, 4);
  put_bits(rig.w, 15, 4);
  put_bits(rig.w, 0, 15);
  put_bits(rig.w, 32767, 15);
  put_bit(rig.w, 1);
  // Inter start with its sign, through the writer, with wrapping sums.
  BatchCoder coder{&rig.trees, 0, false};
  const int32_t inter[] = {-1023, -1023, 30000, -30000, 5, 6, 7, 8, 9, 10, 11, -32768};
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_INTER_DC, rig.count_bits(BUNDLE_INTER_DC), inter,
                        uint32_t(std::size(inter))));
  rig.start();
  refill_bundle(rig.r, rig.pb, BUNDLE_INTRA_DC);
  std::vector<int32_t> expect(9, 2047);
  expect.push_back(2047);
  expect.push_back(int16_t(uint16_t(2047 - 32767)));
  EXPECT_EQ(rig.batch(BUNDLE_INTRA_DC), expect);
  refill_bundle(rig.r, rig.pb, BUNDLE_INTER_DC);
  EXPECT_EQ(rig.batch(BUNDLE_INTER_DC), std::vector<int32_t>(inter, inter + std::size(inter)));
  EXPECT_EQ(rig.consumed(), rig.w.total_bits);
}

// Near the end of the data, a guarded symbol whose peek needs a word at or
// beyond data_limit abandons the refill and ends the bundle; the entries
// decoded so far stay in the storage.
TEST(BundleRefill, RunningOutOfDataEndsTheBundle) {
  Rig rig;
  const uint32_t cb = rig.count_bits(BUNDLE_RUNS);
  // 200 symbols of runs; only the first part of the stream is kept.
  put_bits(rig.w, 200, cb);
  put_bit(rig.w, 0);
  const CodeTree& t = rig.trees.bundle[BUNDLE_RUNS];
  for (uint32_t i = 0; i < 200; ++i) put_symbol(rig.w, t, i % 16);  // table 0: 4 bits
  rig.start(8);  // data_limit = 12: the word at 12 is never loaded
  refill_bundle(rig.r, rig.pb, BUNDLE_RUNS);
  EXPECT_TRUE(rig.ended(BUNDLE_RUNS));
  // Bits 12..95 are read: (96 - 12) / 4 = 21 symbols, the first 13 of them
  // real data, the rest zero bits past the end.
  const uint8_t* s = rig.b(BUNDLE_RUNS).storage;
  for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(s[i], i < 13 ? i % 16 : 0) << i;
  EXPECT_EQ(rig.consumed(), 96u);

  // DC: the 4-bit group width is the guarded read.
  Rig dc;
  put_bits(dc.w, 100, dc.count_bits(BUNDLE_INTRA_DC));
  put_bits(dc.w, 5, 11);
  for (uint32_t g = 0; g < 13; ++g) {
    put_bits(dc.w, 3, 4);
    for (uint32_t j = 0; j < 8; ++j) put_bits(dc.w, 1, 4);  // +1: 3 bits and sign 0
  }
  dc.start(4);  // limit = 8
  refill_bundle(dc.r, dc.pb, BUNDLE_INTRA_DC);
  EXPECT_TRUE(dc.ended(BUNDLE_INTRA_DC));
  // Group 1 (width 3 at bit 21): +1, +1 (its sign bit past the end is 0),
  // then zero differences of 3 bits up to bit 51. Groups of width 0 follow
  // at bits 51, 55 and 59 (the word at 4 is held); the width at bit 63 has
  // 1 bit held and would need the word at 8 = data_limit.
  EXPECT_EQ(dc.consumed(), 63u);
  const uint8_t* d = dc.b(BUNDLE_INTRA_DC).storage;
  for (uint32_t i = 0; i < 33; ++i) {
    int16_t v;
    std::memcpy(&v, d + 2 * i, 2);
    EXPECT_EQ(v, i == 0 ? 5 : i == 1 ? 6 : 7) << i;
  }
}

TEST(BundleRefill, RowOrderAndTheXCursorFollowsY) {
  Rig rig;
  BatchCoder coder{&rig.trees, 0, false};
  // Each bundle: one batch; the order of refill_row decides what each reads.
  const int32_t one[] = {1}, two[] = {2, 2}, dcs[] = {100};
  for (BundleId id : {BUNDLE_BLOCK_TYPES, BUNDLE_DOUBLED_BLOCK_TYPES, BUNDLE_COLOURS,
                      BUNDLE_PATTERNS, BUNDLE_X_OFFSETS})
    ASSERT_TRUE(put_batch(rig.w, coder, id, rig.count_bits(id), id == BUNDLE_X_OFFSETS ? two : one,
                          id == BUNDLE_X_OFFSETS ? 2 : 1, BATCH_LIST));
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_Y_OFFSETS, rig.count_bits(BUNDLE_Y_OFFSETS), two, 2,
                        BATCH_LIST));
  for (BundleId id : {BUNDLE_INTRA_DC, BUNDLE_INTER_DC})
    ASSERT_TRUE(put_batch(rig.w, coder, id, rig.count_bits(id), dcs, 1));
  ASSERT_TRUE(put_batch(rig.w, coder, BUNDLE_RUNS, rig.count_bits(BUNDLE_RUNS), two, 2));
  rig.start();
  refill_row(rig.r, rig.pb);
  EXPECT_EQ(rig.consumed(), rig.w.total_bits);
  EXPECT_EQ(rig.batch(BUNDLE_PATTERNS), std::vector<int32_t>{1});
  EXPECT_EQ(rig.batch(BUNDLE_INTER_DC), std::vector<int32_t>{100});
  EXPECT_EQ(rig.batch(BUNDLE_RUNS), (std::vector<int32_t>{2, 2}));

  // y one value ahead of x: the next row start puts x at y's index.
  Bundle& x = rig.b(BUNDLE_X_OFFSETS);
  Bundle& y = rig.b(BUNDLE_Y_OFFSETS);
  y.cursor += 1;
  refill_row(rig.r, rig.pb);
  EXPECT_EQ(x.cursor - x.storage, 1);
}

}  // namespace
}  // namespace vexo
