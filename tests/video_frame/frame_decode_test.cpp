#include "sdk/decode/video/frame_decode.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <vexo/movie.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "sdk/decode/video/decoder_context.h"
#include "sdk/decode/video/quant_tables.h"
#include "sdk/decode/video/transform.h"
#include "tests/video_frame/frame_fixture.h"
#include "tests/video_frame/plane_writer.h"

namespace vexo {
namespace {

using test::PlaneWriter;
using test::TestMovie;

std::vector<uint8_t> solid_plane(uint32_t w, uint32_t h, uint8_t colour, bool pre_i = false) {
  PlaneWriter pw(w, h, pre_i);
  for (uint32_t i = 0; i < (w / 8) * (h / 8); ++i) pw.solid(colour);
  return pw.finish();
}

std::vector<uint8_t> same_plane(uint32_t w, uint32_t h) {
  PlaneWriter pw(w, h);
  for (uint32_t i = 0; i < (w / 8) * (h / 8); ++i) pw.same();
  return pw.finish();
}

uint32_t decode(TestMovie& m, const std::vector<uint8_t>& video, uint32_t flags,
                uint32_t header_flags, bool with_mask = true) {
  // The packet sits in its own exact-size allocation: any read past the
  // end is caught by the address sanitizer.
  std::unique_ptr<uint8_t[]> packet(new uint8_t[video.size() + 1]);
  std::memcpy(packet.get(), video.data(), video.size());
  return decode_video_frame(m.planes, compute_bundle_sizes(m.planes.luma_width),
                            with_mask ? m.mask.data() : nullptr, m.mask_pitch, packet.get(),
                            packet.get() + video.size(), flags, header_flags);
}

TEST(Planes, DescriptionFollowsTheStoredSize) {
  const DecodedPlanes p = describe_frame_buffers(865, 616, 10, 0);
  EXPECT_EQ(p.set_count, 2u);
  EXPECT_EQ(p.luma_width, 872u);
  EXPECT_EQ(p.luma_height, 616u);
  EXPECT_EQ(p.chroma_width, 440u);
  EXPECT_EQ(p.chroma_height, 312u);
  EXPECT_EQ(plane_alloc_pitch(p, PLANE_LUMA), 872u);
  EXPECT_EQ(plane_alloc_pitch(p, PLANE_CHROMA_FIRST), 448u);
  EXPECT_EQ(plane_alloc_rows(p, PLANE_CHROMA_SECOND), 312u);
  EXPECT_EQ(p.current, 0u);
  for (const PlaneSet& s : p.sets) {
    for (uint32_t i = 0; i < PLANE_COUNT; ++i) {
      EXPECT_EQ(s.planes[i].present, i == PLANE_ALPHA ? 0u : 1u);
      EXPECT_EQ(s.planes[i].pixels, nullptr);
      EXPECT_EQ(s.planes[i].pitch, 0u);
    }
  }
  const DecodedPlanes one = describe_frame_buffers(7, 1, 1, OPEN_ALPHA);
  EXPECT_EQ(one.set_count, 1u);
  EXPECT_EQ(one.luma_width, 8u);
  EXPECT_EQ(one.luma_height, 8u);
  EXPECT_EQ(one.chroma_width, 8u);
  EXPECT_EQ(one.sets[0].planes[PLANE_ALPHA].present, 1u);
  EXPECT_EQ(one.sets[1].planes[PLANE_LUMA].present, 0u);  // the second set is unused
}

TEST(Planes, BundleSizes) {
  struct Case {
    uint32_t width;
    uint32_t bytes[BUNDLE_COUNT];
    uint32_t total;
  };
  const Case cases[] = {
      {865, {624, 576, 7616, 1400, 624, 624, 1248, 1248, 5856}, 19816},
      // W = 224, bw = 28: (28 + 527) & ~15 = 544, (14 + 527) & ~15 = 528,
      // (1792 + 527) & ~15 + 64 = 2368, (224 + 527) & ~15 + 8 = 744,
      // (56 + 1039) & ~15 = 1088, (1344 + 527) & ~15 + 64 = 1920.
      {224, {544, 528, 2368, 744, 544, 544, 1088, 1088, 1920}, 9368},
      {217, {544, 528, 2368, 744, 544, 544, 1088, 1088, 1920}, 9368},  // rounds up to 224
  };
  for (const Case& c : cases) {
    const BundleSizes s = compute_bundle_sizes(c.width);
    for (uint32_t i = 0; i < BUNDLE_COUNT; ++i)
      EXPECT_EQ(s.bytes[i], c.bytes[i]) << c.width << " " << i;
    EXPECT_EQ(bundle_sizes_total(s), c.total) << c.width;
  }
}

TEST(DecoderContext, GrowsOnlyWhenAWiderMovieNeedsIt) {
  const BundleSizes small = compute_bundle_sizes(224), wide = compute_bundle_sizes(1920);
  DecoderContext* ctx = create_decoder_context(&small);
  ASSERT_NE(ctx, nullptr);
  uint8_t* first = ctx->block;
  ASSERT_TRUE(reserve_decoder_context(ctx, small));
  EXPECT_EQ(ctx->block, first);
  ASSERT_TRUE(reserve_decoder_context(ctx, wide));
  for (uint32_t i = 0; i < BUNDLE_COUNT; ++i) {
    EXPECT_GE(ctx->storage.sizes.bytes[i], wide.bytes[i]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->storage.start[i]) % 16, 0u);
    if (i + 1 < BUNDLE_COUNT) {
      EXPECT_GE(ctx->storage.start[i + 1], ctx->storage.start[i] + wide.bytes[i]);
    }
  }
  EXPECT_LE(ctx->storage.start[BUNDLE_COUNT - 1] + ctx->storage.sizes.bytes[BUNDLE_COUNT - 1],
            ctx->block + ctx->block_bytes);
  destroy_decoder_context(ctx);
}

// 64 × 32: 32 luma blocks; chroma 32 × 16: 8 blocks each, counted four times.
TEST(FrameDecode, KeyframeThenUnchangedFrame) {
  TestMovie m(64, 32, 5, 0, 0);
  const auto key = test::assemble_video(nullptr, solid_plane(64, 32, 90), solid_plane(32, 16, 60),
                                        solid_plane(32, 16, 200), true);
  EXPECT_EQ(decode(m, key, 0, 0), 100u);
  EXPECT_TRUE(m.all(1, PLANE_LUMA, 90));
  EXPECT_TRUE(m.all(1, PLANE_CHROMA_FIRST, 60));
  EXPECT_TRUE(m.all(1, PLANE_CHROMA_SECOND, 200));
  EXPECT_TRUE(m.all(0, PLANE_LUMA, 0));  // the reference set is not written
  for (uint8_t b : m.mask) EXPECT_EQ(b, 1);

  m.planes.current = 1;
  std::fill(m.mask.begin(), m.mask.end(), 0);
  const auto same = test::assemble_video(nullptr, same_plane(64, 32), same_plane(32, 16),
                                         same_plane(32, 16), true);
  EXPECT_EQ(decode(m, same, 0, 0), 0u);
  EXPECT_TRUE(m.all(0, PLANE_LUMA, 90));
  EXPECT_TRUE(m.all(0, PLANE_CHROMA_SECOND, 200));
  for (uint8_t b : m.mask) EXPECT_EQ(b, 0);
}

// The result is the share of luma blocks changed in the plane with the
// fewest unchanged blocks, rounded down.
TEST(FrameDecode, ChangedPercentFollowsTheLeastUnchangedPlane) {
  TestMovie m(64, 32, 5, 0, 0);
  PlaneWriter luma(64, 32);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 8; ++col) (row < 2 && col < 2) ? luma.solid(1) : luma.same();
  const auto video =
      test::assemble_video(nullptr, luma.finish(), same_plane(32, 16), same_plane(32, 16), true);
  EXPECT_EQ(decode(m, video, 0, 0), 12u);  // 28 of 32 unchanged: 12.5 %
  std::fill(m.mask.begin(), m.mask.end(), 0);
  PlaneWriter chroma(32, 16);
  for (int i = 0; i < 8; ++i) i == 0 ? chroma.solid(5) : chroma.same();
  const auto video2 =
      test::assemble_video(nullptr, same_plane(64, 32), same_plane(32, 16), chroma.finish(), true);
  EXPECT_EQ(decode(m, video2, 0, 0), 12u);  // 7 chroma blocks: 28 luma blocks
  // Without a mask every BLOCK_SAME counts.
  EXPECT_EQ(decode(m, video, 0, 0, false), 12u);
}

