// The tests' own model of a copy: decoded planes made in code, and the bytes
// every format, scaling mode and flag must produce, computed pixel by pixel
// from the colour formulas and the geometry of the scaling modes (no row
// walk, no runs, no staging).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <vexo/copy.h>

#include "platform/cpu.h"
#include "platform/cpu_dispatch.h"
#include "sdk/decode/convert/convert_state.h"
#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/row_walk.h"
#include "sdk/decode/planes/frame_planes.h"

namespace convert_test {

using namespace vexo;

// Feature words that pick each family and SIMD implementation.
constexpr uint32_t kFeaturesTable = 0;
// CPU_MMX is what separates the families: with that bit alone the SIMD family runs its C rows,
// while a word without it takes the table-driven family.
constexpr uint32_t kFeaturesC = CPU_MMX;
constexpr uint32_t kFeaturesSse2 = CPU_MMX | CPU_LEVEL_SSE2;
constexpr uint32_t kFeaturesAvx2 = CPU_MMX | CPU_LEVEL_AVX2;

// Feature words of the SIMD implementations this processor can run, with a
// name for messages.
inline std::vector<std::pair<const char*, uint32_t>> simd_variants() {
  // The C rows need no processor check, so the list is never empty and a loop over it tests at
  // least one implementation.
  std::vector<std::pair<const char*, uint32_t>> v = {{"c", kFeaturesC}};
  if (cpu_can_run(CPU_LEVEL_SSE2)) v.push_back({"sse2", kFeaturesSse2});
  if (cpu_can_run(CPU_LEVEL_AVX2)) v.push_back({"avx2", kFeaturesAvx2});
  return v;
}

// Table-driven family first, then the SIMD implementations.
inline std::vector<uint32_t> all_features() {
  std::vector<uint32_t> v = {kFeaturesTable};
  for (auto& s : simd_variants()) v.push_back(s.second);
  return v;
}

// Decoded planes of a w x h picture with the engine's padding rules.
struct Frame {
  uint32_t w = 0, h = 0;
  uint32_t luma_pitch = 0, chroma_pitch = 0, chroma_rows = 0, luma_rows = 0;
  std::vector<uint8_t> y, c1, c2, a;  // c1 = first chroma (Cr), c2 = second (Cb)
  PlaneSet set{};

