#include "sdk/decode/video/coefficients.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coding_list.h"
#include "sdk/decode/video/fast_bits.h"
#include "sdk/decode/video/quant_tables.h"

namespace vexo {

namespace {

// Transform coefficients. A pass walks one list and writes the entries that
// live on into the other, whose front also takes the singles deferred in
// this pass; the two lists swap between passes. Zero bits are taken a run at
// a time (one count of trailing zeros), groups are read without branches.

// A block never reads more than about 2400 bits (15 passes over at most 93
// list visits, 15 groups of 4 flags, 63 values of at most 15 bits, the count).
// Closer than this to the end of the data, the block is read from a
// zero-padded copy, so the 8-byte loads never touch memory at or past end.
constexpr uint32_t kBlockReach = 512;

constexpr uint32_t kListFront = 64;  // at most 63 singles are ever deferred

// Each list holds at most 78 entries (6 first ones, 9 groups added at the
// back, 63 deferred singles); the slack takes whole-vector copies. Both lists
// live in one array, one side each.
constexpr uint32_t kListSide = kListFront + 80 + 48;

// Copies n entries (n <= 40) in 16-byte pieces; the bytes past n that land
// in dst lie past its end and are overwritten or never read.
[[gnu::always_inline]] inline void copy_entries(uint8_t* dst, const uint8_t* src, uint32_t n) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    for (uint32_t k = 16; k < n; k += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
    }
}

// The longest zero run taken in one step, so that the 1 bit and its value
// (at most 16 bits) are still held after it.
constexpr uint32_t kMaxRun = 40;

// The scan table as this file's own constant (a direct address, no
// indirection through the shared header's symbol).
constexpr std::array<uint8_t, 64> kScan = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[size_t(k)] = COEFF_SCAN[k];
    return t;
}();

// The values of the passes b = 0 to kTableBits - 1 by their b + 1 bits x:
// v[start[b] + x]. Higher passes compute theirs.
constexpr uint32_t kTableBits = 8;
struct ValueTable {
    int16_t v[(2u << kTableBits) - 2];
    uint16_t start[kTableBits];
};
constexpr ValueTable kValues = [] {
    ValueTable t{};
    uint32_t at = 0;
    for (uint32_t b = 0; b < kTableBits; ++b) {
        t.start[b] = uint16_t(at);
        for (uint32_t x = 0; x < (2u << b); ++x) {
            const int32_t magnitude = int32_t((1u << b) | (x & ((1u << b) - 1)));
            t.v[at++] = int16_t((x >> b) ? -magnitude : magnitude);
        }
    }
    return t;
}();

// A value of pass b from its b + 1 bits x: magnitude 2^b + (x's low b
// bits), i.e. x with bit b set; negative when bit b of x is set. values is
// pass_values(b).
inline const int16_t* pass_values(uint32_t b) { return kValues.v + kValues.start[std::min(b, kTableBits - 1)]; }

[[gnu::always_inline]] inline int16_t pass_value(uint32_t b, const int16_t* values, uint32_t x) {
    if (b < kTableBits) [[likely]]
        return values[x];
    const uint32_t neg = 0u - (x >> b);
    return int16_t(((x | (1u << b)) ^ neg) - neg);
}