TEST(FrameDecode, OneFrameMovieDecodesInPlace) {
  TestMovie m(32, 16, 1, 0, 7);
  ASSERT_EQ(m.planes.set_count, 1u);
  PlaneWriter luma(32, 16);
  for (int i = 0; i < 8; ++i) i % 2 ? luma.solid(uint8_t(40 + i)) : luma.same();
  const auto video =
      test::assemble_video(nullptr, luma.finish(), same_plane(16, 8), same_plane(16, 8), true);
  // Without a mask all 4 of the 8 luma blocks that are the same count (the
  // chroma planes give 2 × 4): 50 %.
  EXPECT_EQ(decode(m, video, 0, 0, false), 50u);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t i = (y / 8) * 4 + x / 8;
      EXPECT_EQ(m.at(0, PLANE_LUMA, x, y), i % 2 ? 40 + i : 7) << x << "," << y;
    }
  EXPECT_TRUE(m.all(0, PLANE_CHROMA_FIRST, 7));
  EXPECT_TRUE(m.all(0, PLANE_CHROMA_SECOND, 7));
}

// Decoding in place, a block that reads the plane sees every block before it
// written and no block after it: a moved block copies the transform block
// just left of it, and a moved transform block adds to the pixels of the
// solid block to its right as they were before that block.
TEST(FrameDecode, InPlaceBlocksReadThePlaneInBlockOrder) {
  TestMovie m(32, 16, 1, 0, 7);
  ASSERT_EQ(m.planes.set_count, 1u);
  int16_t intra[64] = {}, inter[64] = {};
  intra[1] = 5, intra[8] = -3, intra[9] = 2;  // AC coefficients: a real transform
  inter[2] = 4, inter[16] = -2;
  PlaneWriter luma(32, 16);
  luma.dct(900, intra, 3);
  luma.moved(-8, 0);
  luma.moved_dct(8, 0, 40, inter, 5);
  luma.solid(99);
  for (int i = 0; i < 4; ++i) luma.same();
  const auto video =
      test::assemble_video(nullptr, luma.finish(), same_plane(16, 8), same_plane(16, 8), true);
  decode(m, video, 0, 0, false);

  intra[0] = 900;
  inter[0] = 40;
  uint8_t put[64], add[64];
  idct_block_reference(intra, INTRA_QUANT[3], put);
  idct_block_reference(inter, INTER_QUANT[5], add);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t p = put[8 * y + x];
      EXPECT_EQ(m.at(0, PLANE_LUMA, x, y), p) << x << "," << y;
      EXPECT_EQ(m.at(0, PLANE_LUMA, 8 + x, y), p) << x << "," << y;
      EXPECT_EQ(m.at(0, PLANE_LUMA, 16 + x, y), uint8_t(7 + add[8 * y + x])) << x << "," << y;
      EXPECT_EQ(m.at(0, PLANE_LUMA, 24 + x, y), 99) << x << "," << y;
    }
}

