// Keyframes against baseline JPEG at equal size. Each photograph (drawn by
// seqgen at build time, 1920×1080 4:2:0) is coded by our encoder as a
// keyframe at the default quality, and by libjpeg-turbo as a 4:2:0 baseline
// JPEG from the same planes, its quality searched until its size is within
// 1 % of ours (the closest size when no quality is; size_within_1pct says). Both are then decoded
// to planes in this process, alternately, on one pinned processor. Counters: both sizes (KB), both
// luma PSNRs against the source (dB), the quality JPEG needed, and the decode time ratio ours /
// JPEG: the median of the per-pair ratios, with the lowest and highest quartile of them.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/decode/video/decoder_context.h"
#include "sdk/decode/video/frame_decode.h"
#include "sdk/encode/video_encoder.h"
#include "sdk/encode/y4m_reader.h"
#include "tests/video_frame/frame_fixture.h"

namespace vexo {
namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

double luma_psnr(const uint8_t* a, uint32_t ap, const uint8_t* b, uint32_t bp) {
  double sse = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int d = a[size_t(y) * ap + x] - b[size_t(y) * bp + x];
      sse += d * d;
    }
  const double mse = sse / (double(kWidth) * kHeight);
  return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

struct Jpeg {
  std::vector<uint8_t> bytes;
  int quality = 0;
};

// Baseline 4:2:0 JPEGs of the planes (accurate transform) at the two
// neighbouring qualities whose sizes enclose target (below: the largest one
// smaller, above: the smallest one not smaller; one of them is empty at the
// ends of the quality range).
bool jpeg_around(tjhandle tj, const Picture420& pic, size_t target, Jpeg& below, Jpeg& above) {
  const unsigned char* planes[3] = {pic.y.data(), pic.cb.data(), pic.cr.data()};
  const int strides[3] = {int(kWidth), int(kWidth / 2), int(kWidth / 2)};
  auto code = [&](int q, Jpeg& out) {
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    if (tjCompressFromYUVPlanes(tj, planes, int(kWidth), strides, int(kHeight), TJSAMP_420, &buf,
                                &size, q, TJFLAG_ACCURATEDCT) != 0)
      return false;
    out.bytes.assign(buf, buf + size);
    out.quality = q;
    tjFree(buf);
    return true;
  };
  // Sizes grow with the quality: bisect for the first one at least as large.
  int lo = 1, hi = 101;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (!code(mid, above)) return false;
    if (above.bytes.size() < target)
      lo = mid + 1;
    else
      hi = mid;
  }
  below = Jpeg();
  above = Jpeg();
  if (lo > 1 && !code(lo - 1, below)) return false;
  if (lo <= 100 && !code(lo, above)) return false;
  return true;
}

bool load_photo(const char* name, Picture420& pic, std::string& err) {
  const std::string path = std::string(VEXO_BENCH_PHOTO_DIR) + "/" + name + ".y4m";
  Y4mReader in;
  if (!y4m_open(in, path.c_str(), err)) return false;
  const int got = y4m_read(in, pic, err);
  y4m_close(in);
  if (got != 1 || pic.width != kWidth || pic.height != kHeight) {
    if (err.empty()) err = path + ": not one 1920x1080 picture";
    return false;
  }
  return true;
}

