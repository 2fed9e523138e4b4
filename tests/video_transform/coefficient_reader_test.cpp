// The coefficient reader against the plain list walk it replaced (kept here
// as the reference): the same coefficients and the same reader position for
// random bit streams of every density, from every starting bit, up to and
// past the end of the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/quant_tables.h"

namespace vexo {
namespace {

// ---- Reference: one list that grows at both ends, walked bit by bit.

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
// Register copy of the plane's bit reader for the length of one block.
struct LocalReader {
    BitReader& owner;
    BitReader r;
    explicit LocalReader(BitReader& o) : owner(o), r(o) {}
    ~LocalReader() { owner = r; }
};


void reference_read_dct_coefficients(BitReader& reader, int16_t* block) {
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


// ---- Comparison.

using Reader = void (*)(BitReader&, int16_t*);

// Random bytes in stretches of 8 to 64 bytes whose bits are 1 with
// probability d / 256, d drawn for each stretch from densities: dense
// stretches grow long lists of deferred singles, sparse ones then walk them
// with long runs of zeros.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t len, const std::vector<uint32_t>& densities) {
    std::vector<uint8_t> v(len);
    size_t left = 0;
    uint32_t d = 0;
    for (uint8_t& byte : v) {
        if (left == 0) {
            left = 8 + rng() % 57;
            d = densities[rng() % densities.size()];
        }
        --left;
        uint32_t x = 0;
        for (int k = 0; k < 8; ++k) x |= uint32_t((rng() & 255u) < d) << k;
        byte = uint8_t(x);
    }
    return v;
}

// Decodes blocks one after another from the same stream with both readers
// and compares every block and the reader state after it.
void compare_stream(const std::vector<uint8_t>& bytes, uint32_t skip, uint32_t blocks, Reader under_test,
                    const char* what) {
    BitReader a, b;
    bit_reader_init(a, bytes.data(), bytes.data() + bytes.size());
    bit_reader_init(b, bytes.data(), bytes.data() + bytes.size());
    for (uint32_t k = skip; k > 0;) {  // an arbitrary starting bit
        const uint32_t step = std::min(k, 29u);
        ASSERT_EQ(read_bits(a, step), read_bits(b, step));
        k -= step;
    }
    if (skip & 1) {  // a cache holding more than one word, as after a symbol peek
        ASSERT_EQ(peek_bits(a, 31), peek_bits(b, 31));
    }
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        int16_t want[64] = {}, got[64] = {};
        want[0] = got[0] = int16_t(0x7A5C);
        reference_read_dct_coefficients(a, want);
        under_test(b, got);
        ASSERT_EQ(0, std::memcmp(want, got, sizeof(want))) << what << " block " << blk;
        ASSERT_EQ(stream_pos(a), stream_pos(b)) << what << " block " << blk;
        ASSERT_EQ(stream_bits_left(a), stream_bits_left(b)) << what << " block " << blk;
    }
    ASSERT_EQ(read_bits(a, 31), read_bits(b, 31)) << what;  // the same bits follow
    ASSERT_EQ(read_bits(a, 31), read_bits(b, 31)) << what;
}

struct Path {
    const char* name;
    Reader read;
};

const Path kPaths[] = {
    {"chosen", read_dct_coefficients},
    {"plain", read_dct_coefficients_plain},
};

TEST(CoefficientReader, MatchesReferenceOnRandomStreams) {
    const std::vector<uint32_t> mixes[] = {{128}, {24}, {2}, {230}, {230, 128, 2}, {160, 1}, {64, 6}};
    for (const Path& path : kPaths) {
        std::mt19937 rng(4242);
        for (int iter = 0; iter < 700; ++iter) {
            // Long streams take the direct path for most blocks, short ones
            // (not a whole number of words) only the padded one.
            const size_t len = iter % 3 == 0 ? 1 + rng() % 64 : 2048 + rng() % 64;
            const auto bytes = random_bytes(rng, len, mixes[size_t(iter) % std::size(mixes)]);
            compare_stream(bytes, rng() % 97, 1 + rng() % 24, path.read, path.name);
            if (HasFatalFailure()) return;
        }
    }
}

// Reading on past the end of the data: every later bit is zero, so blocks
// that start at or beyond the end read a count of 0 and nothing more.
TEST(CoefficientReader, MatchesReferenceAcrossTheEndOfData) {
    for (const Path& path : kPaths) {
        std::mt19937 rng(77);
        for (int iter = 0; iter < 300; ++iter) {
            const size_t len = 520 + rng() % 48;  // around the direct path's margin
            const auto bytes = random_bytes(rng, len, {128, 20});
            compare_stream(bytes, uint32_t(len * 8 - 64 - rng() % 900), 40, path.read, path.name);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace vexo
