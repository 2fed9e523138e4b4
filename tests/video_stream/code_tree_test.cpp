// Code tree descriptions: the three forms, read back exactly as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

#include "sdk/decode/video/code_tree.h"
#include "sdk/encode/bit_writer.h"

namespace vexo {
namespace {

struct ReadBack {
  CodeTree tree;
  uint64_t bits_read;
};

// Reads one tree from what w holds, followed by a marker that must come next.
ReadBack read_back(BitWriter w) {
  uint64_t written = w.total_bits;
  put_bits(w, 0x2D, 6);
  std::vector<uint8_t> bytes = bit_writer_finish(w);
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  BitReader r;
  bit_reader_init(r, copy.get(), copy.get() + bytes.size());
  ReadBack out{};
  read_code_tree(r, out.tree);
  uint64_t consumed =
      uint64_t(stream_pos(r) - reinterpret_cast<uintptr_t>(copy.get())) * 8 - stream_bits_left(r);
  out.bits_read = consumed;
  EXPECT_EQ(read_bits(r, 6), 0x2Du) << "tree consumed " << consumed << " of " << written;
  return out;
}

TEST(CodeTree, TableZeroIsFourBitsAndTheIdentity) {
  BitWriter w;
  bit_writer_init(w);
  put_bits(w, 0, 4);
  ReadBack rb = read_back(w);  // the marker right after must still be there
  EXPECT_EQ(rb.bits_read, 4u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rb.tree.symbols[i], i);
  EXPECT_EQ(rb.tree.table, 0);
}

TEST(CodeTree, ExplicitListFillsTheRestAscending) {
  struct Case {
    std::vector<uint8_t> listed;
    std::vector<uint8_t> map;
  } cases[] = {
      {{3, 6, 5, 1, 12, 14, 0, 2}, {3, 6, 5, 1, 12, 14, 0, 2, 4, 7, 8, 9, 10, 11, 13, 15}},
      {{9}, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}},
      // A value read twice takes two entries; the highest unread value drops out.
      {{4, 4, 0}, {4, 4, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    BitWriter w;
    bit_writer_init(w);
    CodeTree written{};
    put_tree_explicit(w, written, 5, c.listed.data(), uint32_t(c.listed.size()));
    ReadBack rb = read_back(w);
    EXPECT_EQ(rb.bits_read, 8 + 4 * c.listed.size());
    EXPECT_EQ(rb.tree.table, 5);
    EXPECT_TRUE(std::equal(c.map.begin(), c.map.end(), rb.tree.symbols));
    EXPECT_TRUE(std::equal(c.map.begin(), c.map.end(), written.symbols));
  }
}

TEST(CodeTree, MergeShuffleLevelsAndBitCounts) {
  // Depth 0 swaps pairs by one bit each: exactly 8 bits after the depth.
  uint8_t swapped[16];
  for (uint32_t i = 0; i < 16; ++i) swapped[i] = uint8_t(i ^ (i < 8 ? 1 : 0));
  BitWriter w;
  bit_writer_init(w);
  CodeTree t{};
  ASSERT_TRUE(put_tree_merge(w, t, 3, 0, swapped));
  ReadBack rb = read_back(w);
  EXPECT_EQ(rb.bits_read, 4 + 1 + 2 + 8u);
  EXPECT_TRUE(std::equal(swapped, swapped + 16, rb.tree.symbols));

  // The reversal is not reachable at depth 0; at depth 3 every permutation
  // is, within 8 + 12 + 14 + 15 choice bits.
  uint8_t reversed[16];
  for (uint32_t i = 0; i < 16; ++i) reversed[i] = uint8_t(15 - i);
  bit_writer_init(w);
  EXPECT_FALSE(put_tree_merge(w, t, 3, 0, reversed));
  EXPECT_EQ(w.total_bits, 0u);
  std::mt19937 rng(11);
  uint64_t most = 0;
  for (int i = 0; i < 200; ++i) {
    uint8_t map[16];
    std::iota(map, map + 16, 0);
    std::shuffle(map, map + 16, rng);
    if (i == 0) std::copy(reversed, reversed + 16, map);
    bit_writer_init(w);
    ASSERT_TRUE(put_tree_merge(w, t, 1 + i % 15, 3, map));
    ReadBack back = read_back(w);
    ASSERT_TRUE(std::equal(map, map + 16, back.tree.symbols));
    ASSERT_LE(back.bits_read, 7 + 49u);
    most = std::max(most, back.bits_read);
  }
  EXPECT_GT(most, 7 + 8 + 12 + 14u);  // the last level does read bits
}

TEST(CodeTree, ShortestFormRoundTripsAndDecodesThroughTheMap) {
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    uint8_t map[16];
    std::iota(map, map + 16, 0);
    // Mostly ascending maps favour the explicit form, shuffled ones the merge.
    if (i % 2)
      std::shuffle(map, map + 16, rng);
    else
      std::rotate(map, map + i % 16, map + i % 8 + 8);
    uint32_t table = 1 + rng() % 15;
    BitWriter w;
    bit_writer_init(w);
    CodeTree t{};
    ASSERT_TRUE(put_code_tree(w, t, table, map));
    for (uint32_t v = 0; v < 16; ++v) ASSERT_TRUE(put_symbol(w, t, v));
    std::vector<uint8_t> bytes = bit_writer_finish(w);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    BitReader r;
    bit_reader_init(r, copy.get(), copy.get() + bytes.size());
    CodeTree read{};
    read_code_tree(r, read);
    ASSERT_EQ(read.table, table);
    ASSERT_TRUE(std::equal(map, map + 16, read.symbols));
    for (uint32_t v = 0; v < 16; ++v) ASSERT_EQ(read_symbol(r, read), v);
  }
}

}  // namespace
}  // namespace vexo
