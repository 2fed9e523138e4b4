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

// PREFIX_CODES[t][i]: the code of symbol index i in table t.
extern const PrefixCode PREFIX_CODES[PREFIX_TABLE_COUNT][16];

// Longest code length of each table.
extern const uint8_t PREFIX_LONGEST[PREFIX_TABLE_COUNT];

// PREFIX_LOOKUP[t][b], b = the next 7 stream bits (first bit = bit 0): code
// length in the high nibble, symbol index in the low nibble. Tables with
// shorter codes repeat over the unused index bits.
extern const uint8_t PREFIX_LOOKUP[PREFIX_TABLE_COUNT][1u << PREFIX_PEEK_BITS];

}  // namespace vexo
