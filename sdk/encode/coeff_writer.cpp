#include "sdk/encode/coeff_writer.h"

#include <cstdlib>
#include <cstring>

#include "sdk/decode/video/quant_tables.h"

namespace vexo {
namespace {

// The coding list: entries index * 4 + mode, room for additions at both ends.
struct CodingList {
    uint8_t idx[320];
    uint8_t mode[320];
    uint32_t head = 160, tail = 160;
    void push_back(uint32_t i, uint32_t m) {
        idx[tail] = static_cast<uint8_t>(i);
        mode[tail] = static_cast<uint8_t>(m);
        ++tail;
    }
    void push_front(uint32_t i, uint32_t m) {
        --head;
        idx[head] = static_cast<uint8_t>(i);
        mode[head] = static_cast<uint8_t>(m);
    }
};

inline bool dead(const CodingList& l, uint32_t p) { return l.idx[p] == 0 && l.mode[p] == 0; }

struct CountSink {
    uint32_t bits = 0;
    uint32_t bits_at_op = 0;  // bits up to the end of the last operation
    void put(uint32_t, uint32_t n) { bits += n; }
    void op_done() { bits_at_op = bits; }
};
struct QueueSink {
    BitWriter* q;
    void put(uint32_t v, uint32_t n) { put_bits(*q, v, n); }
    void op_done() {}
};

// Highest bit plane (floor(log2 |v|)) per scan index, -1 for 0.
inline int top_plane(int32_t v) {
    uint32_t a = static_cast<uint32_t>(std::abs(v));
    return a ? 31 - __builtin_clz(a) : -1;
}

// Highest plane of each group of four scan indices, and of the entries the
// coding list can hold: groups (c multiple of 4) and singles.
struct Planes {
    int8_t single[64];
    int8_t group[17];
    int8_t span[3][17];  // [0]: groups g..g+4, [1]: g..g+3, [2]: g alone (within the 16)
    void build() {
        for (int g = 0; g < 16; ++g) {
            int8_t m = -1;
            for (int i = 0; i < 4; ++i) m = single[g * 4 + i] > m ? single[g * 4 + i] : m;
            group[g] = m;
        }
        group[16] = -1;
        for (int g = 16; g >= 0; --g) {
            int8_t m4 = -1;
            for (int i = g; i < g + 4 && i < 16; ++i) m4 = group[i] > m4 ? group[i] : m4;
            span[1][g] = m4;
            span[0][g] = g + 4 < 16 && group[g + 4] > m4 ? group[g + 4] : m4;
            span[2][g] = group[g];
        }
    }
    int set_max(uint32_t c, uint32_t mode) const {
        return mode == 3 ? single[c] : span[mode][c / 4 < 16 ? c / 4 : 16];
    }
};

// One pass over the coding list for bit plane b, as the readers walk it:
// each entry's bit, groups, deferred singles and the three groups after a
// group. put_value(i) codes the value of scan index i; once stopped() is
// true nothing more is written.
template <class Sink, class PutValue, class Stopped>
void code_pass(Sink& s, CodingList& l, const Planes& pl, int b, PutValue&& put_value, Stopped&& stopped) {
    auto put_group = [&](uint32_t c) {
        for (uint32_t j = 0; j < 4 && !stopped(); ++j) {
            if (pl.single[c + j] < b) {
                s.put(1, 1);
                l.push_front(c + j, 3);
            } else {
                s.put(0, 1);
                put_value(c + j);
            }
        }
    };
    for (uint32_t p = l.head; p < l.tail && !stopped(); ++p) {
        while (!dead(l, p) && !stopped()) {
            uint32_t c = l.idx[p], mode = l.mode[p];
            bool fire = pl.set_max(c, mode) >= b;
            s.put(fire ? 1 : 0, 1);
            if (!fire) break;
            if (mode == 0) {
                l.idx[p] = static_cast<uint8_t>(c + 4);
                l.mode[p] = 1;
                put_group(c);
            } else if (mode == 1) {
                l.mode[p] = 2;
                l.push_back(c + 4, 2);
                l.push_back(c + 8, 2);
                l.push_back(c + 12, 2);
            } else if (mode == 2) {
                l.idx[p] = 0;
                l.mode[p] = 0;
                put_group(c);
                break;
            } else {
                put_value(c);
                l.idx[p] = 0;
                l.mode[p] = 0;
                break;
            }
        }
    }
}

template <class Sink>
void code_dct(Sink& s, const int16_t* coeffs) {
    int16_t sc[64];
    Planes pl;
    int8_t* plane = pl.single;
    int top = -1;
    for (int i = 0; i < 64; ++i) {
        sc[i] = i ? coeffs[COEFF_SCAN[i]] : 0;
        plane[i] = static_cast<int8_t>(top_plane(sc[i]));
        top = plane[i] > top ? plane[i] : top;
    }
    pl.build();
    uint32_t n = static_cast<uint32_t>(top + 1);
    s.put(n, 4);
    if (!n) return;
    CodingList l;
    l.push_back(4, 0);
    l.push_back(24, 0);
    l.push_back(44, 0);
    l.push_back(1, 3);
    l.push_back(2, 3);
    l.push_back(3, 3);
    auto put_value = [&](uint32_t i, int b) {
        int32_t v = sc[i];
        uint32_t a = static_cast<uint32_t>(std::abs(v));
        if (b == 0) {
            s.put(v < 0 ? 1 : 0, 1);
        } else {
            s.put(a - (1u << b), static_cast<uint32_t>(b));
            s.put(v < 0 ? 1 : 0, 1);
        }
    };
    for (int b = static_cast<int>(n) - 1; b >= 0; --b)
        code_pass(s, l, pl, b, [&](uint32_t i) { put_value(i, b); }, [] { return false; });
}

// The residue coder, run as the decoder runs it. Stops after op_limit + 1
// operations. Returns the number of operations done and the index (1-based)
// of the last one that changed a value.
template <class Sink>
void code_residue(Sink& s, const int16_t* want, uint32_t top, uint32_t op_limit, int8_t* out,
                  uint32_t& ops, uint32_t& last_useful, uint32_t* reads = nullptr) {
    std::memset(out, 0, 64);
    ops = 0;
    last_useful = 0;
    uint32_t counter = 0;
    bool stopped = false;
    uint8_t nz[64];
    uint32_t nz_count = 0;
    Planes pl;
    int8_t* plane = pl.single;
    for (int i = 0; i < 64; ++i) plane[i] = static_cast<int8_t>(top_plane(want[i]));
    pl.build();
    auto after_op = [&](bool useful) {
        s.op_done();
        ++ops;
        if (useful) last_useful = ops;
        if (counter == op_limit) stopped = true;
        else ++counter;
    };
    CodingList l;
    l.push_back(4, 0);
    l.push_back(24, 0);
    l.push_back(44, 0);
    l.push_back(0, 2);
    s.put(top, 3);
    for (int b = static_cast<int>(top); b >= 0 && !stopped; --b) {
        int32_t mask = 1 << b;
        uint32_t refine_count = nz_count;
        for (uint32_t r = 0; r < refine_count && !stopped; ++r) {
            uint32_t i = nz[r];
            bool bit = (std::abs(want[i]) & mask) != 0;
            s.put(bit ? 1 : 0, 1);
            if (reads) ++*reads;
            if (bit) {
                int8_t v = out[i];
                out[i] = static_cast<int8_t>(v >= 0 ? v + mask : v - mask);
            }
            if (bit || kResidueZeroRefinementCounts) after_op(bit);
        }
        auto put_value = [&](uint32_t i) {
            if (reads) ++*reads;
            bool neg = want[i] < 0;
            s.put(neg ? 1 : 0, 1);
            out[i] = static_cast<int8_t>(neg ? -mask : mask);
            nz[nz_count++] = static_cast<uint8_t>(i);
            after_op(true);
        };
        code_pass(s, l, pl, b, put_value, [&] { return stopped; });
    }
}

}  // namespace

void write_dct_coefficients(BitWriter& q, const int16_t* coeffs) {
    QueueSink s{&q};
    code_dct(s, coeffs);
}

uint32_t dct_coefficient_bits(const int16_t* coeffs) {
    CountSink s;
    code_dct(s, coeffs);
    return s.bits;
}

bool plan_residue(const int16_t* wanted_scan, uint32_t floor_shift, ResiduePlan& plan,
                  BitWriter* q) {
    int16_t want[64];
    int32_t amax = 0;
    int32_t step = 1 << floor_shift;
    for (int i = 0; i < 64; ++i) {
        int32_t a = std::abs(wanted_scan[i]);
        a = ((a + step / 2) >> floor_shift) << floor_shift;
        if (a > 127) a = (127 >> floor_shift) << floor_shift;
        want[i] = static_cast<int16_t>(wanted_scan[i] < 0 ? -a : a);
        amax = a > amax ? a : amax;
    }
    if (!amax) return false;
    uint32_t top = static_cast<uint32_t>(top_plane(amax));
    plan.top_shift = top;
    // Every bit plane down to 1 is coded and the operation limit is never
    // reached, so the residue reads the same whether or not a refinement bit
    // of 0 counts as an operation.
    CountSink counted;
    uint32_t ops = 0, useful = 0, reads = 0;
    code_residue(counted, want, top, 0xFFFFFFFFu, plan.decoded, ops, useful, &reads);
    if (reads > 127) return false;
    plan.m = 127;
    plan.bits = counted.bits;
    if (q) {
        QueueSink qs{q};
        code_residue(qs, want, top, plan.m, plan.decoded, ops, useful);
    }
    return true;
}

}  // namespace vexo
