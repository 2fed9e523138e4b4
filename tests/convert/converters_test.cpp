// Colour arithmetic of both families: worked values, dither, layouts, alpha,
// and the run contract of the row converters.
#include <gtest/gtest.h>

#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/convert/table_rows.h"
#include "tests/convert/convert_reference.h"

namespace convert_test {
namespace {

// Converts a flat w x h picture and returns the target.
Target flat_copy(uint32_t type, uint32_t features, uint8_t y, uint8_t cb, uint8_t cr,
                 uint32_t w = 40, uint32_t h = 2, uint32_t flags = 0) {
  Frame f(w, h, false);
  f.fill(y, cb, cr);
  Target t = make_target(f, type, 0, 0xEE);
  run_copy(f, {type, 0, flags, false, 0}, features, t);
  return t;
}

struct Rgb {
  int r, g, b;
};

Rgb rgbx_at(const Target& t, uint32_t x, uint32_t row = 0) {
  const uint8_t* p = t.buf.data() + size_t(row) * t.pitch + 4 * x;
  return {p[0], p[1], p[2]};
}

struct Worked {
  uint8_t y, cb, cr;
  Rgb simd, table;
};

// The published values; the table-driven family has its own for four inputs.
const Worked kWorked[] = {
    {16, 128, 128, {0, 1, 0}, {0, 1, 0}},
    {235, 128, 128, {254, 255, 254}, {253, 255, 254}},
    {128, 128, 128, {130, 131, 129}, {128, 131, 129}},
    {81, 90, 240, {255, 1, 0}, {253, 2, 0}},
    {145, 54, 34, {0, 255, 0}, {-1, -1, -1}},
    {41, 240, 110, {0, 0, 255}, {-1, -1, -1}},
    {0, 0, 0, {0, 138, 0}, {-1, -1, -1}},
    {255, 255, 255, {255, 124, 255}, {-1, -1, -1}},
};

TEST(ColourValues, WorkedValuesBothFamilies) {
  for (const Worked& w : kWorked) {
    // 32-bit pixels at a column reached by the vector path and by the C head.
    for (auto [name, features] : simd_variants()) {
      Target t = flat_copy(SURFACE_RGBX32, features, w.y, w.cb, w.cr);
      for (uint32_t x : {0u, 1u, 17u, 39u}) {
        Rgb got = rgbx_at(t, x);
        EXPECT_EQ(got.r, w.simd.r) << name << " Y=" << int(w.y) << " x=" << x;
        EXPECT_EQ(got.g, w.simd.g) << name << " Y=" << int(w.y) << " x=" << x;
        EXPECT_EQ(got.b, w.simd.b) << name << " Y=" << int(w.y) << " x=" << x;
      }
    }
    if (w.table.r < 0) continue;
    Target t = flat_copy(SURFACE_RGBX32, kFeaturesTable, w.y, w.cb, w.cr);
    Rgb got = rgbx_at(t, 0);
    EXPECT_EQ(got.r, w.table.r) << "table Y=" << int(w.y);
    EXPECT_EQ(got.g, w.table.g) << "table Y=" << int(w.y);
    EXPECT_EQ(got.b, w.table.b) << "table Y=" << int(w.y);
  }
}

TEST(ColourValues, ByteOrderOfThe24And32BitTypes) {
  // (81, 90, 240) is (255, 1, 0): red, green, blue are told apart.
  struct {
    uint32_t type, bytes;
    uint8_t expect[4];
  } cases[] = {{SURFACE_BGR24, 3, {0, 1, 255}},     {SURFACE_RGB24, 3, {255, 1, 0}},
               {SURFACE_BGRX32, 4, {0, 1, 255, 0}}, {SURFACE_RGBX32, 4, {255, 1, 0, 0}},
               {SURFACE_BGRA32, 4, {0, 1, 255, 0}}, {SURFACE_RGBA32, 4, {255, 1, 0, 0}}};
  for (auto [name, features] : simd_variants())
    for (auto& c : cases) {
      Target t = flat_copy(c.type, features, 81, 90, 240, 40, 1);
      const uint8_t* p = t.buf.data() + 37 * c.bytes;
      for (uint32_t i = 0; i < c.bytes; ++i)
        EXPECT_EQ(p[i], c.expect[i]) << name << " type " << c.type << " byte " << i;
    }
}

TEST(ColourValues, Rgb565DitherOfMidValues) {
  // (100, 100, 150) at even phase: (16, 23, 5) at even columns, (17, 23, 5) at odd.
  for (auto [name, features] : simd_variants()) {
    Target t = flat_copy(SURFACE_RGB565, features, 100, 100, 150);
    for (uint32_t x : {0u, 1u, 16u, 33u}) {
      uint16_t v = uint16_t(t.buf[2 * x] | (t.buf[2 * x + 1] << 8));
      EXPECT_EQ(v >> 11, x & 1 ? 17 : 16) << name << " x=" << x;
      EXPECT_EQ((v >> 5) & 63, 23) << name;
      EXPECT_EQ(v & 31, 5) << name;
    }
  }
}

TEST(ColourValues, Rgb565FlatGreyShowsTheTwoByTwoPattern) {
  for (auto [name, features] : simd_variants()) {
    Target t = flat_copy(SURFACE_RGB565, features, 128, 128, 128, 24, 4);
    for (uint32_t row = 0; row < 4; ++row)
      for (uint32_t x = 0; x < 24; ++x) {
        const uint8_t* p = t.buf.data() + size_t(row) * t.pitch + 2 * x;
        uint16_t v = uint16_t(p[0] | (p[1] << 8));
        bool odd_phase = row & 1, odd_col = x & 1;
        EXPECT_EQ((v >> 5) & 63, !odd_phase && !odd_col ? 32 : 33)
            << name << " " << row << "," << x;
        EXPECT_EQ(v & 31, 16) << name;
        EXPECT_EQ(v >> 11, odd_phase && odd_col ? 17 : 16) << name << " " << row << "," << x;
      }
  }
}

TEST(ColourValues, Rgb332MidGrey) {
  for (auto [name, features] : simd_variants()) {
    Target t = flat_copy(SURFACE_RGB332, features, 128, 128, 128);
    EXPECT_EQ(t.buf[0], 0xA4) << name;
  }
}

TEST(ColourValues, Rgb655FieldPositions) {
  // Pure red at even column and phase: 63 in bits 10-15, nothing else.
  for (auto [name, features] : simd_variants()) {
    Target t = flat_copy(SURFACE_RGB655, features, 81, 90, 240);
    EXPECT_EQ(t.buf[0] | (t.buf[1] << 8), 0xFC00) << name;
    // Pure blue (41, 240, 110) fills bits 0-4 only.
    t = flat_copy(SURFACE_RGB655, features, 41, 240, 110);
    EXPECT_EQ(t.buf[0] | (t.buf[1] << 8), 0x001F) << name;
  }
}

TEST(ColourValues, GrayscaleUsesNeutralChroma) {
  for (auto [name, features] : simd_variants()) {
    // Chroma planes hold strong colour; grayscale must ignore them.
    Target t = flat_copy(SURFACE_RGBX32, features, 128, 0, 255, 40, 2, COPY_GRAYSCALE);
    Rgb got = rgbx_at(t, 21, 1);
    EXPECT_EQ(got.r, 130) << name;
    EXPECT_EQ(got.g, 131) << name;
    EXPECT_EQ(got.b, 129) << name;
  }
}

// Alpha: the alpha families fill alpha bits only when the movie has alpha.
TEST(Alpha, AlphaBitsByType) {
  for (auto [name, features] : simd_variants()) {
    for (uint32_t features2 : {features, kFeaturesTable}) {
      Frame f(64, 2, true);
      f.fill(128, 128, 128);
      for (uint32_t x = 0; x < 64; ++x) f.A(x, 0) = f.A(x, 1) = uint8_t(x * 4 + 1);
      for (uint32_t type : {SURFACE_BGRA32, SURFACE_ARGB1555, SURFACE_ARGB4444}) {
        Target t = make_target(f, type, 0, 0);
        run_copy(f, {type, 0, 0, false, 0}, features2, t);
        for (uint32_t x = 0; x < 64; ++x) {
          uint32_t a = x * 4 + 1;
          uint32_t got = type == SURFACE_BGRA32     ? t.buf[4 * x + 3]
                         : type == SURFACE_ARGB1555 ? t.buf[2 * x + 1] >> 7
                                                    : t.buf[2 * x + 1] >> 4;
          uint32_t want = type == SURFACE_BGRA32 ? a : type == SURFACE_ARGB1555 ? a >> 7 : a >> 4;
          EXPECT_EQ(got, want) << name << " type " << type << " x=" << x;
        }
      }
      // RGB555 shares the layout but never carries alpha.
      Target t = make_target(f, SURFACE_RGB555, 0, 0);
      run_copy(f, {SURFACE_RGB555, 0, 0, false, 0}, features2, t);
      for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(t.buf[2 * x + 1] >> 7, 0);
    }
  }
}

TEST(Alpha, NoAlphaPlaneMeansZeroAlphaByte) {
  for (auto [name, features] : simd_variants())
    for (uint32_t type : {SURFACE_BGRA32, SURFACE_RGBA32}) {
      Target t = flat_copy(type, features, 200, 100, 100);
      for (uint32_t x = 0; x < 40; ++x) EXPECT_EQ(t.buf[4 * x + 3], 0) << name;
    }
}

TEST(Alpha, ShowAlphaSwapsLumaAndAlpha) {
  for (auto [name, features] : simd_variants()) {
    Frame f(32, 2, true);
    f.fill(0, 128, 128);
    for (uint32_t x = 0; x < 32; ++x) f.A(x, 0) = 235, f.Y(x, 0) = uint8_t(x * 7);
    Target t = make_target(f, SURFACE_BGRA32, 0, 0);
    run_copy(f, {SURFACE_BGRA32, 0, COPY_SHOW_ALPHA, false, 0}, features, t);
    for (uint32_t x = 0; x < 32; ++x) {
      // Alpha plane 235 is shown as white; the luma goes to the alpha byte.
      EXPECT_EQ(t.buf[4 * x + 0], 254) << name;
      EXPECT_EQ(t.buf[4 * x + 1], 255) << name;
      EXPECT_EQ(t.buf[4 * x + 2], 254) << name;
      EXPECT_EQ(t.buf[4 * x + 3], x * 7) << name;
    }
  }
}

// The dither phase of the SIMD 16-bit rows carries over between copies,
// whichever walk made them (the changed-block walk of a fully changed
// picture hands whole rows to the rows converter).
TEST(Dither, OddRowCountFlipsThePhaseOfTheNextCopy) {
  const uint8_t all_changed[2] = {1, 0};
  for (const auto& variant : simd_variants())
    for (bool by_blocks : {false, true}) {
      const char* name = variant.first;
      const uint32_t features = variant.second;  // captured below
      Frame f(16, 3, false);
      f.fill(128, 128, 128);
      ConverterSelection sel{};
      // One RGB565 copy of the picture, by the walk under test; the red of
      // its pixel 1 is 17 only at odd phase.
      auto red_of_pixel1_in_a_copy = [&]() {
        Target t = make_target(f, SURFACE_RGB565, 0, 0);
        select_converter(&sel, SURFACE_RGB565, 0, features);
        WalkTarget w{t.buf.data(), t.pitch, t.rows, &f.set, f.w, f.h, SURFACE_RGB565};
        if (by_blocks)
          changed_block_walk(&sel, w, all_changed, 1);
        else
          full_walk(&sel, w);
        return uint32_t(t.buf[2] | (t.buf[3] << 8)) >> 11u;
      };
      uint32_t red_of_pixel1[2];
      for (uint32_t& red : red_of_pixel1)
        red = red_of_pixel1_in_a_copy();  // row 0 of the second copy is odd
      const char* walk = by_blocks ? " changed blocks" : "";
      EXPECT_EQ(red_of_pixel1[0], 16u) << name << walk;
      EXPECT_EQ(red_of_pixel1[1], 17u) << name << walk;
      // A copy in another layout in between starts the 16-bit phase afresh.
      Target t = make_target(f, SURFACE_RGBX32, 0, 0);
      select_converter(&sel, SURFACE_RGBX32, 0, features);
      full_walk(&sel, {t.buf.data(), t.pitch, t.rows, &f.set, f.w, f.h, SURFACE_RGBX32});
      EXPECT_EQ(red_of_pixel1_in_a_copy(), 16u) << name << walk;
    }
}

TEST(Dither, TableFamilyStartsEachCopyAtTheEvenPhase) {
  Frame f(16, 3, false);
  f.fill(128, 128, 128);
  ConverterSelection sel{};
  for (int copy = 0; copy < 2; ++copy) {
    Target t = make_target(f, SURFACE_RGB565, 0, 0);
    select_converter(&sel, SURFACE_RGB565, 0, kFeaturesTable);
    full_walk(&sel, {t.buf.data(), t.pitch, t.rows, &f.set, f.w, f.h, SURFACE_RGB565});
    uint32_t expect = table_pixel(SURFACE_RGB565, 128, 128, 128, 0, false, 1, 0);
    EXPECT_EQ(uint32_t(t.buf[2] | (t.buf[3] << 8)), expect) << copy;
  }
}

// Run contract: how many trailing pixels each kind of row leaves.
TEST(RunContract, PixelsLeftPerFamily) {
  struct {
    uint32_t x, n, simd_left, paired_left;
  } cases[] = {
      {0, 1, 0, 0}, {1, 1, 0, 0},  {0, 5, 1, 1},   {1, 4, 1, 1}, {1, 6, 1, 1},
      {1, 7, 0, 0}, {3, 20, 7, 1}, {2, 8, 2, 0},   {0, 8, 0, 0}, {0, 31, 7, 1},
      {5, 8, 5, 1}, {8, 24, 0, 0}, {7, 100, 3, 1}, {6, 7, 1, 1},
  };
  Frame f(160, 1, true);
  std::mt19937 rng(7);
  f.randomise(rng);
  std::vector<const SimdRows*> rows;
  const CpuDispatch<SimdRows>& paths = simd_rows_paths();
  for (uint32_t i = 0; i < paths.count(); ++i)
    if (cpu_can_run(paths.variant(i).needs)) rows.push_back(paths.variant(i).entries);
  for (uint32_t type : {SURFACE_RGBX32, SURFACE_RGB565, SURFACE_RGB332, SURFACE_YUY2}) {
    for (auto& c : cases) {
      for (int fam = 0; fam < int(rows.size()) + 1; ++fam) {
        ConverterSelection sel{};
        select_converter(&sel, type, 1, fam < int(rows.size()) ? kFeaturesC : kFeaturesTable);
        PixelConverter conv = sel.pixel_converter;
        uint32_t expect = c.paired_left;
        if (fam < int(rows.size())) {
          const SimdRows* r = rows[fam];
          conv = type == SURFACE_RGBX32   ? r->rgb32
                 : type == SURFACE_RGB565 ? r->rgb16
                 : type == SURFACE_RGB332 ? r->rgb332
                                          : r->yuy2;
          if (type != SURFACE_YUY2) expect = c.simd_left;
        }
        std::vector<uint8_t> out(160 * 4 + 64);
        RowContext ctx{};
        ctx.sel = &sel;
        ctx.dest = out.data();
        ctx.luma = f.y.data() + c.x;
        ctx.alpha = f.a.data() + c.x;
        ctx.cr = f.c1.data() + c.x / 2;
        ctx.cb = f.c2.data() + c.x / 2;
        uint32_t left = conv(&ctx, c.n, c.x);
        uint32_t done = c.n - left;
        EXPECT_EQ(left, expect) << "type " << type << " fam " << fam << " x=" << c.x
                                << " n=" << c.n;
        EXPECT_EQ(ctx.luma - f.y.data(), intptr_t(c.x + done));
        // The chroma pointers rest on the sample of the next pixel's pair.
        EXPECT_EQ(ctx.cb - f.c2.data(), intptr_t(chroma_span(0, c.x + done)));
        EXPECT_EQ(ctx.dest - out.data(), intptr_t(done * sel.out_bytes));
      }
    }
  }
}

TEST(Tables, ExtremeInputsStayInsideTheTables) {
  // Every (Y, Cb, Cr) corner through every table-driven type, both phases:
  // the values must match the clamped formula (the blue index reaches -261).
  for (uint32_t type = 0; type <= 12; ++type) {
    Frame f(8, 2, type >= 5 && type <= 8);
    for (uint8_t y : {0, 15, 128, 255})
      for (uint8_t cb : {0, 128, 255})
        for (uint8_t cr : {0, 255}) {
          f.fill(y, cb, cr, 200);
          Target t = make_target(f, type, 0, 0);
          Target e = t;
          run_copy(f, {type, 0, 0, true, 0}, kFeaturesTable, t);
          expected_copy(f, {type, 0, 0, true, 0}, e);
          ASSERT_EQ(t.buf, e.buf) << "type " << type << " Y=" << int(y) << " Cb=" << int(cb)
                                  << " Cr=" << int(cr);
        }
  }
}

}  // namespace
}  // namespace convert_test
