#include "sdk/decode/video/bundles.h"

#include <algorithm>

#include "sdk/decode/video/fast_bits.h"

namespace vexo {
namespace {

uint32_t floor_log2(uint32_t x) { return 31u - uint32_t(__builtin_clz(x)); }

// Bytes a block may take beyond the end of a batch: up to 64 colours or runs
// and 8 pattern bytes after a single check. Other bundles are never read
// beyond their batch.
constexpr uint32_t BEYOND[BUNDLE_COUNT] = {0, 0, 64, 8, 0, 0, 0, 0, 64};

// Bytes a restarted block may take from 4 bytes into the storage: colours,
// pattern bytes, runs, one DC value or one offset.
constexpr uint32_t RESTART_READ[BUNDLE_COUNT] = {0, 0, 64, 8, 1, 1, 2, 2, 64};

// Restart position: a restarted bundle hands out values from here.
constexpr uint32_t RESTART_OFFSET = 4;

// Storage bytes a block may read at or beyond `bytes` are made defined
// (zero) before they can be read, so that what an exhausted or short bundle
// yields never depends on earlier planes or frames.
void ensure_defined(Bundle& b, uint32_t bytes) {
  bytes = std::min(bytes, b.size);
  if (bytes > b.zeroed) {
    std::memset(b.storage + b.zeroed, 0, bytes - b.zeroed);
    b.zeroed = bytes;
  }
}

// Starts a batch of n entries, or ends the bundle when n is 0 or too large.
// Returns false when the bundle was ended.
bool start_batch(Bundle& b, uint32_t id, uint32_t n) {
  if (n == 0 || n > b.capacity) {
    end_bundle(b);
    return false;
  }
  uint32_t bytes = n * bundle_entry_bytes(id);
  ensure_defined(b, bytes + BEYOND[id]);
  b.cursor = b.storage;
  b.end = b.storage + bytes;
  return true;
}

// Block types: a fill, or symbols below 12 with repeat codes 12..15 that
// repeat the last value 4, 8, 12 or 32 times. A repeat that overshoots the
// count stops the batch there; the batch keeps its announced length.
void fill_block_types(BitReader& reader, Bundle& b, uint32_t n) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  if (read_bit(r)) {
    std::memset(out, int(read_bits(r, 4)), n);
    return;
  }
  static constexpr uint32_t REPEAT[4] = {4, 8, 12, 32};
  const CodeTree& tree = b.tree;
  uint32_t last = 0, i = 0;
  while (i < n) {
    if (out_of_data(r, tree.longest)) [[unlikely]] {
      end_bundle(b);
      return;
    }
    uint32_t s = read_symbol(r, tree);
    if (s < 12) {
      out[i++] = uint8_t(s);
      last = s;
      continue;
    }
    uint32_t rep = REPEAT[s - 12];
    if (rep > n - i) return;
    std::memset(out + i, int(last), rep);
    i += rep;
  }
}

void build_pairs(const CodeTree& first, const CodeTree& second, uint16_t* out) {
  for (uint32_t b = 0; b < (1u << SYMBOL_PAIR_BITS); ++b) {
    uint32_t e1 = first.lookup[b & ((1u << PREFIX_PEEK_BITS) - 1)];
    uint32_t l1 = e1 >> 4, left = SYMBOL_PAIR_BITS - l1;
    // Only the bits after the first code are known; a second code no
    // longer than them is found among them alone.
    uint32_t e2 = second.lookup[(b >> l1) & ((1u << left) - 1)];
    uint32_t l2 = e2 >> 4;
    out[b] = l2 <= left ? uint16_t(SYMBOL_PAIR_FULL | (l1 + l2) << 8 | (e1 & 15) << 4 | (e2 & 15))
                        : uint16_t(l1 << 8 | (e1 & 15));
  }
}

// Decodes one pair through table; second is the tree of the second symbol.
// Returns first × 16 + second.
inline uint32_t read_pair(BitReader& r, const uint16_t* table, const CodeTree& second) {
  // Enough bits held for both codes (at most 7 each).
  if (r.bits < 2 * PREFIX_PEEK_BITS) bit_reader_load(r);
  uint32_t e = table[uint32_t(r.cache) & ((1u << SYMBOL_PAIR_BITS) - 1)];
  skip_bits(r, (e >> 8) & 15);
  if (e & SYMBOL_PAIR_FULL) [[likely]]
    return e & 0xFF;
  uint32_t e2 = second.lookup[uint32_t(r.cache) & ((1u << PREFIX_PEEK_BITS) - 1)];
  skip_bits(r, e2 >> 4);
  return (e & 15) * 16 + (e2 & 15);
}

// Colours: high nibble through the context tree of the previous high nibble,
// low nibble through the bundle's own tree; both through one pair lookup when
// their codes are short. Returns false when out of data.
template <bool PRE_I>
bool fill_colours(BitReader& reader, PlaneBundles& pb, Bundle& b, uint32_t n) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  const CodeTree& low = b.tree;
  uint32_t ctx = pb.colour_context;
  if (read_bit(r)) {
    // One colour for the whole batch.
    const CodeTree& high = pb.colour_trees[ctx];
    if (out_of_data(r, high.longest)) return false;
    uint32_t h = read_symbol(r, high);
    uint32_t v = h * 16 + read_symbol(r, low);
    pb.colour_context = h;
    std::memset(out, PRE_I ? remap_pre_i_colour(v) : uint8_t(v), n);
    return true;
  }
  if (!pb.colour_pairs_ready) {
    for (uint32_t c = 0; c < 16; ++c) build_pairs(pb.colour_trees[c], low, pb.colour_pairs[c]);
    pb.colour_pairs_ready = true;
  }
  bool ok = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (out_of_data(r, pb.colour_trees[ctx].longest)) [[unlikely]] {
      ok = false;
      break;
    }
    uint32_t v = read_pair(r, pb.colour_pairs[ctx], low);
    ctx = v >> 4;
    out[i] = PRE_I ? remap_pre_i_colour(v) : uint8_t(v);
  }
  pb.colour_context = ctx;
  return ok;
}