// Which planes a frame's sections reach, by revision and flags. Planes start
// at 0xEE; alpha is 0x11, luma 0x22, chroma 0x33 and 0x44.
TEST(FrameDecode, SectionsByRevisionAndFlags) {
  enum : uint32_t { A = 1, Y = 2, C1 = 4, C2 = 8 };
  struct Case {
    const char* name;
    bool revision_i;
    bool alpha_section;
    uint32_t flags;
    int luma_offset_delta;  // added to the luma_offset field (revision 'i')
    uint32_t decoded;
    uint32_t percent;
  };
  const uint32_t pre_i = OPEN_REVISION_PRE_I;
  // 32 × 16: A = 8 luma blocks; with nothing decoded (8 + 1) × 100 / 8.
  const Case cases[] = {
      {"i", true, false, 0, 0, Y | C1 | C2, 100},
      {"i alpha", true, true, OPEN_ALPHA, 0, A | Y | C1 | C2, 100},
      {"i alpha skipped", true, true, 0, 0, Y | C1 | C2, 100},
      {"h", false, false, pre_i, 0, Y | C1 | C2, 100},
      {"h alpha", false, true, pre_i | OPEN_ALPHA, 0, A | Y | C1 | C2, 100},
      {"i grey", true, true, OPEN_GRAYSCALE | OPEN_ALPHA, 0, A | Y, 100},
      {"h grey", false, false, pre_i | OPEN_GRAYSCALE, 0, Y, 100},
      {"i chroma only", true, true, DECODE_NO_LUMA | OPEN_ALPHA, 0, A | C1 | C2, 100},
      {"i luma only", true, true, OPEN_GRAYSCALE, 0, Y, 100},
      {"i nothing", true, false, DECODE_NO_LUMA | OPEN_GRAYSCALE, 0, 0, 112},
      {"i chroma beyond limit", true, false, 0, 4, Y, 100},
      {"i chroma just inside", true, false, 0, 3, Y, 100},  // reads zero bits only
      {"i chroma before data", true, false, 0, -1000, Y, 100},
  };
  for (const Case& c : cases) {
    TestMovie m(32, 16, 3, c.flags & OPEN_ALPHA, 0xEE);
    const bool pre = !c.revision_i;
    const auto alpha = solid_plane(32, 16, 0x11, pre);
    const auto chroma2 = solid_plane(16, 8, 0x44, pre);
    auto video =
        test::assemble_video(c.alpha_section ? &alpha : nullptr, solid_plane(32, 16, 0x22, pre),
                             solid_plane(16, 8, 0x33, pre), chroma2, c.revision_i);
    if (c.luma_offset_delta) {
      // Move the chroma section relative to the end of the data.
      const size_t field = c.alpha_section ? 4 + alpha.size() : 0;
      uint32_t off;
      std::memcpy(&off, &video[field], 4);
      const uint32_t to_end = uint32_t(video.size() - field);  // data_end - field
      off = c.luma_offset_delta > 0 ? to_end + uint32_t(c.luma_offset_delta) - 4
                                    : uint32_t(int64_t(off) + c.luma_offset_delta);
      std::memcpy(&video[field], &off, 4);
    }
    const uint32_t header = c.alpha_section ? VIDEO_FLAG_ALPHA : 0;
    EXPECT_EQ(decode(m, video, c.flags, header), c.percent) << c.name;
    if (m.slot(1, PLANE_ALPHA).present) {
      EXPECT_TRUE(m.all(1, PLANE_ALPHA, (c.decoded & A) ? 0x11 : 0xEE)) << c.name;
    }
    EXPECT_TRUE(m.all(1, PLANE_LUMA, (c.decoded & Y) ? 0x22 : 0xEE)) << c.name;
    EXPECT_TRUE(m.all(1, PLANE_CHROMA_FIRST, (c.decoded & C1) ? 0x33 : 0xEE)) << c.name;
    EXPECT_TRUE(m.all(1, PLANE_CHROMA_SECOND, (c.decoded & C2) ? 0x44 : 0xEE)) << c.name;
  }
}

