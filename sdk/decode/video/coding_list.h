// The coding list of the coefficient and residue readers, and the plain
// list walk of one pass (the residue reader's, and the reference the fast
// coefficient reader is tested against).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"

namespace vexo {

// Coding list entries are index × 4 + mode, one byte each. The residue
// reader keeps one list in a byte array that grows at both ends. Each group
// of indices is read once, so a list never holds more than 6 + 9 + 64
// entries; 128 on each side of the start is ample.
enum : uint8_t { MODE_GROUP_MORE = 0, MODE_THREE_GROUPS = 1, MODE_GROUP = 2, MODE_SINGLE = 3 };

struct CodingList {
  uint8_t e[256];
  uint32_t head;  // first entry
  uint32_t tail;  // one past the last entry

  void init(const uint8_t* entries, uint32_t n) {  // the first pass starts at head
    head = 128;
    tail = 128 + n;
    std::memcpy(e + head, entries, n);
  }
  void push_front(uint32_t index, uint32_t mode) { e[--head] = uint8_t(index * 4 + mode); }
  void push_back(uint32_t index, uint32_t mode) { e[tail++] = uint8_t(index * 4 + mode); }
};

constexpr uint8_t list_entry(uint32_t index, uint32_t mode) { return uint8_t(index * 4 + mode); }

// One pass over the list. The list holds only live entries: the walk copies
// the survivors down as it goes, so dead entries vanish and a run of entries
// that read 0 is skipped with one count of trailing zero bits.
// read_value(index) reads and stores one value; false stops everything.
template <class ReadValue>
bool walk_list(CodingList& list, BitReader& r, ReadValue&& read_value) {
  uint32_t i = list.head;
  uint32_t w = i;
  while (i < list.tail) {
    if (r.bits < 32) bit_reader_load(r);
    uint32_t zeros = r.cache ? uint32_t(__builtin_ctzll(r.cache)) : 64u;
    zeros = std::min(zeros, r.bits);
    const uint32_t run = std::min(zeros, list.tail - i);
    if (run) {
      if (w != i)
        for (uint32_t k = 0; k < run; ++k) list.e[w + k] = list.e[i + k];  // w < i
      w += run;
      i += run;
      skip_bits(r, run);
      continue;
    }
    skip_bits(r, 1);  // a 1 bit for entry i
    const uint32_t cur = list.e[i];
    const uint32_t c = cur >> 2;
    switch (cur & 3) {
      case MODE_GROUP_MORE:
      case MODE_GROUP:
        // The group c … c + 3: a 1 bit defers an index to a single
        // entry at the front, a 0 bit reads its value now.
        for (uint32_t j = 0; j < 4; ++j) {
          if (read_bit(r))
            list.push_front(c + j, MODE_SINGLE);
          else if (!read_value(c + j))
            return false;
        }
        if ((cur & 3) == MODE_GROUP) {
          ++i;  // dead: not copied
        } else {
          list.e[i] = list_entry(c + 4, MODE_THREE_GROUPS);  // examined again
        }
        break;
      case MODE_THREE_GROUPS:
        list.e[i] = list_entry(c, MODE_GROUP);
        list.push_back(c + 4, MODE_GROUP);
        list.push_back(c + 8, MODE_GROUP);
        list.push_back(c + 12, MODE_GROUP);
        break;  // examined again
      default:  // MODE_SINGLE
        ++i;
        if (!read_value(c)) return false;
        break;
    }
  }
  list.tail = w;
  return true;
}

constexpr uint8_t kCoefficientStart[] = {list_entry(4, 0), list_entry(24, 0), list_entry(44, 0),
                                         list_entry(1, 3), list_entry(2, 3),  list_entry(3, 3)};
constexpr uint32_t kCoefficientStartCount = sizeof(kCoefficientStart);
constexpr uint8_t kResidueStart[] = {list_entry(4, 0), list_entry(24, 0), list_entry(44, 0),
                                     list_entry(0, 2)};

}  // namespace vexo
