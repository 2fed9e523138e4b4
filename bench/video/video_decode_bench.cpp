// Decoding 1920×1080 frames of three kinds, against memcpy of the same plane
// bytes measured in the same run:
//   keyframe_dct    every block a transform block with 1 to 9 AC coefficients
//                   (|v| ≤ 20); keyframe_dct_light: 1 to 3 (|v| ≤ 6);
//                   keyframe_dc_only: none, only the DC
//   keyframe_mixed  every intra kind: transform, solid, two-colour, raw, runs
//                   and half-resolution 16×16 areas of each sub-type
//   inter_same      mostly unchanged blocks, some moved ones
//   keyframe_photo  a photograph (drawn by seqgen at build time) coded by our
//                   encoder at the default quality with transform blocks only
// Each against memcpy of the frame's three planes, in turn in one loop (see
// bench/common/peer_timing.h), with warm and cold caches (the argument).
#include <benchmark/benchmark.h>
#include <vexo/movie.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/peer_timing.h"
#include "sdk/decode/video/blocks.h"
#include "sdk/decode/video/decoder_context.h"
#include "sdk/decode/video/frame_decode.h"
#include "sdk/encode/video_encoder.h"
#include "sdk/encode/y4m_reader.h"
#include "tests/video_frame/frame_fixture.h"
#include "tests/video_frame/plane_writer.h"

namespace vexo {
namespace {

using test::PlaneWriter;
using test::TestMovie;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// Up to `most` AC coefficients in the low 4×4 frequencies, |v| ≤ range.
void random_coefficients(std::mt19937& rng, int16_t* c, int most = 9, int range = 20) {
  std::memset(c, 0, 64 * sizeof(int16_t));
  const int n = 1 + int(rng() % uint32_t(most));
  for (int i = 0; i < n; ++i) {
    const int r = int(rng() % 4), col = int(rng() % 4);
    c[r * 8 + col] = int16_t(int(rng() % uint32_t(2 * range + 1)) - range);
  }
}

// Every block a transform block with only its DC: the cost of a block
// around its coefficients.
std::vector<uint8_t> dc_only_plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  PlaneWriter pw(w, h);
  const int16_t c[64] = {};
  for (uint32_t i = 0; i < (w / 8) * (h / 8); ++i)
    pw.dct(uint16_t(400 + rng() % 1200), c, 2 + rng() % 6);
  return pw.finish();
}

template <int Most, int Range>
std::vector<uint8_t> dct_plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  PlaneWriter pw(w, h);
  int16_t c[64];
  for (uint32_t i = 0; i < (w / 8) * (h / 8); ++i) {
    random_coefficients(rng, c, Most, Range);
    pw.dct(uint16_t(400 + rng() % 1200), c, 2 + rng() % 6);
  }
  return pw.finish();
}

void intra_block(std::mt19937& rng, PlaneWriter& pw) {
  uint8_t px[64];
  int16_t c[64];
  const uint8_t base = uint8_t(rng());
  for (int i = 0; i < 64; ++i) px[i] = uint8_t(base + (i / 16) * 3);  // runs of 16
  switch (rng() % 5) {
    case 0:
      random_coefficients(rng, c);
      pw.dct(uint16_t(rng() % 2048), c, rng() % 16);
      break;
    case 1:
      pw.solid(base);
      break;
    case 2:
      pw.two_colour(base, uint8_t(base + 40), px);
      break;
    case 3:
      for (uint8_t& p : px) p = uint8_t(rng());
      pw.raw(px);
      break;
    default:
      pw.runs(rng() % 16, px);
      break;
  }
}

void doubled_area(std::mt19937& rng, PlaneWriter& pw) {
  uint8_t px[64];
  int16_t c[64];
  const uint8_t base = uint8_t(rng());
  for (int i = 0; i < 64; ++i) px[i] = uint8_t(base + (i / 16) * 3);
  switch (rng() % 5) {
    case 0:
      random_coefficients(rng, c);
      pw.doubled_dct(uint16_t(rng() % 2048), c, rng() % 16);
      break;
    case 1:
      pw.doubled_solid(base);
      break;
    case 2:
      pw.doubled_two_colour(base, uint8_t(base + 40), px);
      break;
    case 3:
      for (uint8_t& p : px) p = uint8_t(rng());
      pw.doubled_raw(px);
      break;
    default:
      pw.doubled_runs(rng() % 16, px);
      break;
  }
}