// Patterns: two symbols per byte, low nibble first.
bool fill_patterns(BitReader& reader, PlaneBundles& pb, Bundle& b, uint32_t n) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  const CodeTree& tree = b.tree;
  if (!pb.pattern_pairs_ready) {
    build_pairs(tree, tree, pb.pattern_pairs);
    pb.pattern_pairs_ready = true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (out_of_data(r, tree.longest)) [[unlikely]]
      return false;
    uint32_t v = read_pair(r, pb.pattern_pairs, tree);  // low nibble first
    out[i] = uint8_t((v >> 4) | (v << 4));
  }
  return true;
}

// Offsets: magnitude 0..15 and, when not zero, a sign bit (1 = negative).
bool fill_offsets(BitReader& reader, Bundle& b, uint32_t n) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  if (read_bit(r)) {
    uint32_t v = read_bits(r, 4);
    if (v && read_bit(r)) v = 0u - v;
    std::memset(out, int(uint8_t(v)), n);
    return true;
  }
  const CodeTree& tree = b.tree;
  for (uint32_t i = 0; i < n; ++i) {
    if (out_of_data(r, tree.longest)) [[unlikely]]
      return false;
    uint32_t v = read_symbol(r, tree);
    if (v && read_bit(r)) v = 0u - v;
    out[i] = uint8_t(v);
  }
  return true;
}

bool fill_runs(BitReader& reader, Bundle& b, uint32_t n) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  if (read_bit(r)) {
    std::memset(out, int(read_bits(r, 4)), n);
    return true;
  }
  const CodeTree& tree = b.tree;
  for (uint32_t i = 0; i < n; ++i) {
    if (out_of_data(r, tree.longest)) [[unlikely]]
      return false;
    out[i] = uint8_t(read_symbol(r, tree));
  }
  return true;
}

