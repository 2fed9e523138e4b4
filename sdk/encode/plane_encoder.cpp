#include "sdk/encode/plane_encoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"
#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/bundles.h"
#include "sdk/decode/video/scan_patterns.h"
#include "sdk/encode/coeff_writer.h"
#include "sdk/encode/forward_dct.h"

namespace vexo {
namespace {

// Rough rates (bits) of values whose exact cost depends on the trees.
// Rounding offset taken off inter residual coefficients: a wider dead zone
// drops the noise-like residue that half-pixel motion leaves.
constexpr float kDz = 0.38f;
// Keyframe coefficients round nearly to nearest: the trimming that follows
// drops what does not pay. Intra blocks of inter frames are not trimmed.
constexpr float kIntraDz = 0.12f, kIntraInterDz = 0.22f;
constexpr float kTypeBits = 2.5f, kColourBits = 7.0f, kDcBits = 5.0f, kPatternBits = 7.0f,
                kRunBits = 3.5f;

constexpr uint32_t kMaxNeighbours = 4;  // left, above, same block last frame, most frequent

struct Candidate {
  uint8_t type = 0;  // block type, or sub-type inside a doubled area
  float cost = 1e30f;
  uint8_t recon[64];
  MotionVector mv;
  uint8_t q = 0;
  int16_t coeffs[64];
  ResiduePlan residue;
  int16_t residue_want[64];
  uint8_t c0 = 0, c1 = 0, pattern[8];
  uint8_t codes[64];
  uint8_t ncodes = 0;
  uint8_t runs_pattern = 0, nruns = 0;
  uint8_t run_len[64], run_fill[64];
};

struct Ctx {
  const PlaneBuffers& b;
  const PlaneParams& p;
  MotionField& motion;
  uint32_t runs_capacity;  // run values one block row may hold
  int32_t prev_dc = -1;    // intra DC before this block's in its row (-1: not known)
};

// Intra DCs are coded as differences from the previous one, in groups of
// eight sharing a width: about the difference's bits and its sign.
inline float dc_bits(int32_t dc, int32_t prev) {
  if (prev < 0) return kDcBits;
  const uint32_t a = static_cast<uint32_t>(std::abs(dc - prev));
  return a ? float(31 - __builtin_clz(a)) + 2.5f : 1.0f;
}

inline uint32_t sse64(const uint8_t* a, const uint8_t* b) {
  uint32_t s = 0;
  for (int i = 0; i < 64; ++i) {
    int d = a[i] - b[i];
    s += static_cast<uint32_t>(d * d);
  }
  return s;
}

// Error of an 8×8 half-resolution result shown doubled over a 16×16 source.
inline uint32_t sse_doubled(const uint8_t* half, const uint8_t* src16) {
  uint32_t s = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      int d = half[(r / 2) * 8 + c / 2] - src16[r * 16 + c];
      s += static_cast<uint32_t>(d * d);
    }
  return s;
}

struct Target {
  const uint8_t* px;      // the 64 pixels the mode must approximate
  const uint8_t* full16;  // for doubled areas: the 16×16 source, else null
  uint32_t sse(const uint8_t* recon) const {
    return full16 ? sse_doubled(recon, full16) : sse64(recon, px);
  }
};

void try_solid(const Ctx& c, const Target& t, Candidate& best) {
  uint32_t sum = 0;
  for (int i = 0; i < 64; ++i) sum += t.px[i];
  uint8_t code = c.p.colours->code_of[(sum + 32) / 64];
  uint8_t v = c.p.colours->value_of[code];
  Candidate k;
  k.type = BLOCK_SOLID;
  k.c0 = code;
  std::memset(k.recon, v, 64);
  k.cost = t.sse(k.recon) + c.p.lambda * (kTypeBits + kColourBits);
  if (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1)) best = k;
}

