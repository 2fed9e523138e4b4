// Every entry of every processor-specific table against its plain reference
// on random inputs, each variant called directly whatever this processor
// would choose (variants it cannot run are reported as skipped). The seed is
// fixed; VEXO_CHECK_SEED replays or draws another (see check_seed.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <vexo/copy.h>

#include "platform/cpu.h"
#include "platform/cpu_dispatch.h"
#include "sdk/decode/audio/audio_output.h"
#include "sdk/decode/convert/converter_select.h"
#include "sdk/decode/convert/flushes.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/video/bit_reader.h"
#include "sdk/decode/video/coefficients.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"
#include "tests/path_check/check_seed.h"
#include "tests/video_transform/coefficient_reference.h"

namespace vexo {
namespace {

uint32_t seed() {
  static const uint32_t s = vexo_check::checker_seed("path check");
  return s;
}

// The variants of a family this processor can run; the others are named.
template <class Entries>
std::vector<const CpuVariant<Entries>*> runnable(const CpuDispatch<Entries>& family) {
  std::vector<const CpuVariant<Entries>*> v;
  for (uint32_t i = 0; i < family.count(); ++i) {
    const CpuVariant<Entries>& x = family.variant(i);
    if (cpu_can_run(x.needs))
      v.push_back(&x);
    else
      std::printf("%s: %s skipped, this processor lacks it\n", family.name(), x.name);
  }
  return v;
}

// The families below, by the names they register with.
const char* const kCheckedFamilies[] = {"video transform", "coefficient reader",
                                        "audio sample output", "pixel conversion"};

TEST(PathCheck, EveryRegisteredFamilyIsChecked) {
  std::set<std::string> registered;
  cpu_dispatch_each([](const char* family, const char*,
                       void* arg) { static_cast<std::set<std::string>*>(arg)->insert(family); },
                    &registered);
  EXPECT_EQ(registered,
            std::set<std::string>(std::begin(kCheckedFamilies), std::end(kCheckedFamilies)));
}

// ---- Video transform: the block and the three writes.

// Coefficients of one of the shapes the transform's shortcuts tell apart.
void random_block(std::mt19937& rng, int16_t* block) {
  std::memset(block, 0, 64 * sizeof(int16_t));
  const uint32_t shape = rng() % 6;
  const int range = shape == 5 ? 65536 : 1 + int(rng() % 600);
  auto value = [&]() { return int16_t(int32_t(rng() % uint32_t(range)) - range / 2); };
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t r = k / 8, c = k % 8;
    const bool used = shape == 0   ? k == 0            // DC only
                      : shape == 1 ? r == 0            // first row
                      : shape == 2 ? (r < 4 && c < 4)  // top-left quarter
                      : shape == 3 ? (rng() % 8 == 0)  // sparse
                                   : true;             // full
    if (used) block[k] = value();
  }
}

const uint32_t* random_quant(std::mt19937& rng, uint32_t* own) {
  switch (rng() % 3) {
    case 0:
      return INTRA_QUANT[rng() % 16];
    case 1:
      return INTER_QUANT[rng() % 16];
    default:
      for (uint32_t k = 0; k < 64; ++k) own[k] = rng();  // products wrap
      return own;
  }
}

// What a write of kind must leave in buf (d at offset `at`, src at `from`):
// row by row from the top, each source row read whole before its
// destination row is written.
void reference_write(uint32_t kind, const uint8_t* out, std::vector<uint8_t>& buf, size_t at,
                     size_t from, uint32_t pitch) {
  for (uint32_t r = 0; r < 8; ++r) {
    uint8_t src[8];
    std::memcpy(src, &buf[from + r * pitch], 8);
    for (uint32_t c = 0; c < 8; ++c) {
      const uint8_t v = out[8 * r + c];
      if (kind == TRANSFORM_PUT) buf[at + r * pitch + c] = v;
      if (kind == TRANSFORM_ADD) buf[at + r * pitch + c] = uint8_t(src[c] + v);
      if (kind == TRANSFORM_PUT_DOUBLED)
        for (uint32_t dy = 0; dy < 2; ++dy)
          for (uint32_t dx = 0; dx < 2; ++dx) buf[at + (2 * r + dy) * pitch + 2 * c + dx] = v;
    }
  }
}

TEST(PathCheck, VideoTransform) {
  const CpuDispatch<TransformPaths>& family = transform_paths();
  for (const auto* v : runnable(family)) {
    std::mt19937 rng(seed());
    for (int iter = 0; iter < 4000; ++iter) {
      alignas(32) int16_t block[64];
      uint32_t own[64];
      random_block(rng, block);
      const uint32_t* quant = random_quant(rng, own);
      uint8_t want[64], got[64];
      idct_block_reference(block, quant, want);
      v->entries->block(block, quant, got);
      ASSERT_EQ(0, std::memcmp(want, got, 64)) << v->name << " block, iteration " << iter;

      const uint32_t kind = TRANSFORM_PUT + rng() % 3;
      const uint32_t pitch = 16 + rng() % 48;
      std::vector<uint8_t> buf(pitch * 40 + 64);
      for (uint8_t& b : buf) b = uint8_t(rng());
      const size_t at = rng() % 32 + pitch * (rng() % 4);
      // A source elsewhere, the same block (in place), or a block some rows up.
      const uint32_t where = rng() % 3;
      const size_t from = where == 0   ? at + pitch * 18
                          : where == 1 ? at
                                       : at - std::min<size_t>(at, pitch);
      std::vector<uint8_t> expect = buf;
      reference_write(kind, want, expect, at, from, pitch);
      v->entries->write(kind, block, quant, buf.data() + at, buf.data() + from, pitch);
      ASSERT_EQ(buf, expect) << v->name << " write kind " << kind << ", iteration " << iter;
    }
  }
}

// ---- Coefficient reader.

std::vector<uint8_t> random_stream(std::mt19937& rng, size_t len) {
  std::vector<uint8_t> v(len);
  uint32_t density = 0;
  for (size_t i = 0; i < len; ++i) {
    if (i % 16 == 0) density = rng() % 257;  // stretches from all zeros to all ones
    uint32_t x = 0;
    for (int k = 0; k < 8; ++k) x |= uint32_t((rng() & 255u) < density) << k;
    v[i] = uint8_t(x);
  }
  return v;
}

TEST(PathCheck, CoefficientReader) {
  const CpuDispatch<CoefficientPaths>& family = coefficient_paths();
  for (const auto* v : runnable(family)) {
    std::mt19937 rng(seed());
    for (int iter = 0; iter < 1500; ++iter) {
      // Long streams read directly, short ones through the padded copy.
      const std::vector<uint8_t> bytes =
          random_stream(rng, iter % 4 == 0 ? 1 + rng() % 80 : 1500 + rng() % 64);
      BitReader a, b;
      bit_reader_init(a, bytes.data(), bytes.data() + bytes.size());
      bit_reader_init(b, bytes.data(), bytes.data() + bytes.size());
      const uint32_t skip = rng() % 29;
      if (skip) {
        read_bits(a, skip);
        read_bits(b, skip);
      }
      for (uint32_t blk = 0; blk < 8; ++blk) {
        const int16_t dc = int16_t(rng());
        int16_t want[64] = {}, got[64];
        for (int16_t& x : got) x = int16_t(0x5A5A);  // cleared by the reader when n > 0
        want[0] = dc;
        reference_read_dct_coefficients(a, want);
        const uint32_t want_q = read_bits(a, 4);
        uint32_t got_q = 99;
        const uint32_t n = v->entries->read_dct(b, dc, got, &got_q);
        if (n) {
          ASSERT_EQ(0, std::memcmp(want, got, sizeof want)) << v->name << " iteration " << iter;
        }
        ASSERT_EQ(got_q, want_q) << v->name << " iteration " << iter;
        ASSERT_EQ(stream_pos(a), stream_pos(b)) << v->name << " iteration " << iter;
        ASSERT_EQ(stream_bits_left(a), stream_bits_left(b)) << v->name << " iteration " << iter;
      }
    }
  }
}

// ---- Audio sample output and cross-fade.

int16_t saturated(double r) { return int16_t(std::clamp(r, -32768.0, 32767.0)); }

TEST(PathCheck, AudioSampleOutput) {
  const CpuDispatch<AudioOutputPaths>& family = audio_output_paths();
  for (const auto* v : runnable(family)) {
    // SSE2 rounds the float product; the others the exact one.
    const bool float_product = v->needs & CPU_SSE2;
    std::mt19937 rng(seed());
    for (int iter = 0; iter < 300; ++iter) {
      const uint32_t n = 8 * (1 + rng() % 64), transforms = 1 + rng() % 2;
      const float scale = float(2.0 / std::sqrt(double(512u << (rng() % 4))));
      std::vector<float> work(n * transforms);
      for (float& x : work) {
        switch (rng() % 4) {
          case 0:
            x = float((int32_t(rng() % 2001) - 1000 + 0.5) / scale);
            break;  // near ties
          case 1:
            x = float(int32_t(rng())) * 16.0f;
            break;  // saturates
          default:
            x = float(int32_t(rng() % 200001) - 100000) * 0.37f;
            break;
        }
        if (rng() % 2) x = std::nextafter(x, rng() % 2 ? 1e30f : -1e30f);
      }
      std::vector<int16_t> want(n * transforms);
      for (uint32_t t = 0; t < transforms; ++t)
        for (uint32_t i = 0; i < n; ++i) {
          const float x = work[t * n + i];
          const double p = float_product ? double(x * scale) : double(x) * double(scale);
          want[i * transforms + t] = saturated(std::nearbyint(p));
        }
      std::vector<int16_t> got(n * transforms);
      v->entries->samples(got.data(), work.data(), n, transforms, scale);
      ASSERT_EQ(got, want) << v->name << " n " << n << " transforms " << transforms;
      // In place: the samples overwrite the floats they come from.
      std::vector<float> shared = work;
      v->entries->samples(reinterpret_cast<int16_t*>(shared.data()), shared.data(), n, transforms,
                          scale);
      ASSERT_EQ(0, std::memcmp(shared.data(), want.data(), want.size() * 2))
          << v->name << " in place";

      const uint32_t shift = 5 + rng() % 4, count = 1u << shift;
      std::vector<int16_t> prev(count), out(count), fade_want(count);
      for (uint32_t i = 0; i < count; ++i) {
        prev[i] = int16_t(rng());
        out[i] = int16_t(rng());
        fade_want[i] = int16_t(prev[i] + ((int32_t(out[i]) - prev[i]) * int32_t(i) >> shift));
      }
      v->entries->cross_fade(out.data(), prev.data(), shift);
      ASSERT_EQ(out, fade_want) << v->name << " fade shift " << shift;
    }
  }
}

// ---- Pixel conversion: each row converter and vector copy of every variant
// against the C rows and the plain copies.

struct Row {
  std::vector<uint8_t> y, cr, cb, a;
  explicit Row(std::mt19937& rng, uint32_t w)
      : y(w + 64), cr(w / 2 + 64), cb(w / 2 + 64), a(w + 64) {
    for (auto* v : {&y, &cr, &cb, &a})
      for (uint8_t& b : *v) b = uint8_t(rng());
  }
};

// Converts [x, x + n) of the row the way the walk does: again for the pixels
// a call leaves.
std::vector<uint8_t> convert_run(PixelConverter conv, ConverterSelection sel, const Row& row,
                                 uint32_t x, uint32_t n, uint8_t guard) {
  std::vector<uint8_t> out(4 * (n + 64), guard);
  RowContext c{};
  c.sel = &sel;
  c.dest = out.data();
  c.luma = row.y.data() + x;
  c.alpha = row.a.data() + x;
  c.cr = row.cr.data() + x / 2;
  c.cb = row.cb.data() + x / 2;
  while (n) {
    const uint32_t left = conv(&c, n, x);
    if (left >= n) break;  // the contract forbids it; the comparison shows it
    x += n - left;
    n = left;
  }
  return out;
}

struct Slot {
  const char* name;
  PixelConverter SimdRows::*conv;
  uint32_t types_lo, types_hi;
  bool alpha;
};
const Slot kSlots[] = {
    {"rgb32", &SimdRows::rgb32, 1, 6, false},   {"rgb32_alpha", &SimdRows::rgb32_alpha, 5, 6, true},
    {"rgb16", &SimdRows::rgb16, 7, 12, false},  {"rgb16_alpha", &SimdRows::rgb16_alpha, 7, 8, true},
    {"rgb332", &SimdRows::rgb332, 0, 0, false}, {"yuy2", &SimdRows::yuy2, 13, 13, false},
    {"uyvy", &SimdRows::uyvy, 14, 14, false},
};

struct Copy {
  const char* name;
  FlushCopy SimdRows::*copy;
  FlushCopy plain;
  uint32_t type, unit;  // a format that uses it, staged bytes per pixel
};
const Copy kCopies[] = {
    {"pack24", &SimdRows::pack24, flush_pack24, SURFACE_BGR24, 4},
    {"double32", &SimdRows::double32, flush_double32, SURFACE_BGRX32, 4},
    {"double16", &SimdRows::double16, flush_double16, SURFACE_RGB565, 2},
};

TEST(PathCheck, PixelConversionRows) {
  const CpuDispatch<SimdRows>& family = simd_rows_paths();
  const SimdRows& plain = *family.plain().entries;
  for (const auto* v : runnable(family)) {
    std::mt19937 rng(seed());
    for (int iter = 0; iter < 3000; ++iter) {
      const Slot& slot = kSlots[size_t(iter) % std::size(kSlots)];
      const uint32_t type = slot.types_lo + rng() % (slot.types_hi - slot.types_lo + 1);
      ConverterSelection sel{};
      select_converter(&sel, type, slot.alpha ? 1 : 0, CPU_MMX | v->needs);
      if (rng() % 2) exchange_dither(&sel.dither);  // either row phase
      const uint32_t w = 1 + rng() % 300, x = rng() % w, n = 1 + rng() % (w - x);
      const Row row(rng, w);
      const uint8_t guard = uint8_t(rng());
      const auto want = convert_run(plain.*slot.conv, sel, row, x, n, guard);
      const auto got = convert_run(v->entries->*slot.conv, sel, row, x, n, guard);
      ASSERT_EQ(got, want) << v->name << " " << slot.name << " type " << type << " x " << x << " n "
                           << n;
    }
    for (int iter = 0; iter < 600; ++iter) {
      const Copy& copy = kCopies[size_t(iter) % std::size(kCopies)];
      const FlushCopy fn = v->entries->*copy.copy ? v->entries->*copy.copy : copy.plain;
      ConverterSelection sel{};
      select_converter(&sel, copy.type, 0, CPU_MMX | v->needs);
      RowContext c{};
      c.sel = &sel;
      alignas(16) uint8_t staged[kStagingBytes];
      for (uint8_t& b : staged) b = uint8_t(rng());
      const uint32_t bytes = copy.unit * (1 + rng() % (kStagingBytes / copy.unit));
      const uint8_t guard = uint8_t(rng());
      std::vector<uint8_t> want(4 * kStagingBytes, guard), got = want;
      const uint8_t* want_end = copy.plain(&c, want.data(), staged, staged + bytes);
      const uint8_t* got_end = fn(&c, got.data(), staged, staged + bytes);
      ASSERT_EQ(got, want) << v->name << " " << copy.name << " bytes " << bytes;
      ASSERT_EQ(got_end - got.data(), want_end - want.data()) << v->name << " " << copy.name;
    }
  }
}

}  // namespace
}  // namespace vexo