// The passes of one block; block[1..63] receives the values, and written a
// bit for each natural position that got one. The reader is
// a local copy: the byte stores into the lists could otherwise alias it.
[[gnu::always_inline]] inline void read_passes(FastBits& bits, uint32_t n, int16_t* block, uint64_t& written) {
    FastBits s = bits;
    alignas(16) uint8_t e[2 * kListSide];
    // One 16-byte store, which the first 16-byte copy out of the list can
    // take straight from the store buffer.
    alignas(16) static constexpr uint8_t start[16] = {kCoefficientStart[0], kCoefficientStart[1],
                                                       kCoefficientStart[2], kCoefficientStart[3],
                                                       kCoefficientStart[4], kCoefficientStart[5]};
    _mm_store_si128(reinterpret_cast<__m128i*>(e + kListFront), _mm_load_si128(reinterpret_cast<const __m128i*>(start)));
    uint8_t* other = e + kListSide;  // start of the list being written
    uint8_t* head = e + kListFront;
    uint8_t* tail = head + kCoefficientStartCount;
    static_assert(kCoefficientStart[3] == list_entry(1, MODE_SINGLE) &&
                  kCoefficientStart[4] == list_entry(2, MODE_SINGLE) &&
                  kCoefficientStart[5] == list_entry(3, MODE_SINGLE));
    uint32_t b = n;
    // Most first passes open no group: their first three bits are 0. Then
    // only the singles 1 to 3 can read values, and the pass needs no walk:
    // the group entries stay, and so do the singles that read 0.
    refill(s);
    if ((s.buf & 7) == 0) {
        b = n - 1;
        const uint32_t vmask = (2u << b) - 1;
        const int16_t* values = pass_values(b);
        consume(s, 3);
        uint8_t* w = head + 3;
        for (uint32_t c = 1; c <= 3; ++c) {
            const uint32_t hit = uint32_t(s.buf) & 1u;
            const uint32_t keep = 0u - hit;  // all ones when the value is read
            const uint32_t x = uint32_t(s.buf >> 1) & vmask;
            block[kScan[c]] = int16_t(uint32_t(uint16_t(pass_value(b, values, x))) & keep);
            written |= uint64_t(hit) << kScan[c];
            *w = list_entry(c, MODE_SINGLE);
            w += 1 - hit;
            consume(s, 1 + ((b + 1) & keep));
        }
        tail = w;
    }
    while (b-- > 0) {
        const uint32_t vmask = (2u << b) - 1;  // the b + 1 bits of a value
        const bool wide = b > 12;  // four values of a group may need more than 56 bits
        const int16_t* values = pass_values(b);
        auto value = [&](uint32_t x) { return pass_value(b, values, x); };
        uint8_t* i = head;
        uint8_t* w = other + kListFront;      // next survivor in the other list
        uint8_t* front = other + kListFront;  // deferred singles go below it
        for (;;) {
            refill(s);
            const uint32_t reach = std::min(uint32_t(tail - i), kMaxRun);
            const uint32_t z = uint32_t(__builtin_ctzll(s.buf | (uint64_t(1) << reach)));
            copy_entries(w, i, z);
            w += z;
            i += z;
            consume(s, z);
            if (z == reach) {  // end of the list, or the longest run
                if (i == tail) break;
                continue;
            }
            // A 1 bit for entry i.
            const uint32_t cur = *i;
            const uint32_t c = cur >> 2;
            const uint32_t mode = cur & 3;
            if (mode == MODE_SINGLE) {
                const uint32_t x = uint32_t(s.buf >> 1) & vmask;
                consume(s, b + 2);
                block[kScan[c]] = value(x);
                written |= uint64_t(1) << kScan[c];
                ++i;
                continue;
            }
            consume(s, 1);
            if (mode == MODE_THREE_GROUPS) {
                *i = list_entry(c, MODE_GROUP);  // examined again
                tail[0] = list_entry(c + 4, MODE_GROUP);
                tail[1] = list_entry(c + 8, MODE_GROUP);
                tail[2] = list_entry(c + 12, MODE_GROUP);
                tail += 3;
                continue;
            }
            // The group c … c + 3: a 1 bit defers an index to a single at the
            // front of the next pass, a 0 bit reads its value now. A deferred
            // index is written 0, which it still holds.
            auto group_index = [&](uint32_t j) {
                const uint32_t defer = uint32_t(s.buf) & 1u;
                const uint32_t keep = defer - 1;  // all ones when the value is read
                const uint32_t x = uint32_t(s.buf >> 1) & vmask;
                block[kScan[c + j]] = int16_t(uint32_t(uint16_t(value(x))) & keep);
                written |= uint64_t(keep & 1u) << kScan[c + j];
                front[-1] = list_entry(c + j, MODE_SINGLE);
                front -= defer;
                consume(s, 1 + ((b + 1) & keep));
            };
            refill(s);
            group_index(0);
            group_index(1);
            if (wide) refill(s);
            group_index(2);
            group_index(3);
            if (mode == MODE_GROUP)
                ++i;  // dead: not copied
            else
                *i = list_entry(c + 4, MODE_THREE_GROUPS);  // examined again
        }
        other = other == e ? e + kListSide : e;
        head = front;
        tail = w;
    }
    bits = s;
}



