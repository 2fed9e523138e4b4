// Serialising the bundles of a plane: batch boundaries, fill modes, the
// per-bundle value codings and the code trees built from their statistics.
#include <algorithm>
#include <cstdlib>

#include "sdk/decode/video/bundles.h"
#include "sdk/encode/plane_symbols.h"
#include "sdk/encode/tree_choice.h"

namespace vexo {
namespace {

// Floor of log2, so lg(1) is 0 and lg(5) is 2; x must not be 0, for which __builtin_clz is
// undefined.
uint32_t lg(uint32_t x) { return 31 - __builtin_clz(x); }

// Which trees a plane carries, in the order the stream describes them.
enum TreeSlot : uint32_t {
  // The 16 context slots must stay adjacent, because Emitter::colour reaches them as TREE_CONTEXT0
  // plus a nibble.
  TREE_BLOCK_TYPES,
  TREE_DOUBLED,
  TREE_CONTEXT0,  // 16 colour-context trees
  TREE_COLOURS = TREE_CONTEXT0 + 16,
  TREE_PATTERNS,
  TREE_X,
  TREE_Y,
  TREE_RUNS,
  TREE_COUNT,
};

struct Trees {
  TreeCode t[TREE_COUNT];
};

// Either counts symbols per tree (trees == null) or writes them.
struct Emitter {
  BitWriter* q = nullptr;
  const Trees* trees = nullptr;
  uint32_t hist[TREE_COUNT][16] = {};
  // High nibble of the last colour emitted, 0 at the start of a plane. It carries over from batch
  // to batch, so both passes must begin with a fresh Emitter and visit the colours in the same
  // order; otherwise the counts would belong to other trees than the ones written with.
  uint32_t colour_context = 0;

  // Raw bits do not influence the choice of trees, so the counting pass drops them.
  void bits(uint32_t v, uint32_t n) {
    if (q) put_bits(*q, v, n);
  }
  void symbol(uint32_t tree, uint32_t v) {
    if (q)
      put_symbol(*q, trees->t[tree], v);
    else
      ++hist[tree][v & 15];
  }
  // The high nibble goes through the tree picked by the previous high nibble, the low nibble
  // through one shared tree. After 0x3A, the colour 0x51 writes 5 with context tree 3, then 1 with
  // TREE_COLOURS.
  void colour(uint32_t c) {
    uint32_t h = (c >> 4) & 15;
    symbol(TREE_CONTEXT0 + colour_context, h);
    colour_context = h;
    symbol(TREE_COLOURS, c & 15);
  }
};

bool uniform(const std::vector<int16_t>& v, size_t from, size_t to) {
  for (size_t i = from + 1; i < to; ++i)
    if (v[i] != v[from]) return false;
  return true;
}

// A batch of one value is a 1 bit and the value in 4 bits. Otherwise each run becomes a literal
// followed by repeat symbols, longest first, with literals for what remains: fifty 3s among other
// values give 3, then 15 (32 more), 14 (12), 12 (4) and a last 3. Symbols 12 to 15 mean repeats
// here, so the values themselves must stay below 12.
void emit_types(Emitter& e, uint32_t tree, const int16_t* v, uint32_t n) {
  if (std::all_of(v, v + n, [&](int16_t x) { return x == v[0]; })) {
    e.bits(1, 1);
    e.bits(static_cast<uint32_t>(v[0]), 4);
    return;
  }
  e.bits(0, 1);
  uint32_t last = 0, i = 0;
  while (i < n) {
    uint32_t val = static_cast<uint32_t>(v[i]);
    uint32_t run = 1;
    while (i + run < n && static_cast<uint32_t>(v[i + run]) == val) ++run;
    uint32_t left = run;
    // Neighbouring runs differ, so this fails only for a batch that opens with 0: the repeat
    // symbols then apply to the initial last value and no literal is needed first.
    if (val != last) {
      e.symbol(tree, val);
      last = val;
      --left;
    }
    static const uint32_t kRepeat[4][2] = {{32, 15}, {12, 14}, {8, 13}, {4, 12}};
    for (const auto& r : kRepeat)
      while (left >= r[0]) {
        e.symbol(tree, r[1]);
        left -= r[0];
      }
    while (left--) e.symbol(tree, val);
    i += run;
  }
}

// The single-value form still goes through colour(), so it uses and updates the context just as a
// listed colour does.
void emit_colours(Emitter& e, const int16_t* v, uint32_t n) {
  if (std::all_of(v, v + n, [&](int16_t x) { return x == v[0]; })) {
    e.bits(1, 1);
    e.colour(static_cast<uint32_t>(v[0]));
    return;
  }
  e.bits(0, 1);
  for (uint32_t i = 0; i < n; ++i) e.colour(static_cast<uint32_t>(v[i]));
}

void emit_patterns(Emitter& e, const int16_t* v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    e.symbol(TREE_PATTERNS, v[i] & 15);
    e.symbol(TREE_PATTERNS, (v[i] >> 4) & 15);
  }
}

// Magnitude first, then a sign bit unless it is 0. In the single-value form -3 is written as 1, 3
// in 4 bits, 1; magnitudes must not exceed 15 in either form.
void emit_offsets(Emitter& e, uint32_t tree, const int16_t* v, uint32_t n) {
  if (std::all_of(v, v + n, [&](int16_t x) { return x == v[0]; })) {
    e.bits(1, 1);
    uint32_t a = static_cast<uint32_t>(std::abs(v[0]));
    e.bits(a, 4);
    if (a) e.bits(v[0] < 0 ? 1 : 0, 1);
    return;
  }
  e.bits(0, 1);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t a = static_cast<uint32_t>(std::abs(v[i]));
    e.symbol(tree, a);
    if (a) e.bits(v[i] < 0 ? 1 : 0, 1);
  }
}

