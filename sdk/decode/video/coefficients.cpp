#include "sdk/decode/video/coefficients.h"

#include <algorithm>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/quant_tables.h"

namespace vexo {

namespace {

// The coding list: entries index × 4 + mode in a byte array that grows at
// both ends. Each group of indices is read once, so a list never holds more
// than 6 + 9 + 64 entries; 128 on each side of the start is ample.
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

constexpr uint8_t entry(uint32_t index, uint32_t mode) { return uint8_t(index * 4 + mode); }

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
                    list.e[i] = entry(c + 4, MODE_THREE_GROUPS);  // examined again
                }
                break;
            case MODE_THREE_GROUPS:
                list.e[i] = entry(c, MODE_GROUP);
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

constexpr uint8_t kCoefficientStart[] = {entry(4, 0), entry(24, 0), entry(44, 0),
                                         entry(1, 3), entry(2, 3),  entry(3, 3)};
constexpr uint8_t kResidueStart[] = {entry(4, 0), entry(24, 0), entry(44, 0), entry(0, 2)};

// Register copy of the plane's bit reader for the length of one block.
struct LocalReader {
    BitReader& owner;
    BitReader r;
    explicit LocalReader(BitReader& o) : owner(o), r(o) {}
    ~LocalReader() { owner = r; }
};

}  // namespace

void read_dct_coefficients(BitReader& reader, int16_t* block) {
    LocalReader local(reader);
    BitReader& r = local.r;
    CodingList list;
    list.init(kCoefficientStart, sizeof(kCoefficientStart));
    const uint32_t n = read_bits(r, 4);
    for (uint32_t b = n; b-- > 0;) {
        // A value of pass b: b bits v, then the sign; magnitude 2^b + v.
        const uint32_t low = (1u << b) - 1;
        walk_list(list, r, [&](uint32_t index) {
            const uint32_t x = read_bits(r, b + 1);
            const int32_t v = int32_t((1u << b) + (x & low));
            block[COEFF_SCAN[index]] = int16_t((x >> b) ? -v : v);
            return true;
        });
    }
}

void read_residue(BitReader& reader, uint32_t m, int8_t* residue) {
    LocalReader local(reader);
    BitReader& r = local.r;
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
    const uint32_t s = read_bits(r, 3);
    for (uint32_t mask = 1u << s; mask != 0; mask >>= 1) {
        const uint32_t refine = nonzero_count;
        for (uint32_t i = 0; i < refine; ++i) {
            if (!read_bit(r)) continue;
            int8_t& v = residue[nonzero[i]];
            v = int8_t(v >= 0 ? uint8_t(v) + mask : uint8_t(v) - mask);
            if (!operation()) return;
        }
        const bool more = walk_list(list, r, [&](uint32_t index) {
            residue[index] = int8_t(read_bit(r) ? uint8_t(-int32_t(mask)) : uint8_t(mask));
            nonzero[nonzero_count++] = uint8_t(index);
            return operation();
        });
        if (!more) return;
    }
}

}  // namespace vexo