void try_two_colour(const Ctx& c, const Target& t, Candidate& best) {
  uint8_t lo = 255, hi = 0;
  for (int i = 0; i < 64; ++i) lo = std::min(lo, t.px[i]), hi = std::max(hi, t.px[i]);
  // Low-contrast blocks are better served by a solid colour or a transform.
  if (hi - lo < 24) return;
  // Two-means by alternating threshold and group means.
  uint32_t threshold = (lo + hi + 1) / 2, m0 = lo, m1 = hi;
  for (int iter = 0; iter < 3; ++iter) {
    uint32_t s0 = 0, s1 = 0, n1 = 0;
    for (int i = 0; i < 64; ++i) {
      bool one = t.px[i] >= threshold;
      (one ? s1 : s0) += t.px[i];
      n1 += one;
    }
    if (n1 == 0 || n1 == 64) break;
    m0 = (s0 + (64 - n1) / 2) / (64 - n1);
    m1 = (s1 + n1 / 2) / n1;
    uint32_t next = (m0 + m1 + 1) / 2;
    if (next == threshold) break;
    threshold = next;
  }
  Candidate k;
  k.type = BLOCK_TWO_COLOUR;
  k.c0 = c.p.colours->code_of[m0];
  k.c1 = c.p.colours->code_of[m1];
  uint8_t v0 = c.p.colours->value_of[k.c0], v1 = c.p.colours->value_of[k.c1];
  for (int r = 0; r < 8; ++r) {
    uint8_t bits = 0;
    for (int col = 0; col < 8; ++col) {
      bool one = t.px[r * 8 + col] >= threshold;
      if (one) bits |= static_cast<uint8_t>(1u << col);
      k.recon[r * 8 + col] = one ? v1 : v0;
    }
    k.pattern[r] = bits;
  }
  k.cost = t.sse(k.recon) + c.p.lambda * (kTypeBits + 2 * kColourBits + 8 * kPatternBits);
  if (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1)) best = k;
}

// RAW is also the fallback when the allowed types leave nothing else.
void try_raw(const Ctx& c, const Target& t, Candidate& best) {
  bool forced = best.cost >= 1e29f;
  Candidate k;
  k.type = BLOCK_RAW;
  for (int i = 0; i < 64; ++i) {
    k.codes[i] = c.p.colours->code_of[t.px[i]];
    k.recon[i] = c.p.colours->value_of[k.codes[i]];
  }
  k.ncodes = 64;
  k.cost = t.sse(k.recon) + c.p.lambda * (kTypeBits + 64 * kColourBits);
  if (forced || (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1))) best = k;
}

// The consecutive positions of each run pattern as pairs (lower, higher
// position): those a step of 1, 7, 8 or 9 apart as masks of the lower one,
// the rest listed.
constexpr uint32_t kPairSteps[4] = {1, 7, 8, 9};
struct PatternPairs {
  struct Pattern {
    uint64_t mask[4] = {};
    uint8_t lo[63], hi[63];
    uint32_t others = 0;
  } p[16];
  PatternPairs() {
    for (uint32_t n = 0; n < 16; ++n) {
      const uint8_t* pos = RUN_SCAN_PATTERNS[n];
      for (int i = 1; i < 64; ++i) {
        const uint8_t lo = std::min(pos[i - 1], pos[i]), hi = std::max(pos[i - 1], pos[i]);
        uint32_t d = 0;
        while (d < 4 && uint32_t(hi - lo) != kPairSteps[d]) ++d;
        if (d < 4) {
          p[n].mask[d] |= uint64_t(1) << lo;
        } else {
          p[n].lo[p[n].others] = lo;
          p[n].hi[p[n].others++] = hi;
        }
      }
    }
  }
};

const PatternPairs& pattern_pairs() {
  static const PatternPairs pairs;
  return pairs;
}