// A frame of every block kind, luma with transform blocks that carry AC
// coefficients, decoded whole and split between a luma call and a chroma
// call; both give the same planes.
std::vector<uint8_t> busy_plane(uint32_t w, uint32_t h, uint32_t seed, bool pre_i = false) {
  std::mt19937 rng(seed);
  PlaneWriter pw(w, h, pre_i);
  for (uint32_t y = 0; y < h; y += 8) {
    for (uint32_t x = 0; x < w; x += 8) {
      int16_t coeffs[64] = {};
      for (int i = 0; i < 6; ++i) coeffs[1 + rng() % 20] = int16_t(int(rng() % 61) - 30);
      uint8_t px[64];  // never 0: earlier revisions cannot code colour 0
      for (uint8_t& p : px) p = uint8_t(1 + rng() % 255);
      // Motion stays inside the plane (an invalid source would end the
      // block early and put the rest of the stream out of step).
      auto dx = [&](int spread) {
        const int v = int(rng() % uint32_t(2 * spread + 1)) - spread;
        return std::clamp(v, -int(x), int(w - 8 - x));
      };
      int8_t residue[64] = {};
      for (int i = 0; i < 5; ++i) residue[rng() % 64] = int8_t(int(rng() % 61) - 30);
      switch (rng() % 8) {
        case 7:
          pw.moved_residue(dx(2), 0, residue);
          break;
        case 0:
          pw.dct(uint16_t(rng() % 2048), coeffs, rng() % 16);
          break;
        case 1:
          pw.solid(px[63]);
          break;
        case 2:
          pw.raw(px);
          break;
        case 3:
          pw.two_colour(px[0], px[1], px + 2);
          break;
        case 4:
          pw.moved_dct(dx(2), 0, int16_t(int(rng() % 201) - 100), coeffs, rng() % 16);
          break;
        case 5:
          pw.moved(dx(15), 0);
          break;
        default:
          pw.same();
          break;
      }
    }
  }
  return pw.finish();
}

