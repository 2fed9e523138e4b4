// Rate and quality of the encoder against its peers, measured in one run:
// keyframes against baseline JPEG (cjpeg, 4:2:0) at equal size on photo
// frames, the cost of static and slowly panning inter frames relative to a
// keyframe, and the audio bit rate and segmental SNR of both variants.
// Usage: encode_quality_table DIR (holding photo-still.y4m and photo-pan.y4m
// from seqgen). Prints one table.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/encode/audio_encoder.h"
#include "sdk/encode/movie_encoder.h"
#include "sdk/encode/y4m_reader.h"
#include "tests/encode/audio_decode_check.h"
#include "tests/encode/audio_signal.h"

// Prints one row per measurement, with a pass or FAIL verdict where there is a limit. For
// keyframes, encode_sequence gives our byte count and luma PSNR, and jpeg_psnr_at then searches
// for the JPEG quality whose file comes closest to that count, going through jpeg_point, which
// runs cjpeg and djpeg as child processes. Inter frames are judged by their size relative to the
// first frame of the same sequence, and audio by encoding a generated signal, decoding it again
// and comparing samples. The JPEG steps share fixed file names in the given directory, so two runs
// must not use one directory at the same time.
extern char** environ;

namespace {

// Runs a program found through PATH and waits for it; true only when it exits normally with status
// 0. The argument list is taken by value because argv points into its strings, which have to stay
// alive and writable through the spawn.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 0, 0);
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc) return false;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The two pictures have separate pitches, ap and bp, so a padded plane can be compared with a
// tightly packed one. A mean squared error of 1 gives 10 * log10(65025), about 48.13 dB; identical
// pictures would divide by zero and report 99 instead.
double psnr(const uint8_t* a, const uint8_t* b, uint32_t ap, uint32_t bp, uint32_t w, uint32_t h) {
  double s = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double d = double(a[y * ap + x]) - b[y * bp + x];
      s += d * d;
    }
  s /= double(w) * h;
  return s > 0 ? 10 * std::log10(255.0 * 255 / s) : 99;
}

// Limits before rounding, since the cast alone would wrap: 256 would become 0. Here 300 gives 255
// and -3 gives 0.
uint8_t clamp8(double v) { return uint8_t(std::lround(std::fmin(255, std::fmax(0, v)))); }

// JPEG of the picture at quality q: (bytes, luma PSNR).
std::pair<double, double> jpeg_point(const vexo::Picture420& p, int q, const std::string& dir) {
  std::string ppm = dir + "/peer.ppm", jpg = dir + "/peer.jpg", back = dir + "/peer_back.ppm";
  FILE* f = std::fopen(ppm.c_str(), "wb");
  std::fprintf(f, "P6\n%u %u\n255\n", p.width, p.height);
  // Rounded up so an odd width keeps its last chroma column: width 5 has 3 chroma samples per row,
  // and x = 4 reads index 2.
  uint32_t cw = (p.width + 1) / 2;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      double Y = p.y[y * p.width + x], cb = p.cb[(y / 2) * cw + x / 2] - 128.0,
             cr = p.cr[(y / 2) * cw + x / 2] - 128.0;
      uint8_t rgb[3] = {clamp8(Y + 1.402 * cr), clamp8(Y - 0.344136 * cb - 0.714136 * cr),
                        clamp8(Y + 1.772 * cb)};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
  // 2x2 sampling gives the JPEG the same 4:2:0 chroma as the source, and -optimize makes its
  // Huffman tables fit the picture, so the peer is not held back by default tables.
  if (!run({"cjpeg", "-quality", std::to_string(q), "-sample", "2x2", "-optimize", "-outfile", jpg,
            ppm}) ||
      !run({"djpeg", "-pnm", "-outfile", back, jpg}))
    return {0, 0};
  f = std::fopen(jpg.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  double bytes = double(std::ftell(f));
  std::fclose(f);
  f = std::fopen(back.c_str(), "rb");
  uint32_t w, h, m;
  if (std::fscanf(f, "P6 %u %u %u", &w, &h, &m) != 3) return {0, 0};
  // Consumes the single whitespace byte after the maximum value; left in place, it would shift
  // every sample by one byte.
  std::fgetc(f);
  std::vector<uint8_t> rgb(size_t(w) * h * 3), y(size_t(w) * h);
  if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) return {0, 0};
  std::fclose(f);
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = clamp8(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2]);
  return {bytes, psnr(p.y.data(), y.data(), p.width, w, p.width, p.height)};
}

