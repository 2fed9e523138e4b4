/*
 * Appends one bit queue to another at any bit offset and serialises a queue to bytes, completed
 * words first and pending bits last.
 */
#include "sdk/encode/bit_queue.h"

namespace vexo {

// src must not be q, because bq_put can grow q.words during the loop.
void bq_append(BitQueue& q, const BitQueue& src) {
    for (uint32_t w : src.words) bq_put(q, w, 32);
    if (src.acc_bits) bq_put(q, static_cast<uint32_t>(src.acc), src.acc_bits);
}

void bq_flush_to(const BitQueue& q, std::vector<uint8_t>& out) {
    auto put_word = [&out](uint32_t w) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    for (uint32_t w : q.words) put_word(w);
    if (q.acc_bits) put_word(static_cast<uint32_t>(q.acc));
}

}  // namespace vexo