// Lossless runs along the scan pattern with the fewest value changes; only
// worth trying for blocks of few distinct values.
void try_runs(const Ctx& c, const Target& t, Candidate& best, uint32_t runs_left) {
  uint8_t codes[64];
  uint8_t palette[9];
  uint32_t distinct = 0;
  for (int i = 0; i < 64; ++i) {
    codes[i] = c.p.colours->code_of[t.px[i]];
    uint32_t j = 0;
    while (j < distinct && palette[j] != codes[i]) ++j;
    if (j == distinct) {
      if (distinct == 8) return;
      palette[distinct++] = codes[i];
    }
  }
  if (distinct < 2) return;
  // Value changes along each pattern, counted as masks of unequal pairs.
  alignas(16) uint8_t padded[80] = {};
  std::memcpy(padded, codes, 64);
  uint64_t unequal[4];
  for (uint32_t d = 0; d < 4; ++d) {
    uint64_t m = 0;
    for (uint32_t k = 0; k < 64; k += 16) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(padded + k));
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + k + kPairSteps[d]));
      m |= uint64_t(static_cast<uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << k;
    }
    unequal[d] = m;
  }
  const PatternPairs& pairs = pattern_pairs();
  uint32_t best_p = 0, best_changes = 65;
  for (uint32_t p = 0; p < 16; ++p) {
    const PatternPairs::Pattern& pp = pairs.p[p];
    uint32_t changes = 0;
    for (uint32_t d = 0; d < 4; ++d)
      changes += static_cast<uint32_t>(__builtin_popcountll(unequal[d] & pp.mask[d]));
    for (uint32_t i = 0; i < pp.others; ++i) changes += codes[pp.lo[i]] != codes[pp.hi[i]];
    if (changes < best_changes) best_changes = changes, best_p = p;
  }
  Candidate k;
  k.type = BLOCK_RUNS;
  k.runs_pattern = static_cast<uint8_t>(best_p);
  const uint8_t* pos = RUN_SCAN_PATTERNS[best_p];
  uint8_t seq[64];
  for (int i = 0; i < 64; ++i) seq[i] = codes[pos[i]];
  float bits = kTypeBits + 4;
  uint32_t i = 0;
  while (i < 64) {
    if (i == 63) {  // the last position takes a colour of its own
      k.codes[k.ncodes++] = seq[63];
      bits += kColourBits;
      i = 64;
      break;
    }
    uint32_t same = 1;
    while (i + same < 64 && same < 16 && seq[i + same] == seq[i]) ++same;
    uint32_t n;
    if (same >= 2) {
      n = same;
      k.run_fill[k.nruns] = 1;
      k.codes[k.ncodes++] = seq[i];
      bits += kColourBits;
    } else {
      n = 1;
      while (i + n < 64 && n < 16 && !(i + n + 1 < 64 && seq[i + n] == seq[i + n + 1])) ++n;
      k.run_fill[k.nruns] = 0;
      for (uint32_t j = 0; j < n; ++j) k.codes[k.ncodes++] = seq[i + j];
      bits += n * kColourBits;
    }
    k.run_len[k.nruns++] = static_cast<uint8_t>(n);
    bits += kRunBits + 1;
    i += n;
  }
  if (k.nruns > runs_left) return;
  for (int j = 0; j < 64; ++j) k.recon[pos[j]] = c.p.colours->value_of[seq[j]];
  k.cost = t.sse(k.recon) + c.p.lambda * bits;
  if (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1)) best = k;
}

// Drops or shrinks coefficients, from the highest scan position down, while
// the cost falls: an isolated small coefficient often costs more bits in the
// significance passes than the error it removes. Only magnitudes that are
// powers of two are tried: below any other the coefficient keeps its top bit
// plane, so its bits stay the same and only the error could fall (rounding
// already chose the nearer value). pred is added to the transform's output
// (null: intra, the output is the block).
template <class Distortion>
void trim_coefficients(Candidate& k, const uint8_t* pred, Distortion&& distortion,
                       const uint32_t* quant, float lambda, float fixed_bits) {
  int16_t trial[64];
  std::memcpy(trial, k.coeffs, sizeof trial);
  CoefficientCounter counter;
  counter_init(counter, trial);
  uint8_t add[64], recon[64];
  for (int i = 63; i >= 1; --i) {
    uint32_t pos = COEFF_SCAN[i];
    int16_t v = trial[pos];
    const uint32_t mag = static_cast<uint32_t>(std::abs(v));
    if (mag & (mag - 1) || !mag) continue;
    const int16_t smaller = static_cast<int16_t>(v > 0 ? v - 1 : v + 1);
    trial[pos] = smaller;
    counter_set(counter, static_cast<uint32_t>(i), smaller);
    idct_block(trial, quant, pred ? add : recon);
    if (pred)
      for (int j = 0; j < 64; ++j) recon[j] = static_cast<uint8_t>(pred[j] + add[j]);
    float cost = distortion(recon) + lambda * (fixed_bits + counter_bits(counter));
    if (cost < k.cost) {
      k.cost = cost;
      std::memcpy(k.coeffs, trial, sizeof trial);
      std::memcpy(k.recon, recon, 64);
    } else {
      trial[pos] = v;
      counter_set(counter, static_cast<uint32_t>(i), v);
    }
  }
}