std::vector<uint8_t> mixed_plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  PlaneWriter pw(w, h);
  std::vector<bool> doubled(w / 16);
  for (uint32_t y = 0; y < h; y += 8) {
    const bool even = (y & 8) == 0;
    for (uint32_t a = 0; a < w / 16; ++a) {
      if (even) doubled[a] = h - y >= 16 && rng() % 3 == 0;
      if (doubled[a]) {
        even ? doubled_area(rng, pw) : pw.doubled_below();
      } else {
        intra_block(rng, pw);
        intra_block(rng, pw);
      }
    }
  }
  return pw.finish();
}

std::vector<uint8_t> inter_plane(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  PlaneWriter pw(w, h);
  for (uint32_t y = 0; y < h; y += 8)
    for (uint32_t x = 0; x < w; x += 8) {
      if (rng() % 10 < 8 || x < 16 || y < 16 || x + 24 > w || y + 24 > h) {
        pw.same();
      } else {
        pw.moved(int(rng() % 31) - 15, int(rng() % 31) - 15);
      }
    }
  return pw.finish();
}

using PlaneMaker = std::vector<uint8_t> (*)(uint32_t, uint32_t, uint32_t);

std::vector<uint8_t> frame(PlaneMaker make) {
  const uint32_t cw = kWidth / 2, ch = ((kHeight / 2) + 7) & ~7u;
  return test::assemble_video(nullptr, make(kWidth, kHeight, 1), make(cw, ch, 2), make(cw, ch, 3),
                              true);
}

// The video part of a keyframe of the photograph's Y4M, every block a
// transform block; empty (with the reason in err) if that cannot be made.
std::vector<uint8_t> photo_frame(const char* name, std::string& err) {
  const std::string path = std::string(VEXO_BENCH_PHOTO_DIR) + "/" + name + ".y4m";
  Y4mReader in;
  Picture420 pic;
  if (!y4m_open(in, path.c_str(), err)) return {};
  const int got = y4m_read(in, pic, err);
  y4m_close(in);
  if (got != 1 || pic.width != kWidth || pic.height != kHeight) {
    if (err.empty()) err = path + ": not one 1920x1080 picture";
    return {};
  }
  VideoEncoder enc;
  video_encoder_init(enc, kWidth, kHeight, 'i', false, false, 75, 0);
  enc.allowed_types =
      (1u << BLOCK_DCT) | (1u << BLOCK_RAW);  // raw only if a block cannot be coded otherwise
  const EncoderPicture p{pic.y.data(), kWidth, pic.cb.data(), pic.cr.data(), kWidth / 2,
                         nullptr,      0};
  std::vector<uint8_t> part;
  bool key = false;
  video_encode_frame(enc, p, true, part, key);
  uint32_t blocks = 0;
  for (uint32_t n : enc.stats.blocks) blocks += n;
  if (!key || enc.stats.blocks[BLOCK_DCT] != blocks) {
    err = path + ": the encoder did not make a keyframe of transform blocks";
    return {};
  }
  return part;
}

// Bytes of the three planes of one decoded picture.
size_t picture_bytes(const TestMovie& m) {
  size_t n = 0;
  for (uint32_t p = 0; p < 3; ++p) n += size_t(m.slot(0, p).pitch) * plane_alloc_rows(m.planes, p);
  return n;
}