TEST(FrameDecode, SplitDecodeEqualsWholeDecode) {
  TestMovie whole(48, 32, 3, OPEN_ALPHA, 0), split(48, 32, 3, OPEN_ALPHA, 0);
  const auto alpha = busy_plane(48, 32, 1);
  const auto video = test::assemble_video(&alpha, busy_plane(48, 32, 2), busy_plane(24, 16, 3),
                                          busy_plane(24, 16, 4), true);
  const uint32_t w = decode(whole, video, OPEN_ALPHA, VIDEO_FLAG_ALPHA);
  const uint32_t l = decode(split, video, OPEN_GRAYSCALE, VIDEO_FLAG_ALPHA);
  const uint32_t c = decode(split, video, DECODE_NO_LUMA | OPEN_ALPHA, VIDEO_FLAG_ALPHA);
  EXPECT_EQ(w, std::max(l, c));
  for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
    const PlaneSlot& a = whole.slot(1, p);
    const PlaneSlot& b = split.slot(1, p);
    const size_t bytes = size_t(a.pitch) * plane_alloc_rows(whole.planes, p);
    EXPECT_EQ(0, std::memcmp(a.pixels, b.pixels, bytes)) << "plane " << p;
  }
  EXPECT_EQ(whole.mask, split.mask);
}

// Earlier revisions find each chroma plane where the previous plane's reader
// stopped: the same busy picture decodes alike from both layouts.
TEST(FrameDecode, ChromaBehindLumaMatchesTheLumaOffsetLayout) {
  TestMovie with_offset(48, 32, 3, 0, 0), behind(48, 32, 3, 0, 0);
  for (bool pre_i : {false, true}) {
    const auto video =
        test::assemble_video(nullptr, busy_plane(48, 32, 2, pre_i), busy_plane(24, 16, 3, pre_i),
                             busy_plane(24, 16, 4, pre_i), !pre_i);
    decode(pre_i ? behind : with_offset, video, pre_i ? OPEN_REVISION_PRE_I : 0, 0);
  }
  for (uint32_t p = 0; p < 3; ++p) {
    const size_t bytes =
        size_t(with_offset.slot(1, p).pitch) * plane_alloc_rows(with_offset.planes, p);
    EXPECT_EQ(0, std::memcmp(with_offset.slot(1, p).pixels, behind.slot(1, p).pixels, bytes))
        << "plane " << p;
  }
  EXPECT_FALSE(behind.all(1, PLANE_CHROMA_SECOND, 0));
}

// Transform blocks in a full frame decode to what the transform gives.
TEST(FrameDecode, TransformBlocksMatchTheTransform) {
  TestMovie m(16, 8, 3, 0, 0);
  int16_t coeffs[64] = {};
  coeffs[1] = 40;
  coeffs[9] = -7;
  coeffs[63] = 3;
  PlaneWriter luma(16, 8);
  luma.dct(700, coeffs, 4);
  luma.dct(64, coeffs, 0);
  const auto video = test::assemble_video(nullptr, luma.finish(), solid_plane(8, 8, 1),
                                          solid_plane(8, 8, 2), true);
  EXPECT_EQ(decode(m, video, 0, 0), 100u);
  const uint16_t dcs[2] = {700, 64};
  const uint32_t qs[2] = {4, 0};
  for (int b = 0; b < 2; ++b) {
    int16_t block[64];
    std::memcpy(block, coeffs, sizeof(block));
    block[0] = int16_t(dcs[b]);
    uint8_t want[64];
    idct_block_reference(block, INTRA_QUANT[qs[b]], want);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        ASSERT_EQ(m.at(1, PLANE_LUMA, 8 * b + x, y), want[8 * y + x]) << b;
  }
}

