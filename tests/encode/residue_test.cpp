// Planned residues decode to the planned values with the engine's reader, and
// equally with a reader that counts every refinement bit as an operation
// (the other reading of the operation limit): the limit is never reached.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/encode/coeff_writer.h"

namespace {

// Bits of a packed stream, least significant first.
struct Bits {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  uint32_t get(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos) v |= uint32_t((b[pos / 8] >> (pos % 8)) & 1) << i;
    return v;
  }
};

// A residue reader whose every refinement read is an operation.
void read_residue_counting_all(Bits& r, uint32_t m, int8_t* res) {
  std::memset(res, 0, 64);
  uint8_t idx[320], mode[320];
  uint32_t head = 160, tail = 160;
  auto back = [&](uint32_t i, uint32_t md) { idx[tail] = uint8_t(i), mode[tail++] = uint8_t(md); };
  back(4, 0), back(24, 0), back(44, 0), back(0, 2);
  uint8_t nz[64];
  uint32_t nzc = 0, ops = 0;
  bool done = false;
  auto op = [&] {
    if (ops == m)
      done = true;
    else
      ++ops;
  };
  uint32_t s = r.get(3);
  for (int b = int(s); b >= 0 && !done; --b) {
    int mask = 1 << b;
    uint32_t refine = nzc;
    for (uint32_t i = 0; i < refine && !done; ++i) {
      if (r.get(1)) res[nz[i]] = int8_t(res[nz[i]] >= 0 ? res[nz[i]] + mask : res[nz[i]] - mask);
      op();
    }
    auto value = [&](uint32_t c) {
      res[c] = int8_t(r.get(1) ? -mask : mask);
      nz[nzc++] = uint8_t(c);
      op();
    };
    auto group = [&](uint32_t c) {
      for (uint32_t j = 0; j < 4 && !done; ++j) {
        if (r.get(1))
          --head, idx[head] = uint8_t(c + j), mode[head] = 3;
        else
          value(c + j);
      }
    };
    for (uint32_t p = head; p < tail && !done; ++p) {
      while (!done && !(idx[p] == 0 && mode[p] == 0)) {
        if (!r.get(1)) break;
        uint32_t c = idx[p];
        if (mode[p] == 0) {
          idx[p] = uint8_t(c + 4), mode[p] = 1;
          group(c);
        } else if (mode[p] == 1) {
          mode[p] = 2;
          back(c + 4, 2), back(c + 8, 2), back(c + 12, 2);
        } else if (mode[p] == 2) {
          idx[p] = 0, mode[p] = 0;
          group(c);
          break;
        } else {
          value(c);
          idx[p] = 0, mode[p] = 0;
          break;
        }
      }
    }
  }
}

TEST(Residue, BothReadingsOfTheLimitAgree) {
  uint32_t seed = 11, planned = 0;
  for (int trial = 0; trial < 300; ++trial) {
    int16_t want[64] = {};
    uint32_t count = 1 + trial % 24, range = 2 + trial % 60;
    for (uint32_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      want[(seed >> 8) % 64] = int16_t(int((seed >> 16) % (2 * range + 1)) - int(range));
    }
    for (uint32_t shift : {0u, 1u, 2u}) {
      vexo::ResiduePlan plan;
      vexo::BitWriter q;
      put_bits(q, 0, 0);
      if (!vexo::plan_residue(want, shift, plan, &q)) continue;
      ++planned;
      EXPECT_EQ(q.total_bits, plan.bits);
      std::vector<uint8_t> bytes;
      vexo::bit_writer_flush_to(q, bytes);
      bytes.resize(bytes.size() + 8, 0);
      vexo::BitReader r;
      vexo::bit_reader_init(r, bytes.data(), bytes.data() + bytes.size() - 8);
      int8_t engine[64], other[64];
      vexo::read_residue(r, plan.m, engine);
      Bits b{bytes};
      read_residue_counting_all(b, plan.m, other);
      EXPECT_EQ(0, std::memcmp(engine, plan.decoded, 64)) << "trial " << trial;
      EXPECT_EQ(0, std::memcmp(other, plan.decoded, 64)) << "trial " << trial;
      EXPECT_EQ(b.pos, plan.bits) << "trial " << trial;
      // The plan keeps every wanted value to within half its step.
      for (int i = 0; i < 64; ++i)
        EXPECT_LE(std::abs(plan.decoded[i] - want[i]), (1 << shift) / 2) << i;
    }
  }
  EXPECT_GT(planned, 300u);
}

}  // namespace

namespace {

// The counter that trimming keeps gives the bits the coefficient writer
// writes, through a walk of single changes (values dropping towards zero,
// growing past bit planes, and whole groups emptied).
TEST(CoefficientCounter, CountsWhatTheWriterWrites) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int block = 0; block < 200; ++block) {
    int16_t c[64] = {};
    const uint32_t used = 1 + next() % 40, range = 1 + next() % 300;
    for (uint32_t i = 0; i < used; ++i)
      c[next() % 64] = int16_t(int(next() % (2 * range + 1)) - int(range));
    vexo::CoefficientCounter counter;
    vexo::counter_init(counter, c);
    for (int step = 0; step < 40; ++step) {
      vexo::BitWriter w;
      vexo::write_dct_coefficients(w, c);
      ASSERT_EQ(vexo::counter_bits(counter), w.total_bits) << "block " << block << " step " << step;
      ASSERT_EQ(vexo::counter_bits(counter), vexo::dct_coefficient_bits(c));
      const uint32_t i = 1 + next() % 63;
      const int16_t v =
          step % 3 ? int16_t(c[vexo::COEFF_SCAN[i]] / 2) : int16_t(int(next() % 2049) - 1024);
      c[vexo::COEFF_SCAN[i]] = v;
      vexo::counter_set(counter, i, v);
    }
  }
}

}  // namespace