// DC values: a start value, then groups of up to 8 differences of a common
// bit width (width 0: the group repeats the current value).
// A DC group: the 4-bit width w, then up to eight differences of w bits,
// each followed by a sign bit when it is not zero. Taken without branches
// through a FastBits view while the data goes on far enough for a group (4 +
// 8 × 16 bits) and the view's 8-byte loads; then the plane reader itself
// reads the rest, checking data_limit before every group as it must (well
// before the end the check cannot fail).
constexpr uint32_t kDcGroupReach = 17 + 8 + 8;

bool fill_dc(BitReader& reader, Bundle& b, uint32_t n, bool inter) {
  LocalReader lr(reader);
  BitReader& r = lr.r;
  uint8_t* out = b.storage;
  uint32_t cur;
  if (inter) {
    cur = read_bits(r, 10);
    if (cur && read_bit(r)) cur = 0u - cur;
  } else {
    cur = read_bits(r, 11);
  }
  uint16_t v = uint16_t(cur);
  std::memcpy(out, &v, 2);
  uint32_t i = 1;
  if (i < n && r.pos < r.end && r.end - r.pos >= kDcGroupReach) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(r.pos);
    const uint8_t* safe_end = reinterpret_cast<const uint8_t*>(r.end) - kDcGroupReach;
    FastBits s = fast_bits_enter(r, base);
    while (i < n && s.p <= safe_end) {
      const uint32_t group = std::min(8u, n - i);
      refill(s);
      const uint32_t w = uint32_t(s.buf) & 15u;
      consume(s, 4);
      const uint64_t mask = (uint64_t(1) << w) - 1;
      for (uint32_t j = 0; j < group; ++j, ++i) {
        if (j == 3 || j == 6) refill(s);  // three values take at most 48 bits
        const uint32_t d = uint32_t(s.buf & mask);
        const uint32_t nonzero = d != 0;
        const uint32_t negative = 0u - (uint32_t(s.buf >> w) & nonzero);
        consume(s, w + nonzero);
        cur += (d ^ negative) - negative;
        v = uint16_t(cur);
        std::memcpy(out + 2 * i, &v, 2);
      }
    }
    fast_bits_leave(r, s, base);
  }
  while (i < n) {
    const uint32_t group = std::min(8u, n - i);
    if (out_of_data(r, 4)) [[unlikely]]
      return false;
    const uint32_t w = read_bits(r, 4);
    for (uint32_t j = 0; j < group; ++j, ++i) {
      if (w) {
        uint32_t d = read_bits(r, w);
        if (d && read_bit(r)) d = 0u - d;
        cur += d;
      }
      v = uint16_t(cur);
      std::memcpy(out + 2 * i, &v, 2);
    }
  }
  return true;
}

}  // namespace

BundleLimits bundle_limits(BundleId id, uint32_t width) {
  uint32_t bw = width / 8;
  uint32_t units;  // what the limits grow with
  switch (id) {
    case BUNDLE_DOUBLED_BLOCK_TYPES:
      units = width / 16;
      break;
    case BUNDLE_COLOURS:
      units = 64 * bw;
      break;
    case BUNDLE_PATTERNS:
      units = 8 * bw;
      break;
    case BUNDLE_RUNS:
      units = 48 * bw;
      break;
    default:
      units = bw;
      break;
  }
  BundleLimits l;
  l.count_bits = floor_log2(units + 511) + 1;
  if (id == BUNDLE_INTRA_DC || id == BUNDLE_INTER_DC)
    l.capacity = ((2 * bw + 1039) & ~15u) / 2;
  else
    l.capacity = (units + 527) & ~15u;
  return l;
}

bool setup_plane_bundles(PlaneBundles& pb, const BundleStorage& storage, uint32_t width,
                         bool pre_i) {
  for (uint32_t id = 0; id < BUNDLE_COUNT; ++id) {
    Bundle& b = pb.bundle[id];
    BundleLimits l = bundle_limits(BundleId(id), width);
    b.storage = storage.start[id];
    b.size = storage.sizes.bytes[id];
    // A storage must hold a restarted block's values.
    const uint32_t restart_end = RESTART_OFFSET + RESTART_READ[id];
    if (!b.storage || b.size < restart_end || b.size < BEYOND[id] + 16) return false;
    uint32_t fit = (b.size - BEYOND[id]) / bundle_entry_bytes(id);
    b.count_bits = l.count_bits;
    b.capacity = std::min(l.capacity, fit);
    b.cursor = b.end = b.storage;
    b.zeroed = 0;
    ensure_defined(b, restart_end);
  }
  // The x cursor follows the y cursor's index, so both share one capacity.
  Bundle& bx = pb.bundle[BUNDLE_X_OFFSETS];
  Bundle& by = pb.bundle[BUNDLE_Y_OFFSETS];
  bx.capacity = by.capacity = std::min(bx.capacity, by.capacity);
  pb.colour_context = 0;
  pb.pre_i = pre_i;
  pb.colour_pairs_ready = pb.pattern_pairs_ready = false;
  return true;
}

