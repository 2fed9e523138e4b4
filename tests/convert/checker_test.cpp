// Random planes, sizes, formats, modes and flags: every implementation must
// give the reference bytes, and the changed-block walk the full walk's bytes
// inside changed blocks only. The seed is fixed unless VEXO_CHECK_SEED asks
// for another (printed for replay).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "sdk/decode/convert/simd_rows.h"
#include "tests/path_check/check_seed.h"
#include "tests/convert/convert_reference.h"

namespace convert_test {
namespace {

uint32_t check_seed() {
  static uint32_t seed = vexo_check::checker_seed("convert checker");
  return seed;
}

// Offset of the first byte that differs, -1 when none; the message shows
// the row and column of the output.
long first_difference(const Target& got, const Target& want) {
  for (size_t i = 0; i < got.buf.size(); ++i)
    if (got.buf[i] != want.buf[i]) {
      std::printf("first difference at byte %zu (row %zu, byte %zu): got %u want %u\n", i,
                  i / got.pitch, i % got.pitch, got.buf[i], want.buf[i]);
      return long(i);
    }
  return -1;
}

const uint32_t kFlagSets[] = {0, COPY_GRAYSCALE, COPY_SWAP_CHROMA, COPY_SHOW_ALPHA,
                              COPY_SHOW_ALPHA | COPY_GRAYSCALE};

std::string describe(const Case& k, uint32_t features, const Frame& f) {
  char b[160];
  std::snprintf(b, sizeof b, "type %u mode %u flags %#x features %#x size %ux%u alpha %d", k.type,
                k.mode, k.flags, features, f.w, f.h, f.has_alpha() ? 1 : 0);
  return b;
}

TEST(Checker, EveryImplementationMatchesTheReference) {
  std::mt19937 rng(check_seed());
  for (uint32_t type = 0; type < 16; ++type)
    for (uint32_t mode = 0; mode < 8; ++mode)
      for (uint32_t flags : kFlagSets) {
        const bool alpha = rng() & 1;
        Frame f(1 + rng() % 75, 1 + rng() % 21, alpha || (flags & COPY_SHOW_ALPHA));
        f.randomise(rng);
        for (uint32_t features : all_features()) {
          Case k{type, mode, flags, features == kFeaturesTable, 0};
          Target got = make_target(f, type, mode, 0x77, rng() % 9);
          Target want = got;
          run_copy(f, k, features, got);
          expected_copy(f, k, want);
          ASSERT_EQ(first_difference(got, want), -1) << describe(k, features, f);
        }
      }
}

// A frame made of `now` inside the mask's changed blocks and `before`
// elsewhere, plane by plane.
Frame mix(const Frame& now, const Frame& before, const std::vector<uint8_t>& mask,
          uint32_t mask_pitch) {
  Frame m = before;
  for (uint32_t r = 0; r < m.luma_rows; ++r)
    for (uint32_t x = 0; x < m.luma_pitch; ++x)
      if (mask[(r / 16) * mask_pitch + x / 16]) {
        size_t i = size_t(r) * m.luma_pitch + x;
        m.y[i] = now.y[i];
        if (!m.a.empty()) m.a[i] = now.a[i];
      }
  for (uint32_t r = 0; r < m.chroma_rows; ++r)
    for (uint32_t x = 0; x < m.chroma_pitch; ++x)
      if (r / 8 < (m.luma_rows + 15) / 16 && x / 8 < mask_pitch &&
          mask[(r / 8) * mask_pitch + x / 8]) {
        size_t i = size_t(r) * m.chroma_pitch + x;
        m.c1[i] = now.c1[i];
        m.c2[i] = now.c2[i];
      }
  return m;
}

TEST(Checker, ChangedBlockWalkTouchesOnlyChangedBlocks) {
  std::mt19937 rng(check_seed() ^ 0x9E3779B9u);
  for (uint32_t type = 0; type < 16; ++type)
    for (uint32_t mode = 0; mode < 8; ++mode)
      for (uint32_t features : all_features()) {
        const uint32_t flags = kFlagSets[rng() % 5];
        const bool alpha = rng() & 1;
        Frame now(1 + rng() % 90, 1 + rng() % 70, alpha || (flags & COPY_SHOW_ALPHA));
        Frame before = now;
        now.randomise(rng);
        before.randomise(rng);
        const uint32_t mask_pitch = (now.w + 15) / 16, mask_rows = (now.h + 15) / 16;
        std::vector<uint8_t> mask(size_t(mask_pitch) * ((now.luma_rows + 15) / 16) + 1, 0);
        for (uint32_t i = 0; i < mask_pitch * mask_rows; ++i) mask[i] = (rng() % 3 == 0);
        Case k{type, mode, flags, features == kFeaturesTable, 0};
        Target got = make_target(now, type, mode, 0x33);
        run_copy(before, k, features, got);  // the previous frame is on screen
        Target want = got;
        run_copy(now, k, features, got, mask.data(), mask_pitch);
        Frame mixed = mix(now, before, mask, mask_pitch);
        run_copy(mixed, k, features, want);
        ASSERT_EQ(got.buf, want.buf) << describe(k, features, now);
      }
}

}  // namespace
}  // namespace convert_test
