// Bit reader, prefix tables and the bit writer as its inverse.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/code_tree.h"
#include "sdk/encode/bit_writer.h"

namespace vexo {
namespace {

// An exact-size heap copy: the reader must not touch a byte past it.
struct Buffer {
  std::unique_ptr<uint8_t[]> p;
  size_t n;
  explicit Buffer(const std::vector<uint8_t>& v) : p(new uint8_t[v.size() + 1]), n(v.size()) {
    std::copy(v.begin(), v.end(), p.get());
  }
  BitReader reader() const {
    BitReader r;
    bit_reader_init(r, p.get(), p.get() + n);
    return r;
  }
  uintptr_t offset(uintptr_t a) const { return a - reinterpret_cast<uintptr_t>(p.get()); }
};

TEST(BitReader, FirstBitIsLeastSignificantOfLittleEndianWords) {
  Buffer b({0xB4, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00});
  BitReader r = b.reader();
  EXPECT_EQ(read_bits(r, 2), 0u);     // 0xB4 = 1011 0100: bits 00 first
  EXPECT_EQ(read_bits(r, 3), 0x5u);   // then 101
  EXPECT_EQ(read_bits(r, 26), 0x5u);  // bits 5..30
  EXPECT_EQ(read_bits(r, 2), 0x3u);   // bit 31 of word 0, bit 0 of word 1
  EXPECT_EQ(b.offset(stream_pos(r)), 8u);
}

TEST(BitReader, RandomWidthsRoundTripThroughTheWriter) {
  std::mt19937 rng(7);
  std::vector<std::pair<uint32_t, uint32_t>> values;
  BitWriter w;
  bit_writer_init(w);
  for (int i = 0; i < 5000; ++i) {
    uint32_t n = 1 + rng() % 31;
    uint32_t v = rng() & ((1u << n) - 1);
    values.push_back({v, n});
    put_bits(w, v, n);
  }
  Buffer b(bit_writer_finish(w));
  BitReader r = b.reader();
  uint64_t consumed = 0;
  for (auto [v, n] : values) {
    ASSERT_EQ(read_bits(r, n), v);
    consumed += n;
    // Words are loaded only when the held bits run short.
    ASSERT_EQ(b.offset(stream_pos(r)), (consumed + 31) / 32 * 4);
    ASSERT_EQ(stream_bits_left(r), uint32_t((consumed + 31) / 32 * 32 - consumed));
  }
}

// A word that straddles the end of the data is zero-padded, words after it
// are zero, and nothing past the end is read (checked by the sanitizers).
TEST(BitReader, BytesAtOrPastTheEndReadAsZero) {
  for (size_t size = 0; size < 8; ++size) {
    std::vector<uint8_t> v(size, 0xFF);
    Buffer b(v);
    b.p[size] = 0xFF;  // the byte right after the data must not be seen
    BitReader r = b.reader();
    for (size_t bit = 0; bit < 96; ++bit)
      ASSERT_EQ(read_bit(r), bit < 8 * size ? 1u : 0u) << size << " " << bit;
  }
}

// out_of_data answers as a reader with one 32-bit buffer would: a code of L
// bits needs a new word when fewer than L bits are held, and that word lies
// at or beyond data_limit (the end plus 4 bytes).
TEST(BitReader, OutOfDataOnlyWhenThePeekNeedsAWordPastTheLimit) {
  Buffer b(std::vector<uint8_t>(6, 0));  // data_limit = byte 10: words at 0, 4, 8
  struct Case {
    uint32_t consumed, longest;
    bool out;
  } cases[] = {
      {0, 7, false},  {64, 7, false},  // word at 8 starts before the limit
      {90, 7, true},                   // 6 bits held, word at 12 is past the limit
      {90, 6, false},                  // 6 bits suffice
      {96, 1, true},                   // nothing held, next word at 12
      {70, 7, false},                  // 26 bits held
  };
  for (const Case& c : cases) {
    BitReader r = b.reader();
    for (uint32_t k = c.consumed; k; k -= std::min(k, 31u)) read_bits(r, std::min(k, 31u));
    EXPECT_EQ(out_of_data(r, c.longest), c.out) << c.consumed << " " << c.longest;
  }
}

// Every code of every table decodes to its symbol index with its own length,
// and a peek that loads a word does not move the stream position unless the
// code needs that word.
TEST(PrefixCodes, EveryCodeDecodesAndConsumesItsLength) {
  for (uint32_t t = 0; t < PREFIX_TABLE_COUNT; ++t) {
    CodeTree tree{};
    tree.table = uint8_t(t);
    for (uint32_t i = 0; i < 16; ++i) tree.symbols[i] = uint8_t(15 - i);
    code_tree_finish(tree);
    for (uint32_t i = 0; i < 16; ++i) {
      for (uint32_t lead : {0u, 30u}) {
        BitWriter w;
        bit_writer_init(w);
        put_bits(w, 0, lead);
        put_prefix_code(w, t, i);
        put_bits(w, 0x5A5A5, 20);
        Buffer b(bit_writer_finish(w));
        BitReader r = b.reader();
        if (lead) read_bits(r, lead);
        ASSERT_EQ(read_symbol(r, tree), 15 - i) << t << " " << i;
        uint32_t len = PREFIX_TABLES.codes[t][i].length;
        ASSERT_EQ(b.offset(stream_pos(r)), (lead + len + 31) / 32 * 4) << t << " " << i;
        ASSERT_EQ(read_bits(r, 20), 0x5A5A5u);
      }
    }
  }
}

TEST(PrefixCodes, TablesMatchTheirDefinition) {
  // (table, index, code in stream order) samples across the tables.
  struct Case {
    uint32_t table, index;
    const char* code;
  } cases[] = {{0, 1, "1000"},     {0, 14, "0111"},    {1, 0, "0"},       {1, 2, "11000"},
               {2, 4, "10100"},    {3, 1, "010"},      {4, 15, "11111"},  {5, 11, "1101"},
               {6, 9, "1100"},     {7, 6, "110110"},   {8, 4, "110100"},  {9, 3, "1011"},
               {10, 10, "111010"}, {11, 1, "1000"},    {12, 2, "10"},     {13, 8, "1111000"},
               {14, 4, "11100"},   {14, 6, "1110110"}, {15, 9, "111100"}, {15, 15, "1111111"}};
  for (const Case& c : cases) {
    const PrefixCode& p = PREFIX_TABLES.codes[c.table][c.index];
    std::string s;
    for (uint32_t k = 0; k < p.length; ++k) s += char('0' + ((p.bits >> k) & 1));
    EXPECT_EQ(s, c.code) << c.table << " " << c.index;
  }
  const uint8_t longest[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};
  for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(PREFIX_TABLES.longest[t], longest[t]);
}

}  // namespace
}  // namespace vexo
