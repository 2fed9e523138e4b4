#include "sdk/decode/video/coefficients.h"

#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/quant_tables.h"

namespace vexo {

namespace {

// The coding list: entries index × 4 + mode in a byte array that grows at
// both ends. Entry 0 (index 0, mode 0) is dead. Each group of indices is read
// once, so a list holds at most 6 + 9 + 64 entries; 128 on each side of the
// start is ample.
enum : uint8_t { MODE_GROUP_MORE = 0, MODE_THREE_GROUPS = 1, MODE_GROUP = 2, MODE_SINGLE = 3 };

struct CodingList {
    uint8_t e[256];
    uint32_t head;  // first entry
    uint32_t tail;  // one past the last entry

    void init(const uint8_t* entries, uint32_t n) {
        head = 128;
        tail = 128 + n;
        std::memcpy(e + head, entries, n);
    }
    void push_front(uint32_t index, uint32_t mode) { e[--head] = uint8_t(index * 4 + mode); }
    void push_back(uint32_t index, uint32_t mode) { e[tail++] = uint8_t(index * 4 + mode); }
};

constexpr uint8_t entry(uint32_t index, uint32_t mode) { return uint8_t(index * 4 + mode); }

// One walk over the list for one pass. read_value(index) reads and stores one
// value; it returns false when reading must stop at once (residue complete).
template <class Reader, class ReadValue>
bool walk_list(CodingList& list, Reader& r, ReadValue&& read_value) {
    const uint32_t start = list.head;
    for (uint32_t i = start; i < list.tail; ++i) {
        for (;;) {
            const uint32_t cur = list.e[i];
            if (cur == 0 || !r.bit()) break;
            const uint32_t c = cur >> 2;
            switch (cur & 3) {
                case MODE_GROUP_MORE:
                    list.e[i] = entry(c + 4, MODE_THREE_GROUPS);
                    break;
                case MODE_THREE_GROUPS:
                    list.e[i] = entry(c, MODE_GROUP);
                    list.push_back(c + 4, MODE_GROUP);
                    list.push_back(c + 8, MODE_GROUP);
                    list.push_back(c + 12, MODE_GROUP);
                    continue;  // same entry, new bit
                case MODE_GROUP:
                    list.e[i] = 0;
                    break;
                default:  // MODE_SINGLE
                    list.e[i] = 0;
                    if (!read_value(c)) return false;
                    goto next_entry;
            }
            // Modes 0 and 2 read the group c … c + 3.
            for (uint32_t j = 0; j < 4; ++j) {
                if (r.bit())
                    list.push_front(c + j, MODE_SINGLE);
                else if (!read_value(c + j))
                    return false;
            }
            if (list.e[i] == 0) break;  // mode 2: on to the next entry
            // mode 0: same entry again (now mode 1), with a new bit
        }
    next_entry:;
    }
    return true;
}

constexpr uint8_t kCoefficientStart[] = {entry(4, 0), entry(24, 0), entry(44, 0),
                                         entry(1, 3), entry(2, 3),  entry(3, 3)};
constexpr uint8_t kResidueStart[] = {entry(4, 0), entry(24, 0), entry(44, 0), entry(0, 2)};

// Register copy of the plane's bit reader for the length of one block.
struct LocalBits {
    BitReader& owner;
    BitReader r;
    explicit LocalBits(BitReader& o) : owner(o), r(o) {}
    ~LocalBits() { owner = r; }
    uint32_t bit() { return read_bit(r); }
    uint32_t bits(uint32_t n) { return read_bits(r, n); }
};

}  // namespace

void read_dct_coefficients(BitReader& reader, int16_t* block) {
    LocalBits r(reader);
    CodingList list;
    list.init(kCoefficientStart, sizeof(kCoefficientStart));
    const uint32_t n = r.bits(4);
    for (uint32_t b = n; b-- > 0;) {
        walk_list(list, r, [&](uint32_t index) {
            int32_t v;
            if (b == 0) {
                v = r.bit() ? -1 : 1;
            } else {
                v = int32_t((1u << b) + r.bits(b));
                if (r.bit()) v = -v;
            }
            block[COEFF_SCAN[index]] = int16_t(v);
            return true;
        });
    }
}

void read_residue(BitReader& reader, uint32_t m, int8_t* residue) {
    LocalBits r(reader);
    std::memset(residue, 0, 64);
    CodingList list;
    list.init(kResidueStart, sizeof(kResidueStart));
    uint8_t nonzero[64];
    uint32_t nonzero_count = 0;
    uint32_t ops = 0;
    // Counts one operation; false once the residue is complete.
    auto operation = [&]() {
        if (ops == m) return false;
        ++ops;
        return true;
    };
    const uint32_t s = r.bits(3);
    for (uint32_t mask = 1u << s; mask != 0; mask >>= 1) {
        const uint32_t refine = nonzero_count;
        for (uint32_t i = 0; i < refine; ++i) {
            if (!r.bit()) continue;
            int8_t& v = residue[nonzero[i]];
            v = int8_t(v >= 0 ? uint8_t(v) + mask : uint8_t(v) - mask);
            if (!operation()) return;
        }
        const bool more = walk_list(list, r, [&](uint32_t index) {
            residue[index] = int8_t(r.bit() ? uint8_t(-int32_t(mask)) : uint8_t(mask));
            nonzero[nonzero_count++] = uint8_t(index);
            return operation();
        });
        if (!more) return;
    }
}

}  // namespace vexo
