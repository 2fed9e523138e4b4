// A growable little-endian bit sink: bits are packed into 32-bit words, least
// significant bit first, exactly as the decoders read them. Also used to hold
// block-local bits of a row until the row's bundle refills have been written.
#pragma once

#include <cstdint>
#include <vector>

namespace vexo {

struct BitQueue {
    std::vector<uint32_t> words;  // completed words
    uint64_t acc = 0;             // pending bits, next bit at bit acc_bits
    uint32_t acc_bits = 0;
    uint64_t total_bits = 0;
};

inline void bq_clear(BitQueue& q) {
    q.words.clear();
    q.acc = 0;
    q.acc_bits = 0;
    q.total_bits = 0;
}

// Appends the low n bits of v (0 <= n <= 32).
inline void bq_put(BitQueue& q, uint32_t v, uint32_t n) {
    if (n == 0) return;
    uint64_t masked = n == 32 ? v : (v & ((1u << n) - 1u));
    q.acc |= masked << q.acc_bits;
    q.acc_bits += n;
    q.total_bits += n;
    if (q.acc_bits >= 32) {
        q.words.push_back(static_cast<uint32_t>(q.acc));
        q.acc >>= 32;
        q.acc_bits -= 32;
    }
}

// Appends every bit of src to q.
void bq_append(BitQueue& q, const BitQueue& src);

// The packed bytes, the last word padded with zero bits.
void bq_flush_to(const BitQueue& q, std::vector<uint8_t>& out);

// Bytes the packed stream occupies (whole 32-bit words).
inline uint32_t bq_bytes(const BitQueue& q) {
    return static_cast<uint32_t>(((q.total_bits + 31) / 32) * 4);
}

}  // namespace vexo
