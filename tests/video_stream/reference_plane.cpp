/*
 * Decodes one plane step by step in plain code, so that its pixels, mask, unchanged count and end
 * position can be compared with those of decode_plane. The code trees are read first; then each
 * row of 8×8 blocks refills the bundles that have been used up, and its blocks take their types,
 * colours, offsets and other values from them. Bundles and blocks share one Reader, so the order
 * of reads is part of the format. Coefficients, residues, inverse transforms and the code, scan
 * and quantizer tables come from the sdk headers.
 */
#include "tests/video_stream/reference_plane.h"

#include <cstring>

#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/prefix_codes.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/scan_patterns.h"
#include "sdk/decode/video/transform.h"

namespace vexo::test {
namespace {

// A little-endian bit reader that takes 32-bit words and hands out the lowest bits first. The
// unread bits sit at the bottom of buffer, with zeros above them.
struct Reader {
  const uint8_t* base;
  uint64_t size;  // bytes of data; later bytes read as zero
  uint64_t word;  // offset of the next word to load
  uint32_t buffer;
  uint32_t bits_left;
  uint64_t limit;  // size + 4

  uint32_t load(uint64_t at) const {
    uint32_t w = 0;
    // Bytes past the data count as zero, so a word that straddles the end keeps its real bytes:
    // with two bytes 01 02 left it loads 0x0201.
    for (uint32_t i = 0; i < 4; ++i)
      if (at + i < size) w |= uint32_t(base[at + i]) << (8 * i);
    return w;
  }
  uint32_t bits(uint32_t n) {
    uint32_t mask = (1u << n) - 1;
    if (bits_left >= n) {
      uint32_t v = buffer & mask;
      buffer >>= n;
      bits_left -= n;
      return v;
    }
    // Too few bits are held, so the value joins the old bits, as its low part, to the start of the
    // next word. With 3 bits held and n = 7, 4 come from the new word and 28 remain.
    uint32_t w = load(word);
    word += 4;
    uint32_t v = uint32_t((uint64_t(buffer) | (uint64_t(w) << bits_left)) & mask);
    buffer = uint32_t(uint64_t(w) >> (n - bits_left));
    bits_left = bits_left + 32 - n;
    return v;
  }
  // The shared readers take the real reader type; its single-buffer state
  // (position, held bits) is read back the same way the decoder defines it.
  template <typename F>
  void with_bit_reader(F f) {
    // Lends the current position to a BitReader, lets f read from it, and takes the position back,
    // so both kinds of reads continue in one stream.
    BitReader r;
    r.cache = buffer;
    r.bits = bits_left;
    r.pos = reinterpret_cast<uintptr_t>(base) + word;
    r.end = reinterpret_cast<uintptr_t>(base) + size;
    r.limit = r.end + 4;
    f(r);
    bits_left = stream_bits_left(r);
    // The cache may hold more than bits_left bits; the extra ones are cleared because symbol and
    // bits combine buffer with the next word by OR.
    buffer = uint32_t(r.cache & ((uint64_t(1) << bits_left) - 1));
    word = stream_pos(r) - reinterpret_cast<uintptr_t>(base);
  }
};

// A prefix code table plus the map from the index of a matched code to its symbol.
struct Tree {
  uint32_t table;
  uint8_t map[16];
};

uint32_t longest(uint32_t table) {
  uint32_t l = 0;
  for (const PrefixCode& c : PREFIX_TABLES.codes[table])
    if (c.length > l) l = c.length;
  return l;
}

// Symbol through tree; returns -1 when a guarded peek needs a word at or
// beyond the limit.
int32_t symbol(Reader& r, const Tree& t, bool guarded) {
  // The peek covers the longest code of the table, so the guard can fail near the end even where a
  // shorter code would have fitted in the held bits.
  uint32_t L = longest(t.table);
  uint64_t peek;
  uint32_t w = 0;
  if (r.bits_left >= L) {
    peek = r.buffer;
  } else {
    if (guarded && r.word >= r.limit) return -1;
    w = r.load(r.word);
    peek = uint64_t(r.buffer) | (uint64_t(w) << r.bits_left);
  }
  for (uint32_t i = 0; i < 16; ++i) {
    const PrefixCode& c = PREFIX_TABLES.codes[t.table][i];
    if ((peek & ((1u << c.length) - 1)) != c.bits) continue;
    // The peeked word is consumed only when the matched code reaches into it; otherwise word stays
    // put and the same word is loaded again later.
    if (c.length <= r.bits_left) {
      r.buffer >>= c.length;
      r.bits_left -= c.length;
    } else {
      r.word += 4;
      r.buffer = uint32_t(uint64_t(w) >> (c.length - r.bits_left));
      r.bits_left = r.bits_left + 32 - c.length;
    }
    return t.map[i];
  }
  return -2;  // a complete code always matches
}

// Reads a table number and the order of the 16 symbols, given either as a list of leading symbols
// or as merge decisions.
Tree read_tree(Reader& r) {
  Tree t;
  t.table = r.bits(4);
  for (uint32_t i = 0; i < 16; ++i) t.map[i] = uint8_t(i);
  // Table 0 keeps the identity map and has no further bits in the stream.
  if (t.table == 0) return t;
  if (r.bits(1)) {
    uint32_t k = r.bits(3);
    bool used[16] = {};
    for (uint32_t i = 0; i <= k; ++i) {
      t.map[i] = uint8_t(r.bits(4));
      used[t.map[i]] = true;
    }
    // Symbols not listed follow in ascending order. A repeated symbol leaves more of them than
    // free places, hence the bound: the list 5, 5, 1 leaves 14 symbols for 13 places, and 15 is
    // dropped.
    uint32_t pos = k + 1;
    for (uint32_t v = 0; v < 16; ++v)
      if (!used[v] && pos < 16) t.map[pos++] = uint8_t(v);
    return t;
  }
  uint32_t d = r.bits(2);
  std::vector<uint8_t> list(t.map, t.map + 16);
  // Merges neighbouring groups of 1, 2, 4 and 8 symbols for d + 1 passes. A 1 bit takes the next
  // symbol from the second group; once one group is empty the other is copied without reading
  // bits.
  for (uint32_t g = 0; g <= d; ++g) {
    uint32_t s = 1u << g;
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < 16; p += 2 * s) {
      uint32_t a = p, b = p + s;
      while (a < p + s && b < p + 2 * s) out.push_back(r.bits(1) ? list[b++] : list[a++]);
      while (a < p + s) out.push_back(list[a++]);
      while (b < p + 2 * s) out.push_back(list[b++]);
    }
    list = out;
  }
  std::copy(list.begin(), list.end(), t.map);
  return t;
}

// Floor of the base-2 logarithm; 0 gives 0.
uint32_t lg(uint32_t x) {
  uint32_t l = 0;
  while (x >>= 1) ++l;
  return l;
}

// A queue of decoded values of one kind, filled by refill and consumed by the blocks. u8 and s16
// don't check end, so callers use restart or exhausted first.
struct RefBundle {
  std::vector<uint8_t> storage;
  int64_t cursor = 0, end = 0;  // byte offsets
  uint32_t count_bits = 0, capacity = 0;
  Tree tree{};
  bool exhausted() const { return cursor >= end; }
  // Ends the bundle for good: cursor and end differ, so refill returns early from now on, while
  // exhausted stays true.
  void finish() {
    cursor = 4;
    end = 0;
  }
  // Lets a block read from a used-up bundle by going back to byte 4, where it gets whatever the
  // storage still holds.
  void restart() {
    if (exhausted()) cursor = 4;
  }
  uint8_t u8() { return storage[size_t(cursor++)]; }
  int16_t s16() {
    int16_t v;
    std::memcpy(&v, &storage[size_t(cursor)], 2);
    cursor += 2;
    return v;
  }
};

struct State {
  Reader r;
  RefBundle b[BUNDLE_COUNT];
  Tree colour_trees[16];
  // High nibble of the last colour read, which picks the tree for the next one. It carries over
  // from one refill to the next.
  uint32_t ctx = 0;
  bool pre_i = false;
};

void refill(State& st, uint32_t id) {
  RefBundle& b = st.b[id];
  // Only a bundle consumed exactly to its end reads a new count; one with values left, or one that
  // finish has ended, reads no bits.
  if (b.cursor != b.end) return;
  Reader& r = st.r;
  uint32_t n = r.bits(b.count_bits);
  if (n == 0 || n > b.capacity) {
    b.finish();
    return;
  }
  b.cursor = 0;
  // DC values take two bytes each, and cursor and end count bytes.
  b.end = (id == BUNDLE_INTRA_DC || id == BUNDLE_INTER_DC) ? 2 * n : n;
  uint8_t* s = b.storage.data();
  auto fail = [&] { b.finish(); };
  switch (id) {
    case BUNDLE_BLOCK_TYPES:
    case BUNDLE_DOUBLED_BLOCK_TYPES: {
      if (r.bits(1)) {
        uint32_t v = r.bits(4);
        for (uint32_t i = 0; i < n; ++i) s[i] = uint8_t(v);
        return;
      }
      uint32_t last = 0, i = 0;
      while (i < n) {
        int32_t v = symbol(r, b.tree, true);
        if (v < 0) return fail();
        if (v < 12) {
          s[i++] = uint8_t(v);
          last = uint32_t(v);
          continue;
        }
        // Symbols 12 to 15 repeat the last type 4, 8, 12 or 32 times; before the first type that
        // is type 0.
        uint32_t rep = v == 12 ? 4 : v == 13 ? 8 : v == 14 ? 12 : 32;
        // A repeat that doesn't fit stops the refill but keeps the bundle at n values, so the
        // remaining ones are old storage bytes.
        if (rep > n - i) return;
        for (uint32_t k = 0; k < rep; ++k) s[i++] = uint8_t(last);
      }
      return;
    }
    case BUNDLE_COLOURS: {
      bool fill = r.bits(1);
      for (uint32_t i = 0; i < (fill ? 1 : n); ++i) {
        int32_t h = symbol(r, st.colour_trees[st.ctx], true);
        if (h < 0) return fail();
        st.ctx = uint32_t(h);
        // Only the high nibble is guarded; once it has been read, the low nibble is read too, with
        // zero bits past the data.
        uint32_t v = uint32_t(h) * 16 + uint32_t(symbol(r, b.tree, false));
        if (st.pre_i) {
          // Turns sign and magnitude into an offset from 128: 0x05 becomes 133 and 0x85 becomes
          // 123. The context above keeps the nibble from before this step.
          uint32_t m = v & 0x7F;
          v = (v < 128 ? m + 128 : 128 - m) & 0xFF;
        }
        s[i] = uint8_t(v);
      }
      if (fill)
        for (uint32_t i = 1; i < n; ++i) s[i] = s[0];
      return;
    }
    case BUNDLE_PATTERNS:
      for (uint32_t i = 0; i < n; ++i) {
        int32_t lo = symbol(r, b.tree, true);
        if (lo < 0) return fail();
        // The low nibble, for the left four pixels, comes first in the stream.
        s[i] = uint8_t(lo + 16 * symbol(r, b.tree, false));
      }
      return;
    case BUNDLE_X_OFFSETS:
    case BUNDLE_Y_OFFSETS:
      if (r.bits(1)) {
        int32_t v = int32_t(r.bits(4));
        if (v && r.bits(1)) v = -v;
        for (uint32_t i = 0; i < n; ++i) s[i] = uint8_t(v);
        return;
      }
      for (uint32_t i = 0; i < n; ++i) {
        int32_t v = symbol(r, b.tree, true);
        if (v < 0) return fail();
        // The sign bit exists only for nonzero values. The byte stored is two's complement, which
        // source reads back as int8_t.
        if (v && r.bits(1)) v = -v;
        s[i] = uint8_t(v);
      }
      return;
    case BUNDLE_RUNS:
      if (r.bits(1)) {
        uint32_t v = r.bits(4);
        for (uint32_t i = 0; i < n; ++i) s[i] = uint8_t(v);
        return;
      }
      for (uint32_t i = 0; i < n; ++i) {
        int32_t v = symbol(r, b.tree, true);
        if (v < 0) return fail();
        s[i] = uint8_t(v);
      }
      return;
    default: {  // DC
      int32_t cur;
      if (id == BUNDLE_INTRA_DC) {
        cur = int32_t(r.bits(11));
      } else {
        cur = int32_t(r.bits(10));
        if (cur && r.bits(1)) cur = -cur;
      }
      auto store = [&](uint32_t i) {
        int16_t v = int16_t(uint16_t(cur));
        std::memcpy(s + 2 * i, &v, 2);
      };
      store(0);
      uint32_t i = 1;
      while (i < n) {
        uint32_t group = n - i < 8 ? n - i : 8;
        // The limit is checked once per group of up to 8 values, before its 4-bit width; the
        // differences themselves then read on unguarded.
        if (r.bits_left < 4 && r.word >= r.limit) return fail();
        uint32_t w = r.bits(4);
        for (uint32_t j = 0; j < group; ++j, ++i) {
          // Width 0 repeats the current value through the group without reading bits. Otherwise
          // each value adds a signed difference: 100 with magnitude 5 and sign 1 gives 95, wrapped
          // to 16 bits.
          if (w) {
            int32_t d = int32_t(r.bits(w));
            if (d && r.bits(1)) d = -d;
            cur = int16_t(uint16_t(cur + d));
          }
          store(i);
        }
      }
      return;
    }
  }
}

}  // namespace