// Pins the calling thread to the processor it runs on; restores on exit.
struct Pin {
  cpu_set_t before;
  bool pinned = false;
  Pin() {
    if (sched_getaffinity(0, sizeof before, &before) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~Pin() {
    if (pinned) sched_setaffinity(0, sizeof before, &before);
  }
};

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t i = size_t(at);
  return i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * (at - double(i)) : v[i];
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_keyframe_vs_jpeg(benchmark::State& state, const char* name) {
  Picture420 pic;
  std::string err;
  if (!load_photo(name, pic, err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  VideoEncoder enc;
  video_encoder_init(enc, kWidth, kHeight, 'i', false, false, 75, 0);
  video_encoder_set_threads(enc, 0);
  const EncoderPicture ep{pic.y.data(), kWidth, pic.cb.data(), pic.cr.data(), kWidth / 2,
                          nullptr,      0};
  std::vector<uint8_t> ours;
  bool key = false;
  video_encode_frame(enc, ep, true, ours, key);

  tjhandle tc = tjInitCompress(), td = tjInitDecompress();
  Jpeg below, above;
  if (!tc || !td || !jpeg_around(tc, pic, ours.size(), below, above)) {
    state.SkipWithError(tjGetErrorStr2(tc));
    if (tc) tjDestroy(tc);
    if (td) tjDestroy(td);
    return;
  }
  // The peer for the times is the JPEG closest in size.
  auto off = [&](const Jpeg& j) {
    return j.bytes.empty()                ? SIZE_MAX
           : j.bytes.size() > ours.size() ? j.bytes.size() - ours.size()
                                          : ours.size() - j.bytes.size();
  };
  const Jpeg& jpeg = off(below) < off(above) ? below : above;

  test::TestMovie m(kWidth, kHeight, 100, 0, 0);
  const BundleSizes sizes = compute_bundle_sizes(kWidth);
  DecoderContext* ctx = create_decoder_context(&sizes);
  std::vector<uint8_t> jy(size_t(kWidth) * kHeight), jcb(size_t(kWidth / 2) * kHeight / 2),
      jcr(jcb.size());
  unsigned char* jplanes[3] = {jy.data(), jcb.data(), jcr.data()};
  int jstrides[3] = {int(kWidth), int(kWidth / 2), int(kWidth / 2)};
  auto decode_ours = [&] {
    decode_video_frame(m.planes, sizes, m.mask.data(), m.mask_pitch, ours.data(),
                       ours.data() + ours.size(), 0, 0, ctx);
  };
  auto decode_jpeg = [&](const Jpeg& j) {
    return tjDecompressToYUVPlanes(td, j.bytes.data(), j.bytes.size(), jplanes, int(kWidth),
                                   jstrides, int(kHeight), 0) == 0;
  };
  // Luma PSNR of a JPEG; at our size, interpolated in size between the two.
  auto jpeg_psnr = [&](const Jpeg& j) {
    return decode_jpeg(j) ? luma_psnr(jy.data(), kWidth, pic.y.data(), kWidth) : 0.0;
  };
  double at_our_size = jpeg_psnr(jpeg);
  if (!below.bytes.empty() && !above.bytes.empty() && above.bytes.size() > below.bytes.size()) {
    const double pb = jpeg_psnr(below), pa = jpeg_psnr(above);
    const double f =
        double(ours.size() - below.bytes.size()) / double(above.bytes.size() - below.bytes.size());
    at_our_size = pb + (pa - pb) * f;
  }
  decode_ours();
  if (!decode_jpeg(jpeg)) {
    state.SkipWithError(tjGetErrorStr2(td));
  } else {
    // The frame was decoded into the set after the current one.
    const PlaneSlot& luma =
        m.slot(m.planes.set_count == 2 ? m.planes.current ^ 1 : m.planes.current, PLANE_LUMA);
    state.counters["ours_kb"] = double(ours.size()) / 1024.0;
    state.counters["jpeg_kb"] = double(jpeg.bytes.size()) / 1024.0;
    const double diff = 100.0 * (double(jpeg.bytes.size()) / double(ours.size()) - 1.0);
    state.counters["size_diff_pct"] = diff;
    // Qualities are whole numbers: a neighbouring pair may straddle the 1 %.
    state.counters["size_within_1pct"] = std::fabs(diff) <= 1.0;
    state.counters["jpeg_quality"] = jpeg.quality;
    state.counters["ours_psnr"] = luma_psnr(luma.pixels, luma.pitch, pic.y.data(), kWidth);
    state.counters["jpeg_psnr"] = luma_psnr(jy.data(), kWidth, pic.y.data(), kWidth);
    state.counters["jpeg_psnr_at_our_size"] = at_our_size;

    Pin pin;
    std::vector<double> ratios, ours_ms;
    ratios.reserve(1 << 14);
    ours_ms.reserve(1 << 14);
    uint32_t turn = 0;
    for (auto _ : state) {
      // Alternate which goes first, so neither always finds warm caches.
      double t[2];
      for (uint32_t k = 0; k < 2; ++k) {
        const bool jpeg_now = ((turn + k) & 1) != 0;
        std::fill(m.mask.begin(), m.mask.end(), 0);
        const auto t0 = std::chrono::steady_clock::now();
        if (jpeg_now)
          decode_jpeg(jpeg);
        else
          decode_ours();
        t[jpeg_now] = ms_since(t0);
        benchmark::ClobberMemory();
      }
      ++turn;
      if (ratios.size() < ratios.capacity()) ratios.push_back(t[0] / t[1]), ours_ms.push_back(t[0]);
      state.SetIterationTime(t[0] / 1000.0);
    }
    state.counters["ours_ms"] = quantile(ours_ms, 0.5);
    state.counters["ratio"] = quantile(ratios, 0.5);
    state.counters["ratio_q1"] = quantile(ratios, 0.25);
    state.counters["ratio_q3"] = quantile(ratios, 0.75);
    state.counters["pinned"] = pin.pinned;
  }
  destroy_decoder_context(ctx);
  tjDestroy(tc);
  tjDestroy(td);
}

BENCHMARK_CAPTURE(BM_keyframe_vs_jpeg, Garden, "Garden")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keyframe_vs_jpeg, Wood, "Wood")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keyframe_vs_jpeg, Storm, "Storm")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keyframe_vs_jpeg, Blinds, "Blinds")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_keyframe_vs_jpeg, YellowFlower, "YellowFlower")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexo

BENCHMARK_MAIN();
