#include "sdk/encode/coeff_writer.h"

#include <smmintrin.h>
#include <tmmintrin.h>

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

}  // namespace

// Groups of four scan indices (c multiple of 4) and the spans the coding
// list's entries cover: five groups, four, or one. Planes past the 16 groups
// read as -1 (nothing to code).
void CoefficientPlanes::build() {
  const __m128i none = _mm_set1_epi8(-1);
  // Byte 0 of every 4 then holds the largest of the 4.
  const __m128i next1 = _mm_setr_epi8(1, 2, 3, 3, 5, 6, 7, 7, 9, 10, 11, 11, 13, 14, 15, 15);
  const __m128i next2 = _mm_setr_epi8(2, 3, 3, 3, 6, 7, 7, 7, 10, 11, 11, 11, 14, 15, 15, 15);
  const __m128i firsts = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  alignas(16) int8_t g[32];
  for (int k = 0; k < 4; ++k) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(single + 16 * k));
    x = _mm_max_epi8(x, _mm_shuffle_epi8(x, next1));
    x = _mm_max_epi8(x, _mm_shuffle_epi8(x, next2));
    const int32_t four = _mm_cvtsi128_si32(_mm_shuffle_epi8(x, firsts));
    std::memcpy(g + 4 * k, &four, 4);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(g + 16), none);
  alignas(16) int8_t two[32];
  const __m128i g0 = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
  _mm_store_si128(reinterpret_cast<__m128i*>(two),
                  _mm_max_epi8(g0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 1))));
  _mm_store_si128(reinterpret_cast<__m128i*>(two + 16), none);
  const __m128i m4 = _mm_max_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(two)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(two + 2)));
  const __m128i m5 = _mm_max_epi8(m4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 4)));
  std::memcpy(group, g, 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(span[0]), m5);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(span[1]), m4);
  std::memcpy(span[2], g, 16);
  group[16] = span[0][16] = span[1][16] = span[2][16] = -1;
}

namespace {

using Planes = CoefficientPlanes;

inline int set_max(const Planes& pl, uint32_t c, uint32_t mode) {
  return mode == 3 ? pl.single[c] : pl.span[mode][c / 4 < 16 ? c / 4 : 16];
}

// One pass over the coding list for bit plane b, as the readers walk it:
// each entry's bit, groups, deferred singles and the three groups after a
// group. put_value(i) codes the value of scan index i; once stopped() is
// true nothing more is written.
template <class Sink, class PutValue, class Stopped>
void code_pass(Sink& s, CodingList& l, const Planes& pl, int b, PutValue&& put_value,
               Stopped&& stopped) {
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
      bool fire = set_max(pl, c, mode) >= b;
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

// sc: the values in scan order (sc[0], the DC, is 0); pl: their planes.
template <class Sink>
void code_scanned(Sink& s, const int16_t* sc, const Planes& pl) {
  int top = -1;
  for (int g = 0; g < 16; ++g) top = pl.group[g] > top ? pl.group[g] : top;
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
    code_pass(
        s, l, pl, b, [&](uint32_t i) { put_value(i, b); }, [] { return false; });
}

template <class Sink>
void code_dct(Sink& s, const int16_t* coeffs) {
  CoefficientCounter c;
  counter_init(c, coeffs);
  code_scanned(s, c.scan, c.planes);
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
    if (counter == op_limit)
      stopped = true;
    else
      ++counter;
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

void counter_init(CoefficientCounter& c, const int16_t* coeffs) {
  c.scan[0] = 0;
  for (int i = 1; i < 64; ++i) c.scan[i] = coeffs[COEFF_SCAN[i]];
  // The top plane is the exponent of the magnitude as a float (exact below
  // 2^24); 0 gives -127, raised to -1.
  const __m128i bias = _mm_set1_epi32(127), none = _mm_set1_epi32(-1);
  for (int i = 0; i < 64; i += 16) {
    __m128i planes[4];
    for (int h = 0; h < 2; ++h) {
      const __m128i a =
          _mm_abs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.scan + i + 8 * h)));
      const __m128i lanes[2] = {_mm_cvtepu16_epi32(a), _mm_cvtepu16_epi32(_mm_srli_si128(a, 8))};
      for (int q = 0; q < 2; ++q) {
        const __m128i e = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(lanes[q])), 23);
        planes[2 * h + q] = _mm_max_epi32(_mm_sub_epi32(e, bias), none);
      }
    }
    const __m128i p16 = _mm_packs_epi16(_mm_packs_epi32(planes[0], planes[1]),
                                        _mm_packs_epi32(planes[2], planes[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.planes.single + i), p16);
  }
  c.planes.build();
}

void counter_set(CoefficientCounter& c, uint32_t scan_index, int16_t value) {
  c.scan[scan_index] = value;
  c.planes.single[scan_index] = static_cast<int8_t>(top_plane(value));
  c.planes.build();
}

uint32_t counter_bits(const CoefficientCounter& c) {
  CountSink s;
  code_scanned(s, c.scan, c.planes);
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