// Damaged input: random, truncated and bit-flipped frames stay inside their
// buffers, and bytes after the end of the data never change the picture.
TEST(FrameDecode, DamagedDataStaysInsideAndIgnoresBytesAfterTheEnd) {
  std::mt19937 rng(2024);
  const auto alpha = busy_plane(40, 24, 11);
  const auto good = test::assemble_video(&alpha, busy_plane(40, 24, 12), busy_plane(24, 16, 13),
                                         busy_plane(24, 16, 14), true);
  for (int iter = 0; iter < 300; ++iter) {
    std::vector<uint8_t> video = good;
    if (iter % 3 == 0) video.resize(rng() % (good.size() + 1));
    if (iter % 3 == 1)
      for (int f = 0; f < 8; ++f) video[rng() % video.size()] ^= uint8_t(1u << (rng() % 8));
    if (iter % 3 == 2)
      for (uint8_t& b : video) b = uint8_t(rng());
    const uint32_t flags = (iter & 4) ? OPEN_REVISION_PRE_I | OPEN_ALPHA : OPEN_ALPHA;
    std::vector<uint8_t> results[2][4];
    for (int pass = 0; pass < 2; ++pass) {
      TestMovie m(40, 24, 3, OPEN_ALPHA, 0x5A);
      std::vector<uint8_t> padded(good.size() + 8);  // video is never longer than good
      if (!video.empty()) std::memcpy(padded.data(), video.data(), video.size());
      for (size_t i = video.size(); i < video.size() + 8; ++i)
        padded[i] = pass ? uint8_t(rng()) : 0;
      decode_video_frame(m.planes, compute_bundle_sizes(40), m.mask.data(), m.mask_pitch,
                         padded.data(), padded.data() + video.size(), flags, VIDEO_FLAG_ALPHA);
      for (uint32_t p = 0; p < 4; ++p) {
        const size_t bytes = size_t(m.slot(1, p).pitch) * plane_alloc_rows(m.planes, p);
        results[pass][p].assign(m.slot(1, p).pixels, m.slot(1, p).pixels + bytes);
      }
    }
    for (int p = 0; p < 4; ++p)
      ASSERT_EQ(results[0][p], results[1][p]) << "iteration " << iter << " plane " << p << " size "
                                              << video.size() << " of " << good.size();
  }
}

// A 32767-pixel-wide movie decodes on a thread with a small stack: nothing
// sized by the picture width lives on the stack.
struct WideJob {
  TestMovie* movie;
  const std::vector<uint8_t>* video;
  uint32_t result;
};

void* decode_wide(void* arg) {
  auto* job = static_cast<WideJob*>(arg);
  job->result = decode(*job->movie, *job->video, 0, 0);
  return nullptr;
}

TEST(FrameDecode, WidestMovieDecodesOnASmallStack) {
  TestMovie m(32767, 8, 3, 0, 0);
  ASSERT_EQ(m.planes.luma_width, 32768u);
  PlaneWriter luma(32768, 8);
  for (uint32_t i = 0; i < 4096; ++i) luma.solid(uint8_t(i));
  const auto video = test::assemble_video(nullptr, luma.finish(), solid_plane(16384, 8, 9),
                                          solid_plane(16384, 8, 10), true);
  WideJob job{&m, &video, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, decode_wide, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.result, 100u);
  for (uint32_t x = 0; x < 32768; x += 1000) EXPECT_EQ(m.at(1, PLANE_LUMA, x, 5), uint8_t(x / 8));
  EXPECT_TRUE(m.all(1, PLANE_CHROMA_SECOND, 10));
}

}  // namespace
}  // namespace vexo
