/*
 * Codes pictures one at a time into up to four planes, each split into bands that the pool's
 * threads work through. A frame is padded into the source planes, judged for a keyframe, set up
 * plane by plane, run as band tasks, and then appended to the output in stream order. Two
 * reconstruction sets take turns: one is the reference while the other is written, and they swap
 * at the end of the frame. video_encoder_init has to run first, since it sizes the planes and
 * builds the task list that later frames reuse.
 */
#include "sdk/encode/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sdk/decode/video/quant_tables.h"
#include "sdk/encode/bit_writer.h"

namespace vexo {
namespace {

constexpr float kInterLambda = 4.0f;
// More threads than bands in flight would only wait.
constexpr uint32_t kMaxThreads = 64;
// Indexed by the quantiser index 0 to 15, which plane_params_for_quality clamps before the lookup;
// here it only feeds lambda.
constexpr double kQuantScale[16] = {1, 4.0 / 3, 5.0 / 3, 2,  8.0 / 3, 3.5, 4,  5,
                                    6, 8,       12,      17, 22,      28,  34, 44};

void alloc_plane(ReconPlane& p, uint32_t w, uint32_t h, uint32_t pitch, uint8_t fill) {
  p.width = w;
  p.height = h;
  p.pitch = pitch;
  p.pixels.assign(size_t(pitch) * h, fill);
}

// Copies a sw × sh picture plane into a w × h plane, repeating the last
// column and row into the padding.
void pad_plane(const uint8_t* src, uint32_t sp, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dp,
               uint32_t w, uint32_t h) {
  for (uint32_t y = 0; y < h; ++y) {
    // Rows below the picture reread its last row. The height must be at least 1, or sh - 1 would
    // wrap.
    const uint8_t* s = src + size_t(std::min(y, sh - 1)) * sp;
    uint8_t* d = dst + size_t(y) * dp;
    std::memcpy(d, s, sw);
    // Needs w >= sw, which the rounding up at init gives. A 50-pixel row in a 56-pixel plane
    // repeats pixel 49 six times.
    std::memset(d + sw, s[sw - 1], w - sw);
  }
}

// A cut: the 8×8 block means (insensitive to small motion) moved a lot.
bool scene_cut(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t w,
               uint32_t h) {
  if (a.size() != b.size()) return false;
  uint64_t sum = 0, n = 0;
  for (uint32_t y = 0; y + 8 <= h; y += 8)
    for (uint32_t x = 0; x + 8 <= w; x += 8) {
      int32_t ma = 0, mb = 0;
      for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
          ma += a[size_t(y + r) * w + x + c];
          mb += b[size_t(y + r) * w + x + c];
        }
      // The block sums differ by 64 times the mean difference, so this adds whole levels and drops
      // the fraction: sums 1600 apart add 25. A cut needs an average above 24.
      sum += static_cast<uint32_t>(std::abs(ma - mb)) / 64;
      ++n;
    }
  // Too few blocks say nothing reliable about a cut.
  return n >= 16 && sum > 24 * n;
}

// The task list is built from this once, at init, while the frame loop asks again for each
// picture, so alpha and gray must not change in between. Otherwise a task could name a plane that
// was not set up.
bool plane_coded(const VideoEncoder& e, uint32_t p) {
  if (p == EP_ALPHA) return e.alpha;
  if (p == EP_CB || p == EP_CR) return !e.gray;
  return true;
}

// A band; the thread that decides a plane's last band also serialises the plane.
void run_band(void* context, uint32_t task) {
  VideoEncoder& e = *static_cast<VideoEncoder*>(context);
  // The plane sits in the high half and the band in the low half: 0x30002 is band 2 of the alpha
  // plane.
  const uint32_t t = e.tasks[task], p = t >> 16;
  plane_work_band(e.work[p], t & 0xFFFF);
  // fetch_sub returns the count before the subtraction, so 1 means this was the last band. The
  // acquire-release order lets this thread see what the others wrote for their bands before it
  // serialises the plane.
  if (e.bands_left[p].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  bit_writer_init(e.coded[p]);
  write_plane(e.symbols[p], e.coded[p]);
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends the planes in stream order, with the offsets the revision asks for.
void lay_out_part(const VideoEncoder& e, std::vector<uint8_t>& out) {
  if (e.alpha) {
    // The stored size counts its own four bytes: 100 bytes of alpha are announced as 104.
    put_u32(out, 4 + bit_writer_bytes(e.coded[EP_ALPHA]));
    bit_writer_flush_to(e.coded[EP_ALPHA], out);
  }
  if (e.revision == 'i') put_u32(out, 4 + bit_writer_bytes(e.coded[EP_Y]));
  bit_writer_flush_to(e.coded[EP_Y], out);
  if (!e.gray) {
    // The first chroma plane in the stream is shown as Cr, except in
    // revisions 'f' and 'g', whose consumers exchange the two.
    bool cb_first = e.revision == 'f' || e.revision == 'g';
    bit_writer_flush_to(e.coded[cb_first ? EP_CB : EP_CR], out);
    bit_writer_flush_to(e.coded[cb_first ? EP_CR : EP_CB], out);
  }
}

// Bands of all planes, the full-size planes' (the longer tasks) first.
void order_tasks(VideoEncoder& e) {
  e.tasks.clear();
  for (uint32_t p : {EP_Y, EP_ALPHA, EP_CB, EP_CR}) {
    if (!plane_coded(e, p)) continue;
    // A band covers 16 rows and the last may cover 8: a 40-row plane has 3. The count has to equal
    // the one in PlaneWork, because bands_left starts from that and must reach 0 on the plane's
    // last task.
    const uint32_t bands = (e.recon[0][p].height + 15) / 16;
    for (uint32_t b = 0; b < bands; ++b) e.tasks.push_back(p << 16 | b);
  }
}

}  // namespace

PlaneParams plane_params_for_quality(uint32_t quality, bool chroma) {
  PlaneParams p;
  quality = std::min<uint32_t>(quality, 100);
  // Quality 75 gives 3.75, rounded to 4 for luma and raised to 5 for chroma. Luma then gets
  // q_inter 6, residue_shift 1 and, from a step of about 4.27, a lambda of about 3.05.
  int q = static_cast<int>(std::lround((100.0 - quality) * 15.0 / 100.0));
  if (chroma) q = std::min(q + 1, 15);
  p.q_intra = static_cast<uint32_t>(q);
  p.q_inter = static_cast<uint32_t>(std::min(q + 2, 15));
  double step = kQuantScale[q] * 1.6;
  p.lambda = static_cast<float>(0.14 * step * step + 0.5);
  p.residue_shift = static_cast<uint32_t>(std::min(q / 4, 3));
  return p;
}

void video_encoder_init(VideoEncoder& e, uint32_t width, uint32_t height, char revision, bool alpha,
                        bool gray, uint32_t quality, uint32_t keyframe_interval) {
  // Starting from a fresh object also ends a running pool and puts threads and allowed_types back
  // to their defaults, so those are set after this call.
  e = VideoEncoder();
  e.width = width;
  e.height = height;
  e.revision = revision;
  e.alpha = alpha;
  e.gray = gray;
  e.quality = quality;
  e.keyframe_interval = keyframe_interval;
  // Sizes round up to multiples of 8, and the chroma pitch to 16: a width of 72 keeps 72 for luma,
  // while chroma goes from 36 to 40 with a pitch of 48.
  uint32_t lw = (width + 7) & ~7u, lh = (height + 7) & ~7u;
  uint32_t cw = ((width + 1) / 2 + 7) & ~7u, ch = ((height + 1) / 2 + 7) & ~7u;
  uint32_t cp = (cw + 15) & ~15u;
  // Planes that are not coded are allocated too, so video_recon has something to return; in a gray
  // encoder the chroma stays at the neutral 128.
  for (auto& set : e.recon) {
    alloc_plane(set[EP_Y], lw, lh, lw, 0);
    alloc_plane(set[EP_CB], cw, ch, cp, 128);
    alloc_plane(set[EP_CR], cw, ch, cp, 128);
    alloc_plane(set[EP_ALPHA], lw, lh, lw, 0);
  }
  for (uint32_t p = 0; p < EP_COUNT; ++p)
    e.source[p].assign(size_t(e.recon[0][p].pitch) * e.recon[0][p].height, 0);
  e.bands_left.reset(new std::atomic<uint32_t>[EP_COUNT]);
  order_tasks(e);
}

void video_encoder_set_threads(VideoEncoder& e, uint32_t threads) {
  threads = std::min(threads, kMaxThreads);
  if (threads == e.threads) return;
  e.threads = threads;
  // The helpers are joined here, and the next frame starts a pool of the new size.
  if (e.pool) work_pool_stop(*e.pool);
  e.pool.reset();
}

void video_encode_frame(VideoEncoder& e, const EncoderPicture& pic, bool force_key,
                        std::vector<uint8_t>& out, bool& keyframe) {
  const uint32_t cw_src = (e.width + 1) / 2, ch_src = (e.height + 1) / 2;
  const uint8_t* srcs[EP_COUNT] = {pic.y, pic.cb, pic.cr, pic.alpha};
  const uint32_t pitches[EP_COUNT] = {pic.y_pitch, pic.c_pitch, pic.c_pitch, pic.a_pitch};
  for (uint32_t p = 0; p < EP_COUNT; ++p) {
    if (!plane_coded(e, p)) continue;
    const ReconPlane& rp = e.recon[0][p];
    bool chroma = p == EP_CB || p == EP_CR;
    pad_plane(srcs[p], pitches[p], chroma ? cw_src : e.width, chroma ? ch_src : e.height,
              e.source[p].data(), rp.pitch, rp.width, rp.height);
  }
  const ReconPlane& ly = e.recon[0][EP_Y];
  // since_key is 1 after a keyframe, so an interval of 10 puts keyframes at frames 0, 10 and 20
  // when nothing else forces one.
  keyframe = force_key || e.frames == 0 ||
             (e.keyframe_interval && e.since_key >= e.keyframe_interval) ||
             scene_cut(e.source[EP_Y], e.previous_luma, ly.pitch, ly.height);
  // Replaced only after the cut test, which needs the luma of the frame before.
  e.previous_luma = e.source[EP_Y];

  uint32_t ref_set = e.current, dst_set = e.current ^ 1;
  // The first frame has no earlier reconstruction, so its reference points at the set being
  // written; it is always a keyframe.
  if (e.frames == 0) ref_set = dst_set;
  const ColourCoding& cc = colour_coding(e.revision != 'i');
  for (uint32_t p = 0; p < EP_COUNT; ++p) {
    if (!plane_coded(e, p)) continue;
    PlaneWork& w = e.work[p];
    w.params = plane_params_for_quality(e.quality, p == EP_CB || p == EP_CR);
    w.params.key = keyframe;
    // Inter frames are cheap to improve later; spend fewer bits on them.
    if (!keyframe) w.params.lambda *= kInterLambda;
    w.params.colours = &cc;
    w.params.allowed_types = e.allowed_types;
    ReconPlane& dst = e.recon[dst_set][p];
    const ReconPlane& ref = e.recon[ref_set][p];
    w.buf = PlaneBuffers{e.source[p].data(), dst.pitch, ref.pixels.data(), dst.pixels.data(),
                         dst.pitch,          dst.width, dst.height};
    w.motion = &e.motion[p];
    w.out = &e.symbols[p];
    plane_work_begin(w);
    // Relaxed is enough, because the pool's lock publishes the value to the helpers before they
    // take a task.
    e.bands_left[p].store(w.bands, std::memory_order_relaxed);
  }
  if (!e.pool) {
    e.pool.reset(new WorkPool());
    // The processor count is clamped here because a setting of 0 passes through
    // video_encoder_set_threads unchanged.
    work_pool_start(*e.pool, e.threads ? e.threads : std::min(available_processors(), kMaxThreads));
  }
  work_pool_run(*e.pool, static_cast<uint32_t>(e.tasks.size()), run_band, &e);
  // Runs on the calling thread after all bands are done, since the planes share one stats object.
  for (uint32_t p = 0; p < EP_COUNT; ++p)
    if (plane_coded(e, p)) plane_work_end(e.work[p], &e.stats);
  lay_out_part(e, out);
  // Swapped last, so that video_recon now returns this frame and the next one refers to it.
  e.current = dst_set;
  ++e.frames;
  e.since_key = keyframe ? 1 : e.since_key + 1;
}

}  // namespace vexo