// In keyframes the block's quantiser is its own choice: the plane's, one
// finer and one coarser are tried, then the best one's coefficients trimmed
// for rate. Intra blocks of inter frames (cheap to improve later) take the
// plane's quantiser and a plain dead zone.
void try_dct(const Ctx& c, const Target& t, Candidate& best) {
  if (!((c.p.allowed_types >> BLOCK_DCT) & 1)) return;
  float in[64], proj[64];
  for (int i = 0; i < 64; ++i) in[i] = t.px[i];
  forward_dct(in, proj);
  const float fixed = kTypeBits + 4;
  Candidate dct;
  auto try_q = [&](uint32_t q) {
    Candidate k;
    k.type = BLOCK_DCT;
    k.q = static_cast<uint8_t>(q);
    const uint32_t* quant = INTRA_QUANT[q];
    quantise_block(proj, quant, c.p.key ? kIntraDz : kIntraInterDz, k.coeffs);
    k.coeffs[0] = static_cast<int16_t>(std::clamp<int>(k.coeffs[0], 0, 2047));
    idct_block(k.coeffs, quant, k.recon);
    const float dc = c.p.key ? dc_bits(k.coeffs[0], c.prev_dc) : kDcBits;
    k.cost = t.sse(k.recon) + c.p.lambda * (fixed + dc + dct_coefficient_bits(k.coeffs));
    if (k.cost < dct.cost) dct = k;
  };
  const uint32_t q0 = c.p.q_intra;
  try_q(q0);
  if (!c.p.key) {
    if (dct.cost < best.cost) best = dct;
    return;
  }
  if (q0 + 1 <= 15) try_q(q0 + 1);
  if (q0 >= 1) try_q(q0 - 1);
  if (dct.cost < best.cost * 1.25f) {
    const uint32_t* quant = INTRA_QUANT[dct.q];
    trim_coefficients(
        dct, nullptr, [&](const uint8_t* r) { return float(t.sse(r)); }, quant, c.p.lambda,
        fixed + dc_bits(dct.coeffs[0], c.prev_dc));
    // A DC one or two steps from the previous one may code cheaper as it.
    const int32_t dc = dct.coeffs[0];
    if (c.prev_dc >= 0 && dc != c.prev_dc && std::abs(dc - c.prev_dc) <= 2) {
      Candidate k = dct;
      k.coeffs[0] = static_cast<int16_t>(c.prev_dc);
      idct_block(k.coeffs, quant, k.recon);
      k.cost = t.sse(k.recon) + c.p.lambda * (fixed + dc_bits(c.prev_dc, c.prev_dc) +
                                              dct_coefficient_bits(k.coeffs));
      if (k.cost < dct.cost) dct = k;
    }
  }
  if (dct.cost < best.cost) best = dct;
}

void best_intra(const Ctx& c, const Target& t, Candidate& best, uint32_t runs_left) {
  try_solid(c, t, best);
  try_dct(c, t, best);
  try_two_colour(c, t, best);
  try_runs(c, t, best, runs_left);
  try_raw(c, t, best);
}

void load8(const uint8_t* p, uint32_t pitch, uint8_t* out) {
  for (int r = 0; r < 8; ++r) std::memcpy(out + r * 8, p + r * pitch, 8);
}