// Decoding into picture 0 from the reference in picture 1, against memcpy of
// picture 1's planes into picture 0 (the bytes an unchanged frame moves), in
// turn on the same movies; warm reuses one movie, cold rotates through enough
// movies, each with its own copy of the frame, to leave the cache.
void run_video(benchmark::State& state, const std::vector<uint8_t>& video, bool inter) {
  const bench::Cache cache = bench::Cache(state.range(0));
  const BundleSizes sizes = compute_bundle_sizes(kWidth);
  DecoderContext* ctx = create_decoder_context(&sizes);
  const std::vector<uint8_t> key = inter ? frame(mixed_plane) : std::vector<uint8_t>();
  std::vector<std::unique_ptr<TestMovie>> movies;
  std::vector<std::vector<uint8_t>> streams;
  movies.push_back(std::make_unique<TestMovie>(kWidth, kHeight, 100, 0, 0));
  const uint32_t sets = bench::set_count(cache, 2 * picture_bytes(*movies[0]) + video.size());
  while (movies.size() < sets)
    movies.push_back(std::make_unique<TestMovie>(kWidth, kHeight, 100, 0, 0));
  for (auto& m : movies) {
    if (inter) {  // the reference holds a decoded keyframe
      m->planes.current = 1;
      decode_video_frame(m->planes, sizes, m->mask.data(), m->mask_pitch, key.data(),
                         key.data() + key.size(), 0, 0, ctx);
      m->planes.current = 0;
    }
    streams.push_back(video);
  }
  uint32_t percent = 0;
  bench::measure_against_peer(
      state, {"memcpy of the planes", sets},
      [&](uint32_t s) {
        TestMovie& m = *movies[s];
        std::fill(m.mask.begin(), m.mask.end(), 0);
        const std::vector<uint8_t>& v = streams[s];
        percent = decode_video_frame(m.planes, sizes, m.mask.data(), m.mask_pitch, v.data(),
                                     v.data() + v.size(), 0, 0, ctx);
        benchmark::DoNotOptimize(percent);
      },
      [&](uint32_t s) {
        TestMovie& m = *movies[s];
        for (uint32_t p = 0; p < 3; ++p) {
          const PlaneSlot& src = m.slot(1, p);
          const PlaneSlot& dst = m.slot(0, p);
          std::memcpy(dst.pixels, src.pixels, size_t(src.pitch) * plane_alloc_rows(m.planes, p));
        }
      });
  state.counters["changed_pct"] = percent;
  state.counters["video_kb"] = double(video.size()) / 1024.0;
  destroy_decoder_context(ctx);
}

void run(benchmark::State& state, PlaneMaker make, bool inter) {
  run_video(state, frame(make), inter);
}

void BM_keyframe_dct(benchmark::State& s) { run(s, dct_plane<9, 20>, false); }
void BM_keyframe_dct_light(benchmark::State& s) { run(s, dct_plane<3, 6>, false); }
void BM_keyframe_dc_only(benchmark::State& s) { run(s, dc_only_plane, false); }
void BM_keyframe_mixed(benchmark::State& s) { run(s, mixed_plane, false); }
void BM_inter_same(benchmark::State& s) { run(s, inter_plane, true); }

void BM_keyframe_photo(benchmark::State& s, const char* name) {
  // Encoded once per photograph: the benchmark calls this several times.
  static std::map<std::string, std::pair<std::vector<uint8_t>, std::string>> made;
  auto it = made.find(name);
  if (it == made.end()) {
    std::string why;
    std::vector<uint8_t> part = photo_frame(name, why);
    it = made.emplace(name, std::make_pair(std::move(part), why)).first;
  }
  const std::vector<uint8_t>& video = it->second.first;
  const std::string& err = it->second.second;
  if (video.empty()) {
    s.SkipWithError(err.c_str());
    return;
  }
  run_video(s, video, false);
}

void warm_and_cold(benchmark::internal::Benchmark* b) {
  b->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_keyframe_dct)->Apply(warm_and_cold);
BENCHMARK(BM_keyframe_dct_light)->Apply(warm_and_cold);
BENCHMARK(BM_keyframe_dc_only)->Apply(warm_and_cold);
BENCHMARK(BM_keyframe_mixed)->Apply(warm_and_cold);
BENCHMARK(BM_inter_same)->Apply(warm_and_cold);
BENCHMARK_CAPTURE(BM_keyframe_photo, Garden, "Garden")->Apply(warm_and_cold);
BENCHMARK_CAPTURE(BM_keyframe_photo, Storm, "Storm")->Apply(warm_and_cold);
BENCHMARK_CAPTURE(BM_keyframe_photo, Wood, "Wood")->Apply(warm_and_cold);

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) { return vexo::bench::run_peer_benchmarks(argc, argv); }