// JPEG luma PSNR at the size target, interpolated between the qualities
// that bracket it.
double jpeg_psnr_at(const vexo::Picture420& p, double target, const std::string& dir, int& q_out) {
  // Bisects on quality, relying on file size growing with it. A size within the target moves lo
  // up, a larger one moves hi down, so 50 is tried first, then 75 or 25, until the two are
  // neighbours after at most seven steps.
  int lo = 1, hi = 100;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    (jpeg_point(p, mid, dir).first <= target ? lo : hi) = mid;
  }
  auto a = jpeg_point(p, lo, dir), b = jpeg_point(p, hi, dir);
  q_out = lo;
  if (b.first <= a.first) return a.second;
  // Sizes of 40000 and 42000 with a target of 41000 give t = 0.5, halfway between the two PSNRs.
  // The limits keep a target outside the range of qualities 1 to 100 from extrapolating.
  double t = std::fmin(1, std::fmax(0, (target - a.first) / (b.first - a.first)));
  return a.second + t * (b.second - a.second);
}

// Parallel arrays indexed by frame: coded bytes and luma PSNR. Both stay empty when the input
// can't be opened.
struct Coded {
  std::vector<size_t> sizes;
  std::vector<double> psnr;
};

Coded encode_sequence(const std::string& path, uint32_t quality, uint32_t max_frames) {
  Coded c;
  vexo::Y4mReader r;
  std::string err;
  if (!vexo::y4m_open(r, path.c_str(), err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return c;
  }
  // One encoder serves the whole sequence, so its state carries over from frame to frame.
  vexo::VideoEncoder e;
  vexo::video_encoder_init(e, r.width, r.height, 'i', false, false, quality, 0);
  vexo::Picture420 p;
  while (c.sizes.size() < max_frames && vexo::y4m_read(r, p, err) == 1) {
    vexo::EncoderPicture ep{p.y.data(), p.width, p.cb.data(), p.cr.data(), (p.width + 1) / 2,
                            nullptr,    0};
    std::vector<uint8_t> part;
    bool key;
    vexo::video_encode_frame(e, ep, false, part, key);
    // Quality is taken from the encoder's own reconstruction, not from a separate decode, and has
    // to be read before the next frame is encoded.
    const vexo::ReconPlane& ry = vexo::video_recon(e, vexo::EP_Y);
    c.sizes.push_back(part.size());
    c.psnr.push_back(psnr(p.y.data(), ry.pixels.data(), p.width, ry.pitch, p.width, p.height));
  }
  vexo::y4m_close(r);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: encode_quality_table DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  std::printf("%-44s %12s %12s %10s\n", "measure", "ours", "peer", "verdict");

  // Keyframes against JPEG at equal size.
  vexo::Y4mReader r;
  std::string err;
  vexo::Picture420 still;
  if (!vexo::y4m_open(r, (dir + "/photo-still.y4m").c_str(), err) ||
      vexo::y4m_read(r, still, err) != 1) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  vexo::y4m_close(r);
  for (uint32_t q : {40u, 60u, 75u, 90u}) {
    Coded k = encode_sequence(dir + "/photo-still.y4m", q, 1);
    int jq = 0;
    double jp = jpeg_psnr_at(still, double(k.sizes[0]), dir, jq);
    char name[80], ours[32], peer[32];
    std::snprintf(name, sizeof name, "keyframe q%u luma PSNR dB (%zu B; cjpeg q~%d)", q, k.sizes[0],
                  jq);
    std::snprintf(ours, sizeof ours, "%.2f", k.psnr[0]);
    std::snprintf(peer, sizeof peer, "%.2f", jp);
    // Up to 1.5 dB below JPEG still passes: 36.0 against 37.4 does, 35.8 against 37.4 does not.
    std::printf("%-44s %12s %12s %10s\n", name, ours, peer,
                k.psnr[0] >= jp - 1.5 ? "pass" : "FAIL");
  }
  // Inter frames relative to the keyframe.
  for (const char* seq : {"photo-still", "photo-pan"}) {
    Coded c = encode_sequence(dir + "/" + seq + ".y4m", 75, 12);
    double inter = 0;
    // Starts at 1 to leave the first frame out of the average. With a first frame of 50000 bytes
    // and later ones averaging 900, the share is 1.8%, under the limit of 2 for the still
    // sequence.
    for (size_t i = 1; i < c.sizes.size(); ++i) inter += double(c.sizes[i]);
    inter /= double(c.sizes.size() - 1);
    double share = 100.0 * inter / double(c.sizes[0]);
    bool still_seq = !std::strcmp(seq, "photo-still");
    char name[80], ours[32], peer[32];
    std::snprintf(name, sizeof name, "%s inter frame, %% of keyframe", seq);
    std::snprintf(ours, sizeof ours, "%.2f", share);
    std::snprintf(peer, sizeof peer, "< %s", still_seq ? "2" : "30");
    std::printf("%-44s %12s %12s %10s\n", name, ours, peer,
                share < (still_seq ? 2 : 30) ? "pass" : "FAIL");
    std::snprintf(name, sizeof name, "%s mean luma PSNR dB", seq);
    double m = 0;
    for (double v : c.psnr) m += v;
    std::snprintf(ours, sizeof ours, "%.2f", m / c.psnr.size());
    std::printf("%-44s %12s %12s %10s\n", name, ours, "", "");
  }
  // Audio: a music-like 44.1 kHz stereo signal at the default quality.
  std::vector<int16_t> music = vexo_test::music_signal(44100, 2, 10.0);
  for (bool dct : {false, true}) {
    vexo::AudioTrackEncoder t;
    vexo::audio_track_init(t, 44100, 2, dct, 75);
    t.pcm = music;
    std::vector<std::vector<uint8_t>> parts;
    uint32_t buffer = 0;
    vexo::audio_track_parts(t, 250, 25, 1, parts, buffer);
    // Created once per variant and fed the parts in order, so d.pcm collects the whole signal for
    // the comparison below.
    vexo_test::TrackDecoder d(44100, 2, dct);
    size_t bytes = 0;
    for (auto& p : parts)
      if (!p.empty()) {
        d.decode_part(p.data(), uint32_t(p.size()));
        bytes += p.size() + 4;
      }
    // The 10.0 must match the length passed to music_signal: 200000 bytes over 10 seconds is 160
    // kbit/s.
    double kbps = bytes * 8.0 / 10.0 / 1000.0;
    double snr = vexo_test::segmental_snr(music, d.pcm, 882 * 2);
    char name[80], ours[32];
    std::snprintf(name, sizeof name, "audio %s 44.1 kHz stereo kbit/s", dct ? "dct" : "dft");
    std::snprintf(ours, sizeof ours, "%.1f", kbps);
    std::printf("%-44s %12s %12s %10s\n", name, ours, "< 192", kbps < 192 ? "pass" : "FAIL");
    std::snprintf(name, sizeof name, "audio %s segmental SNR dB", dct ? "dct" : "dft");
    std::snprintf(ours, sizeof ours, "%.2f", snr);
    std::printf("%-44s %12s %12s %10s\n", name, ours, ">= 20", snr >= 20 ? "pass" : "FAIL");
  }
  // Verdicts don't affect the exit status, so a caller has to look for FAIL in the table.
  return 0;
}
