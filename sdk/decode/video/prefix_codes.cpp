/*
 * Turns the code strings into the bit patterns, longest lengths and 7-bit lookup that readers of
 * PREFIX_TABLES use. A single pass per table parses its 16 codes, then fills every lookup slot
 * from them. All of it runs during compilation, so a malformed table stops the build and nothing
 * is set up at run time.
 */
#include "sdk/decode/video/prefix_codes.h"

namespace vexo {
namespace {

// Codes of symbol indices 0..15 per table, each written in stream order.
constexpr const char* CODE_TEXT[PREFIX_TABLE_COUNT] = {
    "0000 1000 0100 1100 0010 1010 0110 1110 0001 1001 0101 1101 0011 1011 0111 1111",
    "0 1000 11000 10100 11100 10010 11010 10110 11110 11001 10101 11101 10011 11011 10111 11111",
    "00 01 1000 1001 10100 10101 10110 10111 11000 11001 11010 11011 11100 11101 11110 11111",
    "00 010 011 1000 1001 1010 10110 10111 11000 11001 11010 11011 11100 11101 11110 11111",
    "000 001 010 011 1000 1001 1010 1011 11000 11001 11010 11011 11100 11101 11110 11111",
    "000 001 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 11100 11101 11110 11111",
    "00 0100 0101 0110 0111 1000 1001 1010 1011 1100 11010 11011 11100 11101 11110 11111",
    "0 100 101 11000 11001 11010 110110 110111 111000 111001 111010 111011 111100 111101 111110 "
    "111111",
    "0 10 11000 11001 110100 110101 110110 110111 111000 111001 111010 111011 111100 111101 "
    "111110 111111",
    "0 100 1010 1011 11000 11001 11010 11011 111000 111001 111010 111011 111100 111101 111110 "
    "111111",
    "00 01 100 1010 1011 11000 11001 11010 11011 11100 111010 111011 111100 111101 111110 "
    "111111",
    "0 1000 1001 1010 1011 11000 11001 11010 11011 11100 111010 111011 111100 111101 111110 "
    "111111",
    "00 01 10 11000 11001 11010 110110 110111 111000 111001 111010 111011 111100 111101 111110 "
    "111111",
    "0 100 101 110 111000 111001 111010 111011 1111000 1111001 1111010 1111011 1111100 1111101 "
    "1111110 1111111",
    "0 100 101 110 11100 111010 1110110 1110111 1111000 1111001 1111010 1111011 1111100 "
    "1111101 1111110 1111111",
    "00 01 100 101 110 111000 111001 111010 111011 111100 1111010 1111011 1111100 1111101 "
    "1111110 1111111",
};

constexpr PrefixTables build_tables() {
  PrefixTables t{};
  for (uint32_t table = 0; table < PREFIX_TABLE_COUNT; ++table) {
    const char* s = CODE_TEXT[table];
    uint32_t sym = 0, bits = 0, len = 0;
    for (;; ++s) {
      if (*s == '0' || *s == '1') {
        // The first character lands in bit 0, so the text "1000" gives bits 1 with length 4, and
        // "0100" gives bits 2.
        bits |= uint32_t(*s - '0') << len;
        ++len;
        continue;
      }
      // A code ends at a space or at the terminating null. The null is tested only after this
      // step, so the last code is stored too; the zero length makes repeated spaces harmless.
      // Strings split over two literals need the space before the break, or two codes would merge.
      if (len) {
        t.codes[table][sym++] = PrefixCode{uint8_t(bits), uint8_t(len)};
        if (len > t.longest[table]) t.longest[table] = uint8_t(len);
        bits = len = 0;
      }
      if (*s == 0) break;
    }
    // Reaching a throw during constant evaluation is a compile error.
    if (sym != 16) throw "a table needs 16 codes";
    for (uint32_t b = 0; b < (1u << PREFIX_PEEK_BITS); ++b) {
      uint32_t found = 0;
      for (uint32_t i = 0; i < 16; ++i) {
        const PrefixCode& c = t.codes[table][i];
        if ((b & ((1u << c.length) - 1)) == c.bits) {
          // A code of length n fills 2^(7 - n) slots. In table 1, symbol 1 is "1000", so slots 1,
          // 17, 33 and so on up to 113 hold 0x41. The largest possible entry, 0x7F, still fits a
          // byte.
          t.lookup[table][b] = uint8_t(c.length << 4 | i);
          ++found;
        }
      }
      // A complete prefix code: exactly one code matches any 7 bits.
      if (found != 1) throw "incomplete or ambiguous prefix code";
    }
  }
  return t;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without that include
// it would be private to this translation unit.
constexpr PrefixTables PREFIX_TABLES = build_tables();

static_assert(PREFIX_TABLES.longest[0] == 4 && PREFIX_TABLES.longest[1] == 5 &&
              PREFIX_TABLES.longest[7] == 6 && PREFIX_TABLES.longest[15] == 7);

}  // namespace vexo
