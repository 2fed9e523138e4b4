// Test-side bit writer: 32-bit little-endian words, least significant bit
// first, the layout the plane reader expects.
#pragma once

#include <cstdint>
#include <vector>

namespace vexo::test {

struct BitSink {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  uint32_t acc_bits = 0;
  uint64_t total = 0;

  void put(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) put_bit((v >> i) & 1u);
  }
  void put_bit(uint32_t b) {
    acc |= uint64_t(b & 1u) << acc_bits;
    ++total;
    if (++acc_bits == 32) flush_word();
  }
  void append(const BitSink& other) {
    BitSink copy = other;
    const uint64_t n = other.total;
    for (uint64_t i = 0; i < n; ++i) put_bit(copy.bit_at(i));
  }
  uint32_t bit_at(uint64_t i) const {
    const uint64_t full = bytes.size() * 8;
    if (i < full) return (bytes[i / 8] >> (i % 8)) & 1u;
    return uint32_t(acc >> (i - full)) & 1u;
  }
  // Pads to a whole word and returns the bytes.
  std::vector<uint8_t> finish() {
    if (acc_bits) flush_word();
    return bytes;
  }

 private:
  void flush_word() {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(acc >> (8 * i)));
    acc = 0;
    acc_bits = 0;
  }
};

}  // namespace vexo::test