  Frame(uint32_t width, uint32_t height, bool alpha) : w(width), h(height) {
    // Pitches and row counts round up to multiples of 8, and the chroma pitch then to 16. A width
    // of 40 gives a luma pitch of 40 but a chroma pitch of 32 (20, then 24, then 32), so the
    // chroma pitch can't be taken as half the luma pitch.
    luma_pitch = (w + 7) & ~7u;
    luma_rows = (h + 7) & ~7u;
    chroma_pitch = ((((w + 1) / 2 + 7) & ~7u) + 15) & ~15u;
    chroma_rows = (((h + 1) / 2) + 7) & ~7u;
    y.assign(size_t(luma_pitch) * luma_rows, 0);
    c1.assign(size_t(chroma_pitch) * chroma_rows, 128);
    c2.assign(size_t(chroma_pitch) * chroma_rows, 128);
    if (alpha) a.assign(size_t(luma_pitch) * luma_rows, 0);
    bind();
  }
  // The plane set holds raw pointers into this object's vectors, so a copy has to bind again;
  // copied pointers would still lead into the source frame and dangle once that is gone.
  Frame(const Frame& o)
      : w(o.w),
        h(o.h),
        luma_pitch(o.luma_pitch),
        chroma_pitch(o.chroma_pitch),
        chroma_rows(o.chroma_rows),
        luma_rows(o.luma_rows),
        y(o.y),
        c1(o.c1),
        c2(o.c2),
        a(o.a) {
    bind();
  }
  Frame& operator=(const Frame&) = delete;
  // Must run after the vectors have their final size, since resizing one later would leave its
  // plane pointer stale. An empty alpha vector is what marks a picture without alpha.
  void bind() {
    const bool alpha = !a.empty();
    set.planes[PLANE_LUMA] = {1, y.data(), luma_pitch};
    set.planes[PLANE_CHROMA_FIRST] = {1, c1.data(), chroma_pitch};
    set.planes[PLANE_CHROMA_SECOND] = {1, c2.data(), chroma_pitch};
    set.planes[PLANE_ALPHA] = {alpha ? 1u : 0u, alpha ? a.data() : nullptr, luma_pitch};
  }
  bool has_alpha() const { return !a.empty(); }
  uint8_t& Y(uint32_t x, uint32_t r) { return y[size_t(r) * luma_pitch + x]; }
  // Indexes an empty vector when the frame has no alpha, so check has_alpha() first.
  uint8_t& A(uint32_t x, uint32_t r) { return a[size_t(r) * luma_pitch + x]; }
  // The column here is a chroma sample, not a pixel: pixels 6 and 7 both use sample 3.
  uint8_t& Cr(uint32_t i, uint32_t r) { return c1[size_t(r) * chroma_pitch + i]; }
  uint8_t& Cb(uint32_t i, uint32_t r) { return c2[size_t(r) * chroma_pitch + i]; }
  // Takes Cb before Cr, the reverse of the order of c1 and c2. Padding is filled too, and without
  // alpha the last fill does nothing.
  void fill(uint8_t yy, uint8_t cb, uint8_t cr, uint8_t aa = 0) {
    std::fill(y.begin(), y.end(), yy);
    std::fill(c2.begin(), c2.end(), cb);
    std::fill(c1.begin(), c1.end(), cr);
    std::fill(a.begin(), a.end(), aa);
  }
  // Padding gets random bytes as well, so output that depended on it would differ from the model.
  void randomise(std::mt19937& rng) {
    for (auto* v : {&y, &c1, &c2, &a})
      for (auto& b : *v) b = uint8_t(rng());
  }
};

// Channel layout per format: shift and bit count of red, green, blue, alpha.
struct RefLayout {
  int shift[4];
  int bits[4];
};
inline RefLayout ref_layout(uint32_t type) {
  switch (type) {
    case 0:
      // Red sits in the lowest bits here. Mid grey gives fields 4, 4 and 2, packed as 4 | 4 << 3 |
      // 2 << 6 = 0xA4.
      return {{0, 3, 6, 0}, {3, 3, 2, 0}};
    case 1:
    case 3:
    case 5:
      return {{16, 8, 0, 24}, {8, 8, 8, 8}};
    case 2:
    case 4:
    case 6:
      return {{0, 8, 16, 24}, {8, 8, 8, 8}};
    case 7:
      return {{8, 4, 0, 12}, {4, 4, 4, 4}};
    case 8:
    case 9:
      return {{10, 5, 0, 15}, {5, 5, 5, 1}};
    case 10:
      return {{11, 5, 0, 0}, {5, 6, 5, 0}};
    case 11:
      return {{10, 5, 0, 0}, {6, 5, 5, 0}};
    case 12:
      return {{10, 4, 0, 0}, {6, 6, 4, 0}};
    default:
      return {{0, 0, 0, 0}, {0, 0, 0, 0}};
  }
}
// For type 15 this is the luma plane alone; make_target adds the room for its chroma planes.
inline uint32_t ref_bytes(uint32_t type) {
  if (type == 0 || type == 15) return 1;
  if (type <= 2) return 3;
  if (type <= 6) return 4;
  return 2;
}
inline bool ref_dithered(uint32_t type) { return type == 0 || (type >= 7 && type <= 12); }
inline bool ref_alpha_type(uint32_t type) { return type >= 5 && type <= 8; }

// Rounds towards minus infinity, for a positive divisor: -4 / 16 gives -1, where plain division
// would give 0.
inline int floor_div(int a, int d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

// One pixel with the 16-bit fixed-point formulas: (red, green, blue) fields
// of `bits` each, written as clamp(floor((s + offset + D) / 2^(12 - b))).
inline uint32_t simd_pixel(uint32_t type, int Y, int Cb, int Cr, int A, bool with_alpha, int parity,
                           int phase) {
  RefLayout l = ref_layout(type);
  // The products keep the chroma bias of 128, which the offsets below take out again. For (128,
  // 128, 128), yy = 2385, u = 832 and v = 1665, so the sums with offsets are 2083, 2103 and 2078,
  // and a step of 16 gives 130, 131, 129.
  int yy = (Y * 64 * 19081) >> 16, u = (Cb * 16 * 26640) >> 16, v = (Cr * 32 * 26640) >> 16;
  int s[3] = {2 * v + yy, yy - u - v, 5 * u + yy};
  const int off[3] = {-3632, 2215, -4467};
  // Dither thresholds in quarters of one output step, indexed by row phase, then by column parity.
  static const int quarters[2][2] = {{0, 2}, {1, 3}};
  uint32_t px = 0;
  for (int ch = 0; ch < 3; ++ch) {
    int b = l.bits[ch], step = 1 << (12 - b);
    // With 5 bits of red the step is 128. Mid grey red, 2083, gives 16 without an addend and also
    // with 64 or 32; only odd phase and odd column add 96, reaching 2179 and so 17.
    int d = ref_dithered(type) ? step * quarters[phase][parity] / 4 : 0;
    int val = floor_div(s[ch] + off[ch] + d, step);
    val = val < 0 ? 0 : (val > (1 << b) - 1 ? (1 << b) - 1 : val);
    px |= uint32_t(val) << l.shift[ch];
  }
  if (with_alpha) px |= uint32_t(A >> (8 - l.bits[3])) << l.shift[3];
  return px;
}

// One pixel with the byte tables (table-driven family).
inline uint32_t table_pixel(uint32_t type, int Y, int Cb, int Cr, int A, bool with_alpha,
                            int parity, int phase) {
  RefLayout l = ref_layout(type);
  // The table family rounds luma and chroma to whole values before mixing them, so it can differ
  // slightly from the SIMD formula: Y = 128 gives 130 here and a red of 128, not 130.
  auto luma = [](int y) { return y < 16 ? 0 : (y >= 235 ? 255 : ((y - 16) * 76392) >> 16); };
  auto chroma = [](int c) { return ((c - 128) * 26572) >> 16; };
  auto clamp = [](int k) { return k < 0 ? 0 : (k > 255 ? 255 : k); };
  static const int quarters[2][2] = {{0, 2}, {1, 3}};
  int yp = luma(Y), a = chroma(Cr), b = chroma(Cb);
  // These sums can leave 0 to 255 on both sides and need the clamp. For (81, 90, 240), yp = 75, a
  // = 45 and b = -16, which gives 253, 2 and -6, the last clamped to 0.
  int k[3] = {yp + 4 * a - 2, yp - 2 * a - b + 1, yp + 5 * b - 1};
  uint32_t px = 0;
  if (type == 0) {
    // This type dithers each channel by its own step: the addend is 8 per quarter for the 3-bit
    // fields and 16 for the 2-bit blue.
    for (int ch = 0; ch < 3; ++ch) {
      int drop = 8 - l.bits[ch];
      int d = ((1 << drop) * quarters[phase][parity]) >> 2;
      px |= uint32_t(clamp(k[ch] + d) >> drop) << l.shift[ch];
    }
    return px;
  }
  // The other types share one drop, that of the narrowest channel, and wider fields are shifted
  // back up with zero low bits. In 5-6-5, m = 3, so green keeps five bits, lands at bit 6, and bit
  // 5 stays 0.
  int m = 0;
  for (int ch = 0; ch < 3; ++ch) m = std::max(m, 8 - l.bits[ch]);
  int d = ref_dithered(type) ? ((1 << m) * quarters[phase][parity]) >> 2 : 0;
  for (int ch = 0; ch < 3; ++ch) {
    int drop = 8 - l.bits[ch];
    px |= uint32_t(clamp(k[ch] + d) >> m) << (l.shift[ch] + m - drop);
  }
  if (with_alpha) px |= uint32_t(A >> (8 - l.bits[3])) << l.shift[3];
  return px;
}

// The last two members matter only to expected_copy. run_copy picks the family from its own
// features argument, so the caller must keep the two in agreement.
struct Case {
  uint32_t type, mode, flags;  // flags without type and mode
  bool table;                  // table-driven family
  int phase0;                  // dither phase of the first row
};

// Output buffer geometry: enough rows and bytes for the mode.
struct Target {
  std::vector<uint8_t> buf;
  int32_t pitch;
  uint32_t rows;
};

// The spare pitch bytes and the extra row hold the sentinel, so a write beyond the picture shows
// when whole buffers are compared.
inline Target make_target(const Frame& f, uint32_t type, uint32_t mode, uint8_t sentinel,
                          uint32_t extra_pitch = 3) {
  uint32_t wmul = (mode >= 3 && mode <= 5) ? 2 : 1;
  uint32_t hmul = (mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1;
  Target t;
  t.pitch = int32_t(f.w * wmul * ref_bytes(type) + extra_pitch);
  if (type == 15) t.pitch = (t.pitch + 1) & ~1;  // chroma rows of pitch / 2 line up
  t.rows = f.h * hmul + 1;
  size_t bytes = size_t(t.pitch) * t.rows;
  // Two chroma planes follow the luma plane, each of rows / 2 rows. The extra luma row makes this
  // round up for odd heights: 3 rows become 4, leaving 2 chroma rows.
  if (type == 15) bytes += 2 * size_t(t.rows / 2) * size_t(t.pitch / 2);
  t.buf.assign(bytes, sentinel);
  return t;
}

inline void put_le(uint8_t* p, uint32_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Expected destination bytes of a copy of the whole w x h picture into t.
inline void expected_copy(Frame& f, const Case& k, Target& t) {
  const uint32_t type = k.type, mode = k.mode;
  const bool gray = k.flags & COPY_GRAYSCALE, swap = k.flags & COPY_SWAP_CHROMA;
  const bool show_alpha = (k.flags & COPY_SHOW_ALPHA) && f.has_alpha();
  const bool alpha_out = f.has_alpha() && ref_alpha_type(type);
  const uint32_t rows = mode == 6 ? f.h / 2 : f.h;
  const uint32_t wmul = (mode >= 3 && mode <= 5) ? 2 : 1;
  const uint32_t bpp = ref_bytes(type);
  uint8_t* base = t.buf.data();
  for (uint32_t kr = 0; kr < rows; ++kr) {
    const uint32_t src = mode == 6 ? 2 * kr : kr;
    // Mode 6 reads every second luma row and only even chroma rows: counters 0, 1, 2, 3 take luma
    // rows 0, 2, 4, 6 and chroma rows 0, 0, 2, 2.
    const uint32_t crow = mode == 6 ? 2 * (kr / 2) : src / 2;
    // Modes 1 and 4 write each row twice; modes 2, 5 and 6 write it once and leave the row below
    // with its old bytes.
    std::vector<uint32_t> outs;
    if (mode == 1 || mode == 4)
      outs = {2 * kr, 2 * kr + 1};
    else if (mode == 2 || mode == 5 || mode == 6)
      outs = {2 * kr};
    else
      outs = {kr};
    // The phase follows the source row counter, not the output row, so both copies of a doubled
    // row get the same dither.
    const int phase = (k.phase0 + int(kr)) & 1;
    auto luma_at = [&](uint32_t x) { return show_alpha ? f.A(x, src) : f.Y(x, src); };
    auto alpha_at = [&](uint32_t x) { return show_alpha ? f.Y(x, src) : f.A(x, src); };
    // Grayscale wins over the chroma swap when both flags are set.
    auto cb_at = [&](uint32_t x) {
      return gray ? 128 : (swap ? f.Cr(x / 2, crow) : f.Cb(x / 2, crow));
    };
    auto cr_at = [&](uint32_t x) {
      return gray ? 128 : (swap ? f.Cb(x / 2, crow) : f.Cr(x / 2, crow));
    };
    for (uint32_t orow : outs) {
      uint8_t* row = base + size_t(orow) * t.pitch;
      if (type == 15) {
        for (uint32_t x = 0; x < f.w; ++x)
          for (uint32_t j = 0; j < wmul; ++j) row[x * wmul + j] = luma_at(x);
        continue;
      }
      if (type == 13 || type == 14) {
        const uint32_t yo = type == 13 ? 0 : 1, co = 1 - yo;
        for (uint32_t x = 0; x < f.w; x += 2) {
          uint8_t* p = row + size_t(x) * 2 * wmul;
          // An odd width ends in a unit with no partner. At single width only its luma and Cb
          // bytes are written, and no Cr.
          const bool lone = x + 1 >= f.w;
          uint8_t y0 = luma_at(x), y1 = lone ? 0 : luma_at(x + 1);
          uint8_t cb = cb_at(x), cr = cr_at(x);
          if (wmul == 1) {
            p[yo] = y0;
            p[co] = cb;
            if (!lone) {
              p[2 + yo] = y1;
              p[2 + co] = cr;
            }
          } else if (lone) {  // the lone unit is written twice
            p[yo] = p[2 + yo] = y0;
            p[co] = p[2 + co] = cb;
          } else {
            p[yo] = p[2 + yo] = y0;
            p[4 + yo] = p[6 + yo] = y1;
            p[co] = p[4 + co] = cb;
            p[2 + co] = p[6 + co] = cr;
          }
        }
        continue;
      }
      for (uint32_t x = 0; x < f.w; ++x) {
        // Without an alpha plane the lookup would index an empty vector.
        int a = f.has_alpha() ? alpha_at(x) : 0;
        uint32_t v =
            k.table ? table_pixel(type, luma_at(x), cb_at(x), cr_at(x), a, alpha_out, x & 1,
                                  k.table ? (int(kr) & 1) : phase)
                    : simd_pixel(type, luma_at(x), cb_at(x), cr_at(x), a, alpha_out, x & 1, phase);
        // Dither parity came from the source column, so both halves of a doubled pixel are
        // identical.
        for (uint32_t j = 0; j < wmul; ++j) put_le(row + (size_t(x) * wmul + j) * bpp, v, bpp);
      }
    }
    // YV12 chroma rows, written for even row counters.
    if (type == 15 && !(kr & 1)) {
      const uint32_t half_pitch = uint32_t(t.pitch) / 2;
      // The Cr plane comes first, directly after all luma rows, and Cb follows it.
      uint8_t* crp = base + size_t(t.pitch) * t.rows;
      uint8_t* cbp = crp + size_t(t.rows / 2) * half_pitch;
      std::vector<uint32_t> crows;
      if (mode == 1 || mode == 4)
        crows = {kr, kr + 1};
      else if (mode == 2 || mode == 5 || mode == 6)
        crows = {kr};
      else
        crows = {kr / 2};
      for (uint32_t cr_row : crows) {
        // Doubling can ask for a row beyond the plane: height 3 in mode 1 has 7 luma rows and 3
        // chroma rows, but counter 2 asks for rows 2 and 3.
        if (cr_row >= t.rows / 2) continue;
        // Bytes past the end of a plane are not written.
        const size_t plane = size_t(t.rows / 2) * half_pitch;
        for (uint32_t i = 0; i < (f.w + 1) / 2; ++i)
          for (uint32_t j = 0; j < wmul; ++j) {
            // A doubled odd width can outgrow the half pitch. Width 5 with no spare pitch has a
            // half pitch of 5 but 6 chroma bytes, so the sixth falls on the next row, or past the
            // plane after the last one.
            size_t at = size_t(cr_row) * half_pitch + i * wmul + j;
            if (at >= plane) continue;
            crp[at] = uint8_t(cr_at(2 * i));
            cbp[at] = uint8_t(cb_at(2 * i));
          }
      }
    }
  }
}

// Runs the product's walk for the case; layout state is reset first so the
// SIMD dither starts at the even phase.
inline void run_copy(Frame& f, const Case& k, uint32_t features, Target& t,
                     const uint8_t* mask = nullptr, uint32_t mask_pitch = 0) {
  ConverterSelection sel{};
  uint32_t flags = k.type | (k.mode << COPY_SCALE_MODE_SHIFT) | k.flags;
  // Mirrors the rule in expected_copy that showing alpha needs an alpha plane; without this the
  // walk would receive a flag the model ignores.
  if ((flags & COPY_SHOW_ALPHA) && !f.has_alpha()) flags &= ~COPY_SHOW_ALPHA;
  select_converter(&sel, flags, f.has_alpha(), features);
  WalkTarget w{t.buf.data(), t.pitch, t.rows, &f.set, f.w, f.h, flags};
  if (mask)
    changed_block_walk(&sel, w, mask, mask_pitch);
  else
    full_walk(&sel, w);
}

}  // namespace convert_test