void emit_runs(Emitter& e, const int16_t* v, uint32_t n) {
  if (std::all_of(v, v + n, [&](int16_t x) { return x == v[0]; })) {
    e.bits(1, 1);
    e.bits(static_cast<uint32_t>(v[0]), 4);
    return;
  }
  e.bits(0, 1);
  for (uint32_t i = 0; i < n; ++i) e.symbol(TREE_RUNS, static_cast<uint32_t>(v[i]));
}

// The first value is stored whole, in 11 bits without a sign for intra or as 10 bits of magnitude
// plus a sign for inter. The rest are differences in groups of up to 8, each group led by the
// 4-bit width of its largest magnitude. For 100, 103, 98 the differences are 3 and -5, so the
// width is 3 and each takes 3 bits and a sign.
void emit_dc(Emitter& e, bool intra, const int16_t* v, uint32_t n) {
  if (intra) {
    e.bits(static_cast<uint32_t>(v[0]), 11);
  } else {
    uint32_t a = static_cast<uint32_t>(std::abs(v[0]));
    e.bits(a, 10);
    if (a) e.bits(v[0] < 0 ? 1 : 0, 1);
  }
  int32_t cur = v[0];
  for (uint32_t i = 1; i < n;) {
    uint32_t g = std::min<uint32_t>(8, n - i);
    uint32_t w = 0;
    for (uint32_t j = 0; j < g; ++j) {
      uint32_t a = static_cast<uint32_t>(std::abs(v[i + j] - (j ? v[i + j - 1] : cur)));
      if (a) w = std::max(w, lg(a) + 1);
    }
    e.bits(w, 4);
    // A width of 0 means that the whole group repeats cur, and its 4 width bits are all it costs.
    for (uint32_t j = 0; j < g && w; ++j) {
      int32_t d = v[i + j] - (j ? v[i + j - 1] : cur);
      uint32_t a = static_cast<uint32_t>(std::abs(d));
      e.bits(a, w);
      if (a) e.bits(d < 0 ? 1 : 0, 1);
    }
    // The next group's first difference is taken from this group's last value.
    cur = v[i + g - 1];
    i += g;
  }
}

void emit_batch(Emitter& e, uint32_t bundle, const int16_t* v, uint32_t n) {
  switch (bundle) {
    case BUNDLE_BLOCK_TYPES:
      emit_types(e, TREE_BLOCK_TYPES, v, n);
      break;
    case BUNDLE_DOUBLED_BLOCK_TYPES:
      emit_types(e, TREE_DOUBLED, v, n);
      break;
    case BUNDLE_COLOURS:
      emit_colours(e, v, n);
      break;
    case BUNDLE_PATTERNS:
      emit_patterns(e, v, n);
      break;
    case BUNDLE_X_OFFSETS:
      emit_offsets(e, TREE_X, v, n);
      break;
    case BUNDLE_Y_OFFSETS:
      emit_offsets(e, TREE_Y, v, n);
      break;
    case BUNDLE_INTRA_DC:
      emit_dc(e, true, v, n);
      break;
    case BUNDLE_INTER_DC:
      emit_dc(e, false, v, n);
      break;
    default:
      emit_runs(e, v, n);
      break;
  }
}

// Batch plan of one bundle: for each row, the number of rows the batch that
// starts there covers (0 = no refill at this row), or ending the bundle.
struct BatchPlan {
  std::vector<uint32_t> rows_covered;  // per row
  std::vector<uint8_t> ends;           // per row: count 0 written here
};

