#include "sdk/decode/video/coefficients.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cpu.h"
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

// The scan takes the block in 2×2 squares: a group c … c + 3 (c a multiple
// of 4) lies at these offsets from the natural position of c.
constexpr uint32_t kGroupOffsets[4] = {0, 1, 8, 9};
constexpr bool groups_are_squares() {
  for (uint32_t c = 0; c < 64; c += 4)
    for (uint32_t j = 0; j < 4; ++j)
      if (kScan[c + j] != kScan[c] + kGroupOffsets[j]) return false;
  return true;
}
static_assert(groups_are_squares());

// The values of the passes b < kTableBits by their b + 1 bits x, marked with
// bit b + 1: kValues[(2 << b) | x].
constexpr uint32_t kTableBits = 8;
constexpr std::array<int16_t, (2u << kTableBits)> kValues = [] {
  std::array<int16_t, (2u << kTableBits)> t{};
  for (uint32_t b = 0; b < kTableBits; ++b) {
    for (uint32_t x = 0; x < (2u << b); ++x) {
      const int32_t magnitude = int32_t((1u << b) | (x & ((1u << b) - 1)));
      t[(2u << b) | x] = int16_t((x >> b) ? -magnitude : magnitude);
    }
  }
  return t;
}();

// A value of pass b from its b + 1 bits x: magnitude 2^b + (x's low b bits),
// i.e. x with bit b set; negative when bit b of x is set.
inline int16_t computed_value(uint32_t b, uint32_t x) {
  const uint32_t neg = 0u - (x >> b);
  return int16_t(((x | (1u << b)) ^ neg) - neg);
}

// What one pass needs of b: the b + 1 bits of a value, and (small passes,
// b < kTableBits) the table row of its values. The other passes, rare,
// compute theirs.
template <bool Small>
struct Pass {
  uint32_t b1;  // b + 1
  uint32_t vm;  // the b + 1 bits of a value
  const int16_t* values;

  explicit Pass(uint32_t b)
      : b1(b + 1), vm((2u << b) - 1), values(kValues.data() + (Small ? 2u << b : 0)) {}

  // The value whose bits follow the flag bit, bit 0 of buf.
  [[gnu::always_inline]] int16_t value(uint64_t buf) const {
    const uint32_t x = uint32_t(buf >> 1) & vm;
    if constexpr (Small)
      return values[x];
    else
      return computed_value(b1 - 1, x);
  }
};

// One pass over the list head … tail. The entries that live on go to the
// other list from its kListFront on, the singles deferred in this pass in
// front of them; head and tail then describe the other list.
template <bool Small>
[[gnu::always_inline]] inline void walk_pass(FastBits& s, const Pass<Small> pass, uint8_t*& head,
                                             uint8_t*& tail, uint8_t* other, int16_t* block) {
  uint8_t* i = head;
  uint8_t* w = other + kListFront;      // next survivor in the other list
  uint8_t* front = other + kListFront;  // deferred singles go below it
  uint8_t* end = tail;
  for (;;) {
    refill(s);
    const uint32_t reach = std::min(uint32_t(end - i), kMaxRun);
    const uint32_t z = uint32_t(__builtin_ctzll(s.buf | (uint64_t(1) << reach)));
    copy_entries(w, i, z);
    w += z;
    i += z;
    consume(s, z);
    if (z == reach) {  // end of the list, or the longest run
      if (i == end) break;
      continue;
    }
    // A 1 bit for entry i.
    const uint32_t cur = *i;
    const uint32_t c = cur >> 2;
    const uint32_t mode = cur & 3;
    if (mode == MODE_SINGLE) {
      block[kScan[c]] = pass.value(s.buf);
      consume(s, pass.b1 + 1);
      ++i;
      continue;
    }
    consume(s, 1);
    if (mode == MODE_THREE_GROUPS) {
      *i = list_entry(c, MODE_GROUP);  // examined again
      end[0] = list_entry(c + 4, MODE_GROUP);
      end[1] = list_entry(c + 8, MODE_GROUP);
      end[2] = list_entry(c + 12, MODE_GROUP);
      end += 3;
      continue;
    }
    // The group c … c + 3: a 1 bit defers an index to a single at the
    // front of the next pass, a 0 bit reads its value now. A deferred
    // index is written 0, which it still holds.
    const uint32_t single = cur | MODE_SINGLE;  // the entry of index c as a single
    int16_t* const square = block + kScan[c];
    auto group_index = [&](uint32_t j) {
      const uint32_t defer = uint32_t(s.buf) & 1u;
      const uint32_t keep = defer - 1;  // all ones when the value is read
      square[kGroupOffsets[j]] = int16_t(uint32_t(uint16_t(pass.value(s.buf))) & keep);
      front[-1] = uint8_t(single + 4 * j);
      front -= defer;
      consume(s, 1 + (pass.b1 & keep));
    };
    refill(s);
    group_index(0);
    group_index(1);
    if (!Small && pass.b1 > 13) refill(s);  // four values may need more than 56 bits
    group_index(2);
    group_index(3);
    if (mode == MODE_GROUP)
      ++i;  // dead: not copied
    else
      *i = list_entry(c + 4, MODE_THREE_GROUPS);  // examined again
  }
  head = front;
  tail = w;
}