// Vector stores, written out: the compiler would turn a loop back into a
// memset, and a 128-byte memset may become a string store, which costs more
// than the rest of a small block.
[[gnu::always_inline]] inline void clear_block(int16_t* block) {
    const __m128i zero = _mm_setzero_si128();
    __m128i* v = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(v, zero);
    _mm_storeu_si128(v + 1, zero);
    _mm_storeu_si128(v + 2, zero);
    _mm_storeu_si128(v + 3, zero);
    _mm_storeu_si128(v + 4, zero);
    _mm_storeu_si128(v + 5, zero);
    _mm_storeu_si128(v + 6, zero);
    _mm_storeu_si128(v + 7, zero);
}

// A transform block, read through a FastBits view of the plane reader.
// Reads the count n, for n > 0 clears block, stores dc and reads the planes,
// and with Quant the 4-bit quantiser index after them. Returns n.
template <bool Quant>
[[gnu::always_inline]] inline uint32_t read_dct_with(BitReader& r, int16_t dc, int16_t* block, DctBlockInfo* info) {
    // Near the end of the data the block is read from a zero-padded copy.
    alignas(16) uint8_t padded[kBlockReach + 16];
    const uint8_t* base = reinterpret_cast<const uint8_t*>(r.pos);
    if (r.pos >= r.end || r.end - r.pos < kBlockReach + 16) [[unlikely]] {
        std::memset(padded, 0, sizeof(padded));
        if (r.pos < r.end) std::memcpy(padded, base, r.end - r.pos);
        base = padded;
    }
    FastBits s = fast_bits_enter(r, base);
    refill(s);
    const uint32_t n = uint32_t(s.buf) & 15u;
    consume(s, 4);
    uint64_t written = 0;
    if (n) {
        clear_block(block);
        block[0] = dc;
        read_passes(s, n, block, written);
    }
    if (Quant) {
        refill(s);
        info->quant = uint32_t(s.buf) & 15u;
        info->written = written;
        consume(s, 4);
    }
    fast_bits_leave(r, s, base);
    return n;
}

// Compiled twice, plain and with BMI2 (variable shifts without the count
// register, fewer moves); start-up code picks one.
template <bool Quant>
uint32_t read_dct_plain(BitReader& r, int16_t dc, int16_t* block, DctBlockInfo* info) {
    return read_dct_with<Quant>(r, dc, block, info);
}

template <bool Quant>
__attribute__((target("bmi,bmi2"))) uint32_t read_dct_bmi2(BitReader& r, int16_t dc, int16_t* block,
                                                            DctBlockInfo* info) {
    return read_dct_with<Quant>(r, dc, block, info);
}

using ReadDct = uint32_t (*)(BitReader&, int16_t, int16_t*, DctBlockInfo*);

struct DctReaders {
    ReadDct with_quant;
    ReadDct coefficients;
};

// The plain path until start-up code has run.
DctReaders g_read_dct = {read_dct_plain<true>, read_dct_plain<false>};

struct PickDctReaders {
    PickDctReaders() {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
            g_read_dct = {read_dct_bmi2<true>, read_dct_bmi2<false>};
    }
} g_pick_dct_readers;

}  // namespace

uint32_t read_dct_block(BitReader& reader, int16_t dc, int16_t* block, DctBlockInfo& info) {
    return g_read_dct.with_quant(reader, dc, block, &info);
}

void read_dct_coefficients(BitReader& reader, int16_t* block) {
    g_read_dct.coefficients(reader, block[0], block, nullptr);
}

void read_dct_coefficients_plain(BitReader& reader, int16_t* block) {
    read_dct_plain<false>(reader, block[0], block, nullptr);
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