// Inter modes for the block at (x, y).
void best_inter(const Ctx& c, int x, int y, const uint8_t* src, Candidate& best, MotionVector found,
                const MotionVector* neighbours, uint32_t nneighbours) {
  const PlaneBuffers& b = c.b;
  const float lambda = c.p.lambda;
  const bool moved_dct = (c.p.allowed_types >> BLOCK_MOVED_DCT) & 1;
  const uint8_t* co = b.ref + static_cast<size_t>(y) * b.pitch + x;
  // Same.
  {
    Candidate k;
    k.type = BLOCK_SAME;
    for (int r = 0; r < 8; ++r) std::memcpy(k.recon + r * 8, co + r * b.pitch, 8);
    k.cost = sse64(k.recon, src) + lambda * kTypeBits;
    if (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1)) best = k;
  }
  // Vectors: the search result, no motion, and the neighbours' vectors
  // (a vector that repeats its neighbours' codes cheaply and may leave a
  // cheaper difference than the lowest-error one).
  MotionVector mvs[2 + kMaxNeighbours] = {found, MotionVector{}};
  uint32_t nmv = (found.dx || found.dy) ? 2 : 1;
  for (uint32_t i = 0; i < nneighbours; ++i) {
    MotionVector v = neighbours[i];
    bool dup = false;
    for (uint32_t j = 0; j < nmv; ++j) dup |= mvs[j].dx == v.dx && mvs[j].dy == v.dy;
    if (!dup && motion_valid(x, y, v, static_cast<int>(b.width), static_cast<int>(b.height)))
      mvs[nmv++] = v;
  }
  uint8_t preds[2 + kMaxNeighbours][64];
  uint32_t pred_sse[2 + kMaxNeighbours];
  float vec_bits[2 + kMaxNeighbours];
  for (uint32_t m = 0; m < nmv; ++m) {
    vec_bits[m] = c.motion.offset_bits[0][std::abs(mvs[m].dx) & 15] +
                  c.motion.offset_bits[1][std::abs(mvs[m].dy) & 15];
    const uint8_t* s = co + mvs[m].dx + static_cast<ptrdiff_t>(mvs[m].dy) * b.pitch;
    load8(s, b.pitch, preds[m]);
    pred_sse[m] = sse64(preds[m], src);
    if (mvs[m].dx || mvs[m].dy) {
      Candidate k;
      k.type = BLOCK_MOVED;
      k.mv = mvs[m];
      std::memcpy(k.recon, preds[m], 64);
      k.cost = pred_sse[m] + lambda * (kTypeBits + vec_bits[m]);
      if (k.cost < best.cost && ((c.p.allowed_types >> k.type) & 1)) best = k;
    }
  }
  // Moved plus transform-coded difference. The two vectors with the
  // smallest differences are tried at the frame's quantiser and a coarser
  // one (noise-like differences rarely deserve the fine one); the better
  // of them then at the quantisers in between and a still coarser one, and
  // finally its coefficients are trimmed for rate.
  uint32_t order[2 + kMaxNeighbours];
  for (uint32_t m = 0; m < nmv; ++m) order[m] = m;
  auto pred_cost = [&](uint32_t m) { return pred_sse[m] + lambda * vec_bits[m]; };
  std::sort(order, order + nmv,
            [&](uint32_t l, uint32_t r) { return pred_cost(l) < pred_cost(r); });
  Candidate mdct;
  uint32_t mdct_m = 0;
  float proj[2][64];
  const float dct_fixed = kTypeBits + kDcBits + 4;
  auto try_q = [&](uint32_t m, const float* pj, uint32_t q) {
    Candidate k;
    k.type = BLOCK_MOVED_DCT;
    k.mv = mvs[m];
    k.q = static_cast<uint8_t>(q);
    const uint32_t* quant = INTER_QUANT[q];
    quantise_block(pj, quant, kDz, k.coeffs);
    k.coeffs[0] = static_cast<int16_t>(std::clamp<int>(k.coeffs[0], -1023, 1023));
    uint8_t add[64];
    idct_block(k.coeffs, quant, add);
    for (int i = 0; i < 64; ++i) k.recon[i] = static_cast<uint8_t>(preds[m][i] + add[i]);
    k.cost =
        sse64(k.recon, src) + lambda * (dct_fixed + vec_bits[m] + dct_coefficient_bits(k.coeffs));
    if (k.cost < mdct.cost) mdct = k, mdct_m = m;
  };
  const uint32_t q0 = c.p.q_inter;
  uint32_t mdct_slot = 0;
  for (uint32_t o = 0; o < std::min<uint32_t>(nmv, 2) && moved_dct; ++o) {
    uint32_t m = order[o];
    if (!pred_sse[m]) continue;
    // A second vector whose difference is much larger rarely codes cheaper.
    if (o && pred_cost(m) > 1.5f * pred_cost(order[0])) break;
    float in[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<float>(src[i] - preds[m][i]);
    forward_dct(in, proj[o]);
    float before = mdct.cost;
    try_q(m, proj[o], q0);
    if (q0 + 3 <= 15) try_q(m, proj[o], q0 + 3);
    if (mdct.cost < before) mdct_slot = o;
  }
  // Refining only pays where the block is a contender.
  if (mdct.cost < 1e29f && mdct.cost < best.cost * 1.5f) {
    for (uint32_t q : {q0 + 1, q0 + 2, q0 + 5})
      if (q <= 15) try_q(mdct_m, proj[mdct_slot], q);
    if (mdct.cost < best.cost * 1.25f)
      trim_coefficients(
          mdct, preds[mdct_m], [&](const uint8_t* r) { return float(sse64(r, src)); },
          INTER_QUANT[mdct.q], lambda, dct_fixed + vec_bits[mdct_m]);
    if (mdct.cost < best.cost) best = mdct;
  }
  // Moved plus bit-plane residue, on the searched vector: only small
  // corrections pay (the residue costs bits per bit plane and per value).
  if (!pred_sse[0]) return;
  int16_t diff[64];
  int maxabs = 0;
  for (int i = 0; i < 64; ++i) {
    diff[i] = static_cast<int16_t>(src[i] - preds[0][i]);
    maxabs = std::max(maxabs, std::abs(diff[i]));
  }
  // Each value costs at least a significance and a sign bit: skip the
  // planning when even that cannot beat the best so far.
  uint32_t nonzero = 0;
  for (int i = 0; i < 64; ++i) nonzero += std::abs(diff[i]) >= int(1u << c.p.residue_shift) / 2 + 1;
  float floor_cost = lambda * (kTypeBits + 7 + 3 + 2.0f * nonzero);
  if (maxabs <= 12 && nonzero && floor_cost < best.cost &&
      ((c.p.allowed_types >> BLOCK_MOVED_RESIDUE) & 1)) {
    Candidate k;
    k.type = BLOCK_MOVED_RESIDUE;
    k.mv = mvs[0];
    for (int i = 0; i < 64; ++i)
      k.residue_want[i] = std::clamp<int16_t>(diff[COEFF_SCAN[i]], -127, 127);
    if (plan_residue(k.residue_want, c.p.residue_shift, k.residue, nullptr)) {
      for (int i = 0; i < 64; ++i)
        k.recon[COEFF_SCAN[i]] =
            static_cast<uint8_t>(preds[0][COEFF_SCAN[i]] + k.residue.decoded[i]);
      k.cost = sse64(k.recon, src) + lambda * (kTypeBits + vec_bits[0] + 7 + k.residue.bits);
      if (k.cost < best.cost) best = k;
    }
  }
}

