// The 16 fixed prefix codes that code trees choose from. Each maps a code to a
// symbol index 0 to 15; every table is a complete prefix code.
#pragma once

#include <cstdint>

namespace vexo {

inline constexpr uint32_t PREFIX_TABLE_COUNT = 16;
inline constexpr uint32_t PREFIX_PEEK_BITS = 7;  // longest code of any table

// One code: its bits in stream order (first bit read = bit 0) and its length.
struct PrefixCode {
  uint8_t bits;
  uint8_t length;
};

struct PrefixTables {
  PrefixCode codes[PREFIX_TABLE_COUNT][16];  // codes[t][i]: code of symbol index i
  uint8_t longest[PREFIX_TABLE_COUNT];       // longest code length of each table
  // lookup[t][b], b = the next 7 stream bits (first bit = bit 0): code length
  // in the high nibble, symbol index in the low nibble. Tables with shorter
  // codes repeat over the unused index bits.
  uint8_t lookup[PREFIX_TABLE_COUNT][1u << PREFIX_PEEK_BITS];
};

extern const PrefixTables PREFIX_TABLES;

}  // namespace vexo