// The singles 1 to 3 of a first pass that opens no group, without branches;
// w is where the first of them stands in the list. Those that read 0 stay.
// Returns the new end of the list.
template <bool Small>
[[gnu::always_inline]] inline uint8_t* read_first_singles(FastBits& s, const Pass<Small> pass,
                                                          int16_t* block, uint8_t* w) {
#pragma GCC unroll 3
  for (uint32_t c = 1; c <= 3; ++c) {
    const uint32_t hit = uint32_t(s.buf) & 1u;
    const uint32_t keep = 0u - hit;  // all ones when the value is read
    block[kScan[c]] = int16_t(uint32_t(uint16_t(pass.value(s.buf))) & keep);
    *w = list_entry(c, MODE_SINGLE);
    w += 1 - hit;
    consume(s, 1 + (pass.b1 & keep));
  }
  return w;
}

// The passes of one block; block[1..63] receives the values.
// The reader is a local copy: the byte stores into the lists could otherwise
// alias it.
[[gnu::always_inline]] inline void read_passes(FastBits& bits, uint32_t n, int16_t* block) {
  FastBits s = bits;
  alignas(16) uint8_t e[2 * kListSide];
  // One 16-byte store, which the first 16-byte copy out of the list can
  // take straight from the store buffer.
  alignas(16) static constexpr uint8_t start[16] = {kCoefficientStart[0], kCoefficientStart[1],
                                                    kCoefficientStart[2], kCoefficientStart[3],
                                                    kCoefficientStart[4], kCoefficientStart[5]};
  _mm_store_si128(reinterpret_cast<__m128i*>(e + kListFront),
                  _mm_load_si128(reinterpret_cast<const __m128i*>(start)));
  uint8_t* other = e + kListSide;  // the list being written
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
    consume(s, 3);
    tail = b < kTableBits ? read_first_singles(s, Pass<true>(b), block, head + 3)
                          : read_first_singles(s, Pass<false>(b), block, head + 3);
  }
  auto swap = [&] { other = other == e ? e + kListSide : e; };
  while (b > kTableBits) {
    walk_pass(s, Pass<false>(--b), head, tail, other, block);
    swap();
  }
  while (b-- > 0) {
    walk_pass(s, Pass<true>(b), head, tail, other, block);
    swap();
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
// and with quant the 4-bit quantiser index after them. Returns n.
[[gnu::always_inline]] inline uint32_t read_dct_with(BitReader& r, int16_t dc, int16_t* block,
                                                     uint32_t* quant) {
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
  if (n) {
    clear_block(block);
    block[0] = dc;
    read_passes(s, n, block);
  }
  if (quant) {
    refill(s);
    *quant = uint32_t(s.buf) & 15u;
    consume(s, 4);
  }
  fast_bits_leave(r, s, base);
  return n;
}

// Compiled twice, plain and with BMI2 (variable shifts without the count
// register, fewer moves); the feature mask picks one.
uint32_t read_dct_plain(BitReader& r, int16_t dc, int16_t* block, uint32_t* quant) {
  return read_dct_with(r, dc, block, quant);
}

__attribute__((target("bmi,bmi2"))) uint32_t read_dct_bmi2(BitReader& r, int16_t dc, int16_t* block,
                                                           uint32_t* quant) {
  return read_dct_with(r, dc, block, quant);
}

constexpr CoefficientPaths kCoefficientsBmi2 = {read_dct_bmi2};
constexpr CoefficientPaths kCoefficientsPlain = {read_dct_plain};

constexpr CpuVariant<CoefficientPaths> kCoefficientVariants[] = {
    {"bmi2", CPU_BMI2, &kCoefficientsBmi2},
    {"plain", 0, &kCoefficientsPlain},
};

constinit CpuDispatch<CoefficientPaths> g_coefficients{"coefficient reader", kCoefficientVariants};
const CpuDispatchRegistration g_coefficients_registration{g_coefficients};

}  // namespace

const CpuDispatch<CoefficientPaths>& coefficient_paths() { return g_coefficients; }

uint32_t read_dct_block(BitReader& reader, int16_t dc, int16_t* block, uint32_t& quant) {
  return g_coefficients().read_dct(reader, dc, block, &quant);
}

void read_dct_coefficients(BitReader& reader, int16_t* block) {
  g_coefficients().read_dct(reader, block[0], block, nullptr);
}

void read_dct_coefficients_plain(BitReader& reader, int16_t* block) {
  read_dct_plain(reader, block[0], block, nullptr);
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