// Appends a block's values and bits to its row.
void commit(RowSymbols& row, const Candidate& k, bool doubled, uint32_t residue_shift) {
  auto& v = row.values;
  if (doubled) {
    v[BUNDLE_BLOCK_TYPES].push_back(BLOCK_DOUBLED);
    v[BUNDLE_DOUBLED_BLOCK_TYPES].push_back(k.type);
  } else {
    v[BUNDLE_BLOCK_TYPES].push_back(k.type);
  }
  auto offsets = [&] {
    v[BUNDLE_Y_OFFSETS].push_back(k.mv.dy);
    v[BUNDLE_X_OFFSETS].push_back(k.mv.dx);
  };
  switch (k.type) {
    case BLOCK_SAME:
      break;
    case BLOCK_MOVED:
      offsets();
      break;
    case BLOCK_RUNS: {
      put_bits(row.bits, k.runs_pattern, 4);
      uint32_t ci = 0;
      for (uint32_t r = 0; r < k.nruns; ++r) {
        v[BUNDLE_RUNS].push_back(static_cast<int16_t>(k.run_len[r] - 1));
        put_bits(row.bits, k.run_fill[r], 1);
        uint32_t n = k.run_fill[r] ? 1 : k.run_len[r];
        for (uint32_t j = 0; j < n; ++j) v[BUNDLE_COLOURS].push_back(k.codes[ci++]);
      }
      while (ci < k.ncodes) v[BUNDLE_COLOURS].push_back(k.codes[ci++]);
      break;
    }
    case BLOCK_MOVED_RESIDUE: {
      offsets();
      put_bits(row.bits, k.residue.m, 7);
      ResiduePlan again;
      plan_residue(k.residue_want, residue_shift, again, &row.bits);
      break;
    }
    case BLOCK_DCT:
      v[BUNDLE_INTRA_DC].push_back(k.coeffs[0]);
      write_dct_coefficients(row.bits, k.coeffs);
      put_bits(row.bits, k.q, 4);
      break;
    case BLOCK_SOLID:
      v[BUNDLE_COLOURS].push_back(k.c0);
      break;
    case BLOCK_MOVED_DCT:
      offsets();
      v[BUNDLE_INTER_DC].push_back(k.coeffs[0]);
      write_dct_coefficients(row.bits, k.coeffs);
      put_bits(row.bits, k.q, 4);
      break;
    case BLOCK_TWO_COLOUR:
      v[BUNDLE_COLOURS].push_back(k.c0);
      v[BUNDLE_COLOURS].push_back(k.c1);
      for (int r = 0; r < 8; ++r) v[BUNDLE_PATTERNS].push_back(k.pattern[r]);
      break;
    case BLOCK_RAW:
      for (int i = 0; i < 64; ++i) v[BUNDLE_COLOURS].push_back(k.codes[i]);
      break;
  }
}

uint32_t runs_of(const Candidate& k) { return k.type == BLOCK_RUNS ? k.nruns : 0; }

void store8(const uint8_t* in, uint8_t* p, uint32_t pitch) {
  for (int r = 0; r < 8; ++r) std::memcpy(p + r * pitch, in + r * 8, 8);
}