void read_plane_trees(BitReader& r, PlaneBundles& pb) {
  read_code_tree(r, pb.bundle[BUNDLE_BLOCK_TYPES].tree);
  read_code_tree(r, pb.bundle[BUNDLE_DOUBLED_BLOCK_TYPES].tree);
  for (CodeTree& t : pb.colour_trees) read_code_tree(r, t);
  read_code_tree(r, pb.bundle[BUNDLE_COLOURS].tree);
  read_code_tree(r, pb.bundle[BUNDLE_PATTERNS].tree);
  read_code_tree(r, pb.bundle[BUNDLE_X_OFFSETS].tree);
  read_code_tree(r, pb.bundle[BUNDLE_Y_OFFSETS].tree);
  read_code_tree(r, pb.bundle[BUNDLE_RUNS].tree);
  pb.colour_context = 0;
  pb.colour_pairs_ready = pb.pattern_pairs_ready = false;
}

void refill_bundle(BitReader& reader, PlaneBundles& pb, BundleId id) {
  Bundle& b = pb.bundle[id];
  if (b.cursor != b.end) return;
  BitReader& r = reader;
  uint32_t n = read_bits(r, b.count_bits);
  if (start_batch(b, id, n)) {
    bool ok = true;
    switch (id) {
      case BUNDLE_BLOCK_TYPES:
      case BUNDLE_DOUBLED_BLOCK_TYPES:
        fill_block_types(r, b, n);
        break;
      case BUNDLE_COLOURS:
        ok = pb.pre_i ? fill_colours<true>(r, pb, b, n) : fill_colours<false>(r, pb, b, n);
        break;
      case BUNDLE_PATTERNS:
        ok = fill_patterns(r, pb, b, n);
        break;
      case BUNDLE_X_OFFSETS:
      case BUNDLE_Y_OFFSETS:
        ok = fill_offsets(r, b, n);
        break;
      case BUNDLE_INTRA_DC:
        ok = fill_dc(r, b, n, false);
        break;
      case BUNDLE_INTER_DC:
        ok = fill_dc(r, b, n, true);
        break;
      case BUNDLE_RUNS:
        ok = fill_runs(r, b, n);
        break;
      default:
        break;
    }
    if (!ok) end_bundle(b);
  }
}

void refill_row(BitReader& r, PlaneBundles& pb) {
  refill_bundle(r, pb, BUNDLE_BLOCK_TYPES);
  refill_bundle(r, pb, BUNDLE_DOUBLED_BLOCK_TYPES);
  refill_bundle(r, pb, BUNDLE_COLOURS);
  refill_bundle(r, pb, BUNDLE_PATTERNS);
  refill_bundle(r, pb, BUNDLE_X_OFFSETS);
  refill_bundle(r, pb, BUNDLE_Y_OFFSETS);
  Bundle& bx = pb.bundle[BUNDLE_X_OFFSETS];
  Bundle& by = pb.bundle[BUNDLE_Y_OFFSETS];
  bx.cursor = bx.storage + (by.cursor - by.storage);
  // x values are now taken as far as y's batch reaches.
  ensure_defined(bx, uint32_t(by.end - by.storage));
  refill_bundle(r, pb, BUNDLE_INTRA_DC);
  refill_bundle(r, pb, BUNDLE_INTER_DC);
  refill_bundle(r, pb, BUNDLE_RUNS);
}

}  // namespace vexo