ReferenceResult reference_decode_plane(const PlaneDecodeInput& in) {
  State st;
  const uintptr_t base = reinterpret_cast<uintptr_t>(in.start);
  st.r = Reader{in.start, uint64_t(reinterpret_cast<uintptr_t>(in.data_end) - base), 0, 0, 0, 0};
  st.r.limit = st.r.size + 4;
  st.pre_i = in.pre_i;
  const uint32_t W = in.width, H = in.height, P = in.pitch, bw = W / 8;
  for (uint32_t id = 0; id < BUNDLE_COUNT; ++id) {
    uint32_t units = id == BUNDLE_DOUBLED_BLOCK_TYPES ? W / 16
                     : id == BUNDLE_COLOURS           ? 64 * bw
                     : id == BUNDLE_PATTERNS          ? 8 * bw
                     : id == BUNDLE_RUNS              ? 48 * bw
                                                      : bw;
    // For a width of 96, block types have 12 units: lg(523) + 1 = 10 count bits and a capacity of
    // 528. Ten bits can hold up to 1023, which is why refill checks the capacity.
    st.b[id].count_bits = lg(units + 511) + 1;
    st.b[id].capacity = (id == BUNDLE_INTRA_DC || id == BUNDLE_INTER_DC)
                            ? ((2 * bw + 1039) & ~15u) / 2
                            : (units + 527) & ~15u;
    // Only the sizes of the caller's storages are used; the values live in separate zeroed memory.
    st.b[id].storage.assign(in.storage->sizes.bytes[id], 0);
  }
  Reader& r = st.r;
  st.b[BUNDLE_BLOCK_TYPES].tree = read_tree(r);
  st.b[BUNDLE_DOUBLED_BLOCK_TYPES].tree = read_tree(r);
  for (Tree& t : st.colour_trees) t = read_tree(r);
  for (uint32_t id :
       {BUNDLE_COLOURS, BUNDLE_PATTERNS, BUNDLE_X_OFFSETS, BUNDLE_Y_OFFSETS, BUNDLE_RUNS})
    st.b[id].tree = read_tree(r);
  st.ctx = 0;

  uint8_t dummy = 0;
  // Without a mask, pitch and step are 0, so index stays 0 and each mark lands in dummy.
  uint8_t* mask_row = in.mask ? in.mask : &dummy;
  const uint32_t mask_pitch = in.mask ? in.mask_pitch : 0, step = in.mask ? in.mask_step : 0;
  uint32_t unchanged = 0;
  // Kept across blocks: pixels that a broken run block doesn't reach show those of the previous
  // run block.
  uint8_t scratch[64] = {};
  RefBundle& types = st.b[BUNDLE_BLOCK_TYPES];
  RefBundle& doubled = st.b[BUNDLE_DOUBLED_BLOCK_TYPES];
  RefBundle& colours = st.b[BUNDLE_COLOURS];
  RefBundle& patterns = st.b[BUNDLE_PATTERNS];
  RefBundle& runs = st.b[BUNDLE_RUNS];
  RefBundle& xo = st.b[BUNDLE_X_OFFSETS];
  RefBundle& yo = st.b[BUNDLE_Y_OFFSETS];

  auto put = [&](uint8_t* d, uint32_t c, uint32_t row, uint32_t v) {
    d[size_t(row) * P + c] = uint8_t(v);
  };
  auto source = [&](uint64_t y, uint64_t x) -> const uint8_t* {
    // Only the y bundle is tested, since the two cursors move together.
    if (yo.exhausted()) {
      yo.cursor = 4;
      xo.cursor = 4;
    }
    int32_t dy = int8_t(yo.u8()), dx = int8_t(xo.u8());
    int64_t off = int64_t(y * P + x) + dx + int64_t(dy) * P;
    // The check is on the linear offset, not on x and y apart, so a block may cross the side edge
    // of a row. On nullptr the block keeps its pixels and reads no residue or coefficients.
    if (off < 0 || off > int64_t(P) * (int64_t(H) - 8) + int64_t(W) - 8) return nullptr;
    return in.ref + off;
  };
  auto run_fill = [&]() {
    const uint8_t* scan = RUN_SCAN_PATTERNS[r.bits(4)];
    colours.restart();
    runs.restart();
    uint32_t left = 64, i = 0;
    do {
      // Stored lengths are one less than the run. A run longer than what is left ends the block
      // early.
      uint32_t n = runs.u8() + 1u;
      if (n > left) break;
      left -= n;
      if (r.bits(1)) {
        uint8_t v = colours.u8();
        for (uint32_t j = 0; j < n; ++j) scratch[scan[i + j]] = v;
      } else {
        for (uint32_t j = 0; j < n; ++j) scratch[scan[i + j]] = colours.u8();
      }
      i += n;
    } while (left > 1);
    // A single remaining pixel has no run entry, only a colour: runs of 16, 16, 16 and 15 leave
    // pixel 63.
    if (i == 63) scratch[scan[63]] = colours.u8();
  };
  auto coefficients = [&](RefBundle& dc, int16_t* block) {
    dc.restart();
    std::memset(block, 0, 128);
    block[0] = dc.s16();
    r.with_bit_reader([&](BitReader& br) { read_dct_coefficients(br, block); });
    // The quantizer index follows the coefficients in the stream, so it can only be read after
    // them.
    return r.bits(4);
  };

  for (uint32_t y = 0; y < H; y += 8) {
    refill(st, BUNDLE_BLOCK_TYPES);
    refill(st, BUNDLE_DOUBLED_BLOCK_TYPES);
    refill(st, BUNDLE_COLOURS);
    refill(st, BUNDLE_PATTERNS);
    refill(st, BUNDLE_X_OFFSETS);
    refill(st, BUNDLE_Y_OFFSETS);
    // Brings the pair back in step when only one of the two bundles was refilled or ended.
    xo.cursor = yo.cursor;
    refill(st, BUNDLE_INTRA_DC);
    refill(st, BUNDLE_INTER_DC);
    refill(st, BUNDLE_RUNS);
    uint32_t x = 0, remaining = W, index = 0;
    while (remaining) {
      uint32_t advance = 8;
      // Out of data or types: the rest of the row is walked without touching pixels, mask or
      // count.
      if (r.word >= r.limit || types.exhausted()) {
        x += 8;
        remaining -= 8;
        index += step;
        continue;
      }
      uint32_t t = types.u8();
      uint8_t* d = in.dst + size_t(y) * P + x;
      auto mark = [&] { mask_row[index / 2] = 1; };
      switch (t) {
        case 0:
          for (uint32_t rr = 0; rr < 8; ++rr)
            for (uint32_t c = 0; c < 8; ++c) put(d, c, rr, in.ref[size_t(y + rr) * P + x + c]);
          // With a mask, a block counts as unchanged only if its mask byte is still clear.
          if (mask_pitch == 0 || mask_row[index / 2] == 0) ++unchanged;
          break;
        case 2: {
          mark();
          const uint8_t* s = source(y, x);
          if (s)
            for (uint32_t rr = 0; rr < 8; ++rr) {
              // In place, source and target can overlap, so each row is loaded whole before it is
              // stored; later rows may read rows just written.
              uint8_t row[8];
              std::memcpy(row, s + size_t(rr) * P, 8);
              std::memcpy(d + size_t(rr) * P, row, 8);
            }
          break;
        }
        case 3:
          mark();
          run_fill();
          for (uint32_t rr = 0; rr < 8; ++rr)
            for (uint32_t c = 0; c < 8; ++c) put(d, c, rr, scratch[rr * 8 + c]);
          break;
        case 4: {
          mark();
          const uint8_t* s = source(y, x);
          if (s) {
            int8_t residue[64];
            uint32_t m = r.bits(7);
            r.with_bit_reader([&](BitReader& br) { read_residue(br, m, residue); });
            residue_add(residue, d, s, P);
          }
          break;
        }
        case 5: {
          mark();
          int16_t block[64];
          uint32_t q = coefficients(st.b[BUNDLE_INTRA_DC], block);
          idct_put(block, INTRA_QUANT[q], d, P);
          break;
        }
        case 6: {
          colours.restart();
          mark();
          uint8_t v = colours.u8();
          for (uint32_t rr = 0; rr < 8; ++rr)
            for (uint32_t c = 0; c < 8; ++c) put(d, c, rr, v);
          break;
        }
        case 7: {
          mark();
          const uint8_t* s = source(y, x);
          if (s) {
            int16_t block[64];
            uint32_t q = coefficients(st.b[BUNDLE_INTER_DC], block);
            idct_add(block, INTER_QUANT[q], d, s, P);
          }
          break;
        }
        case 8: {
          colours.restart();
          uint8_t c0 = colours.u8(), c1 = colours.u8();
          mark();
          patterns.restart();
          for (uint32_t rr = 0; rr < 8; ++rr) {
            uint8_t bits = patterns.u8();
            // Bit 0 is the leftmost pixel: pattern 0x05 gives c1 to columns 0 and 2.
            for (uint32_t c = 0; c < 8; ++c) put(d, c, rr, (bits >> c) & 1 ? c1 : c0);
          }
          break;
        }
        case 9:
          mark();
          colours.restart();
          for (uint32_t rr = 0; rr < 8; ++rr)
            for (uint32_t c = 0; c < 8; ++c) put(d, c, rr, colours.u8());
          break;
        case 1: {
          // No room for 16 pixels: the type is skipped like an unknown one, 8 pixels wide and
          // unmarked.
          if (remaining < 16) break;
          auto mark_both = [&] {
            mask_row[index / 2] = 1;
            mask_row[(index + step) / 2] = 1;
          };
          // On odd block rows the 16×16 block above already wrote these pixels, so nothing is read
          // and only the mask and position move on.
          if ((y & 8) || doubled.exhausted()) {
            mark_both();
            advance = 16;
            break;
          }
          uint32_t s = doubled.u8();
          bool writes = s == 3 || s == 5 || s == 6 || s == 8 || s == 9;
          // Too close to the bottom edge, the sub-type has been consumed but its content is not,
          // and the position moves by 8 only.
          if (writes && H - y < 16) break;
          uint8_t half[64];
          bool have = true;
          if (s == 3) {
            run_fill();
            std::memcpy(half, scratch, 64);
          } else if (s == 5) {
            int16_t block[64];
            uint32_t q = coefficients(st.b[BUNDLE_INTRA_DC], block);
            idct_block(block, INTRA_QUANT[q], half);
          } else if (s == 6) {
            colours.restart();
            std::memset(half, colours.u8(), 64);
          } else if (s == 8) {
            colours.restart();
            uint8_t c0 = colours.u8(), c1 = colours.u8();
            patterns.restart();
            for (uint32_t rr = 0; rr < 8; ++rr) {
              uint8_t bits = patterns.u8();
              for (uint32_t c = 0; c < 8; ++c) half[rr * 8 + c] = (bits >> c) & 1 ? c1 : c0;
            }
          } else if (s == 9) {
            colours.restart();
            for (uint32_t i = 0; i < 64; ++i) half[i] = colours.u8();
          } else {
            have = false;
          }
          // Each pixel of half becomes a 2×2 square. Other sub-types write nothing but still mark
          // and take 16 pixels.
          if (have)
            for (uint32_t rr = 0; rr < 16; ++rr)
              for (uint32_t c = 0; c < 16; ++c) put(d, c, rr, half[(rr / 2) * 8 + c / 2]);
          mark_both();
          advance = 16;
          break;
        }
        default:
          break;
      }
      x += advance;
      remaining -= advance;
      index += (advance / 8) * step;
    }
    // A mask byte spans two blocks each way at step 1, so the row moves on after odd block rows
    // only; at step 2 it moves after each one. At x = 24, index / 2 is 1 with step 1 and 3 with
    // step 2.
    if (mask_pitch != 0 && (step != 1 || (y & 8))) mask_row += mask_pitch;
  }
  return ReferenceResult{r.word, unchanged};
}

}  // namespace vexo::test