// Greedily joins rows into batches of at most cap values, never splitting a row. With row sizes 0,
// 3, 0, 2 and cap 4, row 0 starts a batch covering 2 rows and row 2 another covering 2. A zero
// count is planned only if rows remain after the last value.
BatchPlan plan_batches(const PlaneSymbols& p, uint32_t bundle, uint32_t cap) {
  size_t rows = p.rows.size();
  BatchPlan plan;
  plan.rows_covered.assign(rows, 0);
  plan.ends.assign(rows, 0);
  bool fill_bundle =
      bundle != BUNDLE_PATTERNS && bundle != BUNDLE_INTRA_DC && bundle != BUNDLE_INTER_DC;
  size_t r = 0;
  while (r < rows) {
    // First row from r with values.
    size_t first = r;
    while (first < rows && p.rows[first].values[bundle].empty()) ++first;
    if (first == rows) {
      plan.ends[r] = 1;
      break;
    }
    size_t total = p.rows[first].values[bundle].size();
    size_t last = first;
    bool uni = fill_bundle && uniform(p.rows[first].values[bundle], 0, total);
    int16_t uni_value = p.rows[first].values[bundle][0];
    for (size_t j = first + 1; j < rows; ++j) {
      const auto& v = p.rows[j].values[bundle];
      if (v.empty()) continue;
      if (total + v.size() > cap) break;
      bool j_uni = uniform(v, 0, v.size()) && v[0] == uni_value;
      // A batch that is uniform so far stops before a row that would spoil it, keeping the short
      // single-value form. Once a batch is mixed, only cap limits it.
      if (uni && !j_uni) break;
      total += v.size();
      last = j;
    }
    // Counted from r, not first, so leading empty rows belong to the batch and its count is
    // written before them.
    plan.rows_covered[r] = static_cast<uint32_t>(last - r + 1);
    r = last + 1;
  }
  return plan;
}

// Both passes take this same walk: at each row the due batches in bundle order, then the row's own
// bits. After a bundle's zero count its plan holds nothing more, so it stays silent for the
// remaining rows.
void run_plane(const PlaneSymbols& p, const BundleLimits* lim, const BatchPlan* plans, Emitter& e) {
  std::vector<int16_t> batch;
  for (size_t r = 0; r < p.rows.size(); ++r) {
    for (uint32_t b = 0; b < BUNDLE_COUNT; ++b) {
      const BatchPlan& pl = plans[b];
      if (pl.ends[r]) {
        e.bits(0, lim[b].count_bits);
        continue;
      }
      uint32_t cover = pl.rows_covered[r];
      if (!cover) continue;
      batch.clear();
      for (size_t j = r; j < r + cover; ++j)
        batch.insert(batch.end(), p.rows[j].values[b].begin(), p.rows[j].values[b].end());
      e.bits(static_cast<uint32_t>(batch.size()), lim[b].count_bits);
      emit_batch(e, b, batch.data(), static_cast<uint32_t>(batch.size()));
    }
    if (e.q) put_writer(*e.q, p.rows[r].bits);
  }
}

}  // namespace

// Runs the plane twice over the same plans: once to fill the histograms, once to write with the
// trees chosen from them. All tree descriptions go out before the first batch. The emit functions
// test the values for uniformity themselves, so an x batch cut by the y plan still gets a valid
// form.
void write_plane(const PlaneSymbols& p, BitWriter& out) {
  BundleLimits lim[BUNDLE_COUNT];
  BatchPlan plans[BUNDLE_COUNT];
  for (uint32_t b = 0; b < BUNDLE_COUNT; ++b) {
    lim[b] = bundle_limits(static_cast<BundleId>(b), p.width);
    // A batch count must fit its count field as well as the capacity.
    uint32_t cap = std::min(lim[b].capacity, (1u << lim[b].count_bits) - 1);
    plans[b] = plan_batches(p, b, cap);
  }
  // The decoder moves the x cursor to the y cursor's entry after each row's
  // refills, so both offset bundles must share one batch structure.
  plans[BUNDLE_X_OFFSETS] = plans[BUNDLE_Y_OFFSETS];

  Emitter counting;
  run_plane(p, lim, plans, counting);
  Trees trees;
  // A tree whose symbols never occur is still chosen, from an all-zero histogram, and described in
  // the stream.
  for (uint32_t t = 0; t < TREE_COUNT; ++t) trees.t[t] = choose_tree(counting.hist[t]);

  for (uint32_t t = 0; t < TREE_COUNT; ++t) write_tree(out, trees.t[t]);
  Emitter writing;
  writing.q = &out;
  writing.trees = &trees;
  run_plane(p, lim, plans, writing);
}

}  // namespace vexo