void best_block(Ctx& c, int x, int y, Candidate& best, uint32_t runs_left) {
  const PlaneBuffers& b = c.b;
  uint8_t src[64];
  load8(b.src + static_cast<size_t>(y) * b.src_pitch + x, b.src_pitch, src);
  Target t{src, nullptr};
  MotionField& mf = c.motion;
  uint32_t bx = static_cast<uint32_t>(x) / 8, by = static_cast<uint32_t>(y) / 8;
  if (!c.p.key) {
    MotionVector preds[kMaxNeighbours];
    uint32_t n = 0;
    if (bx) preds[n++] = mf.current[by * mf.blocks_wide + bx - 1];
    // Above, in this frame within the band; across a band's top edge the
    // last frame's vector there, so that bands do not wait for each other.
    if (by) preds[n++] = (by & 1 ? mf.current : mf.previous)[(by - 1) * mf.blocks_wide + bx];
    preds[n++] = mf.previous[by * mf.blocks_wide + bx];
    preds[n++] = mf.common;
    MotionVector found;
    const uint8_t* s = b.src + static_cast<size_t>(y) * b.src_pitch + x;
    search_motion(s, b.src_pitch, b.ref, b.pitch, x, y, static_cast<int>(b.width),
                  static_cast<int>(b.height), preds, n, found);
    mf.current[by * mf.blocks_wide + bx] = found;
    best_inter(c, x, y, src, best, found, preds, n);
    // A near-perfect prediction needs no intra search.
    if (best.cost <= c.p.lambda * 12 + 64) return;
  }
  best_intra(c, t, best, runs_left);
}

void best_doubled(Ctx& c, int x, int y, Candidate& best, uint32_t runs_left) {
  const PlaneBuffers& b = c.b;
  uint8_t full[256], half[64];
  for (int r = 0; r < 16; ++r)
    std::memcpy(full + r * 16, b.src + static_cast<size_t>(y + r) * b.src_pitch + x, 16);
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 8; ++col) {
      const uint8_t* p = full + r * 32 + col * 2;
      half[r * 8 + col] = static_cast<uint8_t>((p[0] + p[1] + p[16] + p[17] + 2) / 4);
    }
  Target t{half, full};
  best.cost = 1e30f;
  best_intra(c, t, best, runs_left);
  best.cost += c.p.lambda * 2;  // the sub-type code and the odd row's code
}

}  // namespace

void plane_work_begin(PlaneWork& w) {
  const PlaneBuffers& b = w.buf;
  MotionField& motion = *w.motion;
  PlaneSymbols& out = *w.out;
  out.width = b.width;
  const uint32_t block_rows = b.height / 8, bw = b.width / 8;
  // Rows keep their storage from frame to frame; each band clears its own.
  if (out.rows.size() != block_rows) out.rows.resize(block_rows);
  if (motion.blocks_wide != bw || motion.blocks_high != block_rows) {
    motion.blocks_wide = bw;
    motion.blocks_high = block_rows;
    motion.previous.assign(size_t(bw) * block_rows, MotionVector{});
    motion.current.assign(size_t(bw) * block_rows, MotionVector{});
  }
  std::swap(motion.previous, motion.current);
  std::fill(motion.current.begin(), motion.current.end(), MotionVector{});
  w.bands = (b.height + 15) / 16;
  if (w.tally.size() != w.bands) w.tally.resize(w.bands);
}

