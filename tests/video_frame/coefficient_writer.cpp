/*
 * Codes blocks by bit planes, from the highest down, keeping a list of index groups that splits as
 * values turn up. walk goes over the list once per plane and writes one bit for each live entry it
 * examines; its callbacks decide what counts as significant and write the values.
 * write_coefficients writes a whole magnitude when it is first met, while write_residue sends
 * signs first and refines the magnitudes in later planes. The order of list changes decides the
 * order of bits, so it must match the readers.
 */
#include "tests/video_frame/coefficient_writer.h"

#include <cstdlib>
#include <deque>
#include <vector>

#include "sdk/decode/video/quant_tables.h"

namespace vexo::test {

namespace {

struct Entry {
  int index;
  int mode;  // 0 to 3, -1 dead
};

// The indices an entry still stands for.
int span(const Entry& e) {
  switch (e.mode) {
    case 0:
      return 20;
    case 1:
      return 16;
    case 2:
      return 4;
    case 3:
      return 1;
    default:
      return 0;
  }
}

// Drives one list walk. significant(index) says whether an index is coded in
// this pass; value(index) writes it and returns false to stop everything.
template <class Sig, class Value>
bool walk(std::deque<Entry>& list, size_t& first, BitSink& out, Sig significant, Value value) {
  // Positions shift when entries are added at the front; track the offset.
  for (size_t i = first; i < list.size(); ++i) {
    // The same slot is examined again after a split, until it answers 0 or is dead.
    for (;;) {
      Entry& e = list[i];
      if (e.mode < 0) break;
      bool any = false;
      for (int k = 0; k < span(e); ++k) any = any || significant(e.index + k);
      out.put_bit(any);
      if (!any) break;
      // Copied first, because the slot e refers to is overwritten below.
      const int c = e.index, mode = e.mode;
      if (mode == 1) {
        list[i] = {c, 2};
        // The other three quarters go to the back and are still visited in this pass.
        list.push_back({c + 4, 2});
        list.push_back({c + 8, 2});
        list.push_back({c + 12, 2});
        continue;
      }
      if (mode == 3) {
        list[i].mode = -1;
        if (!value(c)) return false;
        break;
      }
      // A mode 0 entry handles its first four indices now and keeps the other 16: {4, 0} becomes
      // {8, 1}.
      list[i] = mode == 0 ? Entry{c + 4, 1} : Entry{0, -1};
      for (int j = 0; j < 4; ++j) {
        if (significant(c + j)) {
          out.put_bit(0);
          if (!value(c + j)) return false;
        } else {
          out.put_bit(1);
          // The front lies behind the walk, so this index waits for the next pass.
          list.push_front({c + j, 3});
          ++i;  // the current entry moved one place back
        }
      }
      if (mode == 2) break;
    }
  }
  return true;
}

int magnitude_bits(int v) {
  int n = 0;
  while (v >> n) ++n;
  return n;  // v < 2^n
}

}  // namespace

void write_coefficients(BitSink& out, const int16_t* block) {
  int coef[64];
  int largest = 0;
  for (int k = 0; k < 64; ++k) {
    // The DC is not coded; zero keeps it from raising the plane count.
    coef[k] = k == 0 ? 0 : block[COEFF_SCAN[k]];
    largest = std::max(largest, std::abs(coef[k]));
  }
  const int n = magnitude_bits(largest);
  out.put(uint32_t(n), 4);
  std::deque<Entry> list = {{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}};
  std::vector<bool> done(64, false);
  for (int b = n - 1; b >= 0; --b) {
    size_t start = 0;
    walk(
        list, start, out, [&](int idx) { return !done[idx] && std::abs(coef[idx]) >= (1 << b); },
        [&](int idx) {
          const int m = std::abs(coef[idx]);
          // Larger values were coded in earlier passes, so the top bit is implied: −3 at b = 1
          // writes 3 − 2 = 1, then sign 1.
          if (b > 0) out.put(uint32_t(m - (1 << b)), uint32_t(b));
          out.put_bit(coef[idx] < 0);
          done[idx] = true;
          return true;
        });
  }
}

namespace {

// Emits the residue's bits, stopping right after operation number limit.
int emit_residue(BitSink& body, const int8_t* residue, int s, int limit) {
  body.put(uint32_t(s), 3);
  std::deque<Entry> list = {{4, 0}, {24, 0}, {44, 0}, {0, 2}};
  std::vector<int> nonzero;
  std::vector<bool> done(64, false);
  int ops = 0;
  for (int j = s; j >= 0; --j) {
    // Taken before the walk, so values found in this plane are refined only from the next one.
    const size_t refine = nonzero.size();
    for (size_t i = 0; i < refine; ++i) {
      const int bit = (std::abs(int(residue[nonzero[i]])) >> j) & 1;
      body.put_bit(uint32_t(bit));
      // Only 1 bits count as operations; a limit of −1 is never reached.
      if (bit && ++ops == limit) return ops;
    }
    size_t start = 0;
    const bool more = walk(
        list, start, body,
        [&](int idx) { return !done[idx] && std::abs(int(residue[idx])) >= (1 << j); },
        [&](int idx) {
          body.put_bit(residue[idx] < 0);
          done[idx] = true;
          nonzero.push_back(idx);
          return ++ops != limit;
        });
    if (!more) return ops;
  }
  return ops;
}

}  // namespace

bool write_residue(BitSink& out, const int8_t* residue) {
  int largest = 0;
  for (int k = 0; k < 64; ++k) largest = std::max(largest, std::abs(int(residue[k])));
  const int s = largest ? magnitude_bits(largest) - 1 : 0;
  BitSink counting;
  // A trial run without a limit counts the operations.
  const int ops = emit_residue(counting, residue, s, -1);
  if (ops > 128) return false;
  if (ops == 0) {
    out.put(127, 7);
    out.append(counting);
    return true;
  }
  out.put(uint32_t(ops - 1), 7);
  BitSink body;
  // Written again to end at the last operation, where the reader stops; zero bits after it would
  // be taken for the data that follows.
  emit_residue(body, residue, s, ops);
  out.append(body);
  return true;
}

}  // namespace vexo::test