void plane_work_band(PlaneWork& w, uint32_t band) {
  const PlaneBuffers& b = w.buf;
  const PlaneParams& p = w.params;
  PlaneSymbols& out = *w.out;
  Ctx c{b, p, *w.motion, bundle_limits(BUNDLE_RUNS, b.width).capacity};
  BandTally& tally = w.tally[band];
  tally = BandTally();
  const uint32_t y = band * 16, ry = y / 8;
  const bool two_rows = y + 8 < b.height;
  for (uint32_t r = ry; r < ry + (two_rows ? 2 : 1); ++r) {
    for (auto& v : out.rows[r].values) v.clear();
    bit_writer_init(out.rows[r].bits);
  }
  uint32_t runs_used[2] = {0, 0};
  int32_t last_dc[2] = {-1, -1};  // per row of the band
  auto intra_dc = [](const Candidate& k) {
    return k.type == BLOCK_DCT ? int32_t(k.coeffs[0]) : -1;
  };
  for (uint32_t x = 0; x < b.width; x += 16) {
    const bool two_cols = x + 8 < b.width;
    Candidate blk[4];
    float sum = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t bx = x + (i & 1) * 8, by = y + (i >> 1) * 8;
      if ((i & 1) && !two_cols) continue;
      if ((i >> 1) && !two_rows) continue;
      uint32_t left = c.runs_capacity - runs_used[i >> 1];
      c.prev_dc = (i & 1) && intra_dc(blk[i - 1]) >= 0 ? intra_dc(blk[i - 1]) : last_dc[i >> 1];
      best_block(c, static_cast<int>(bx), static_cast<int>(by), blk[i],
                 std::min<uint32_t>(left, 64));
      runs_used[i >> 1] += runs_of(blk[i]);
      sum += blk[i].cost;
    }
    bool use_doubled = false;
    Candidate dbl;
    if ((p.allowed_types & (1u << BLOCK_DOUBLED)) && two_rows && two_cols && y + 16 <= b.height &&
        x + 16 <= b.width) {
      uint32_t left = c.runs_capacity - runs_used[0] + runs_of(blk[0]) + runs_of(blk[1]);
      c.prev_dc = last_dc[0];
      best_doubled(c, static_cast<int>(x), static_cast<int>(y), dbl, std::min<uint32_t>(left, 64));
      use_doubled = dbl.cost < sum;
    }
    if (use_doubled) {
      runs_used[0] -= runs_of(blk[0]) + runs_of(blk[1]);
      runs_used[1] -= runs_of(blk[2]) + runs_of(blk[3]);
      runs_used[0] += runs_of(dbl);
      commit(out.rows[ry], dbl, true, p.residue_shift);
      if (intra_dc(dbl) >= 0) last_dc[0] = intra_dc(dbl);
      out.rows[ry + 1].values[BUNDLE_BLOCK_TYPES].push_back(BLOCK_DOUBLED);
      uint8_t* d = b.dst + static_cast<size_t>(y) * b.pitch + x;
      for (int r = 0; r < 16; ++r)
        for (int col = 0; col < 16; ++col) d[r * b.pitch + col] = dbl.recon[(r / 2) * 8 + col / 2];
      ++tally.stats.blocks[BLOCK_DOUBLED], ++tally.stats.doubled[dbl.type];
    } else {
      for (uint32_t i = 0; i < 4; ++i) {
        uint32_t bx = x + (i & 1) * 8, by = y + (i >> 1) * 8;
        if ((i & 1) && !two_cols) continue;
        if ((i >> 1) && !two_rows) continue;
        if (blk[i].type == BLOCK_MOVED || blk[i].type == BLOCK_MOVED_RESIDUE ||
            blk[i].type == BLOCK_MOVED_DCT) {
          ++tally.hist[0][std::abs(blk[i].mv.dx) & 15];
          ++tally.hist[1][std::abs(blk[i].mv.dy) & 15];
          ++tally.vectors[(blk[i].mv.dy + 16) * 32 + blk[i].mv.dx + 16];
        }
        commit(out.rows[by / 8], blk[i], false, p.residue_shift);
        if (intra_dc(blk[i]) >= 0) last_dc[i >> 1] = intra_dc(blk[i]);
        store8(blk[i].recon, b.dst + static_cast<size_t>(by) * b.pitch + bx, b.pitch);
        ++tally.stats.blocks[blk[i].type];
      }
    }
  }
}

void plane_work_end(PlaneWork& w, PlaneStats* stats) {
  uint32_t hist[2][16] = {};
  uint32_t vectors[32 * 32] = {};
  for (uint32_t band = 0; band < w.bands; ++band) {
    const BandTally& t = w.tally[band];
    for (uint32_t a = 0; a < 2; ++a)
      for (uint32_t v = 0; v < 16; ++v) hist[a][v] += t.hist[a][v];
    for (uint32_t v = 0; v < 32 * 32; ++v) vectors[v] += t.vectors[v];
    if (stats)
      for (uint32_t k = 0; k < 10; ++k) {
        stats->blocks[k] += t.stats.blocks[k];
        stats->doubled[k] += t.stats.doubled[k];
      }
  }
  if (w.params.key) return;
  MotionField& motion = *w.motion;
  update_offset_costs(motion, hist);
  uint32_t top = 0;
  for (uint32_t v = 1; v < 32 * 32; ++v)
    if (vectors[v] > vectors[top]) top = v;
  motion.common = MotionVector{static_cast<int8_t>(int(top % 32) - 16),
                               static_cast<int8_t>(int(top / 32) - 16)};
}

void update_offset_costs(MotionField& motion, const uint32_t hist[2][16]) {
  for (uint32_t axis = 0; axis < 2; ++axis) {
    uint32_t total = 0;
    for (uint32_t v = 0; v < 16; ++v) total += hist[axis][v];
    // Too few vectors say little; keep what the last frame learned.
    if (total < 16) continue;
    for (uint32_t v = 0; v < 16; ++v) {
      // A code tree gives every value at least one bit and the rare
      // ones at most about eight; a sign bit follows a non-zero value.
      double share = (hist[axis][v] + 0.5) / (total + 8.0);
      double bits = std::clamp(-std::log2(share), 1.0, 8.0) + (v ? 1 : 0);
      motion.offset_bits[axis][v] = static_cast<float>(bits);
    }
  }
}

}  // namespace vexo
