// From the two records to offsets: find each tone burst in what the device
// played, time it by its energy centroid (the codec smears its edges, not
// its middle), name it by its two tones, and set it against the arrival of
// the picture with the same number.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/player/av_sync.h"
#include "bench/player/av_sync_code.h"

namespace av_sync {
namespace {

constexpr uint32_t WINDOW = 32;             // energy window, samples
constexpr double THRESHOLD = 0.02 * 32768;  // mean absolute level of a burst window
constexpr uint32_t MERGE_GAP = 3;           // quiet windows inside one burst

struct Burst {
  double time_ns;  // when its frame's first sample reached the device
  uint32_t frame;
};

double goertzel(const int16_t* x, uint32_t n, double hz) {
  const double w = 2 * 3.14159265358979323846 * hz / SAMPLE_RATE, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double s = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

uint32_t strongest(const int16_t* x, uint32_t n, double (*tone)(uint32_t)) {
  uint32_t best = 0;
  double best_power = -1;
  for (uint32_t k = 0; k < TONES; ++k) {
    const double p = goertzel(x, n, tone(k));
    if (p > best_power) best_power = p, best = k;
  }
  return best;
}

double sample_time(const SoundRecord& s, double index) {
  const size_t block = std::min(size_t(index) / s.block, s.block_times.size() - 1);
  return double(s.block_times[block]) + (index - double(block * s.block)) * 1e9 / SAMPLE_RATE;
}

bool loud(const SoundRecord& s, size_t window) {
  double sum = 0;
  for (uint32_t j = 0; j < WINDOW; ++j) sum += std::abs(double(s.samples[window * WINDOW + j]));
  return sum / WINDOW > THRESHOLD;
}

// The number of bursts left out.
uint32_t find_bursts(const SoundRecord& s, std::vector<Burst>& out) {
  uint32_t broken = 0;
  const size_t windows = s.samples.size() / WINDOW;
  size_t w = 0;
  while (w < windows) {
    if (!loud(s, w)) {
      ++w;
      continue;
    }
    size_t end = w + 1, quiet = 0;
    while (end < windows && quiet <= MERGE_GAP) {
      quiet = loud(s, end) ? 0 : quiet + 1;
      ++end;
    }
    end -= quiet;
    const size_t first = w * WINDOW, count = (end - w) * WINDOW;
    w = end;
    // A burst cut by a pause, or two run together, has no clean middle.
    if (count < BURST_SAMPLES / 2 || count > 2 * BURST_SAMPLES) {
      ++broken;
      continue;
    }
    double energy = 0, moment = 0;
    for (size_t i = 0; i < count; ++i) {
      const double v = double(s.samples[first + i]);
      energy += v * v;
      moment += v * v * double(i);
    }
    // The burst is symmetric about its middle, half its length after the
    // frame's first sample.
    const double centre = double(first) + moment / energy - (BURST_SAMPLES - 1) / 2.0;
    const int16_t* x = &s.samples[first];
    const uint32_t n = uint32_t(std::min<size_t>(count, 2 * BURST_SAMPLES));
    const uint32_t code = strongest(x, n, high_tone_hz) * TONES + strongest(x, n, low_tone_hz);
    out.push_back({sample_time(s, centre), code});
  }
  return broken;
}

}  // namespace

SyncFigures analyse(const SoundRecord& sound, const PictureRecord& pictures, uint32_t frames,
                    std::FILE* trace) {
  SyncFigures f;
  if (sound.block_times.empty() || pictures.arrivals.empty()) return f;
  std::vector<int64_t> shown(frames, 0);
  for (const PictureArrival& a : pictures.arrivals)
    if (a.frame < frames && shown[a.frame] == 0) shown[a.frame] = a.time;

  std::vector<Burst> bursts;
  f.broken_bursts = find_bursts(sound, bursts);
  f.bursts = uint32_t(bursts.size());

  // Playing stretches: from the start, and from each resume, to the next pause.
  std::vector<int64_t> pause_at, resume_at;
  for (const Action& a : pictures.actions) {
    if (a.kind == ACT_PAUSE && a.done) pause_at.push_back(a.done);
    if (a.kind == ACT_RESUME && a.done) resume_at.push_back(a.done);
  }
  auto stretch_of = [&](double t) -> int32_t {
    int32_t k = 0;
    for (int64_t r : resume_at) k += t >= double(r) ? 1 : 0;
    // Within the half second after a pause or resume the sound is settling.
    for (int64_t p : pause_at)
      if (t >= double(p) && t < double(p) + 5e8) return -1;
    for (int64_t r : resume_at)
      if (t >= double(r) && t < double(r) + 5e8) return -1;
    return k;
  };
  std::vector<double> sums(resume_at.size() + 1, 0);
  std::vector<uint32_t> counts(resume_at.size() + 1, 0);

  double total = 0;
  bool first = true;
  double last_burst = 0;
  uint32_t prev_frame = 0;
  for (const Burst& b : bursts) {
    // The number modulo 256, made whole by the picture shown nearest in time.
    uint32_t best = 0xFFFFFFFF;
    double best_gap = 1e30;
    for (uint32_t n = b.frame; n < frames; n += TONES * TONES) {
      if (!shown[n]) continue;
      const double gap = std::fabs(b.time_ns - double(shown[n]));
      if (gap < best_gap) best_gap = gap, best = n;
    }
    if (best == 0xFFFFFFFF) continue;
    // Time spent paused between the picture and its sound is not play.
    double paused = 0;
    for (size_t i = 0; i < pause_at.size() && i < resume_at.size(); ++i) {
      const double lo = std::max(double(pause_at[i]), std::min(b.time_ns, double(shown[best])));
      const double hi = std::min(double(resume_at[i]), std::max(b.time_ns, double(shown[best])));
      if (hi > lo) paused += hi - lo;
    }
    const double sign = b.time_ns >= double(shown[best]) ? 1 : -1;
    const double offset_ms = (b.time_ns - double(shown[best]) - sign * paused) / 1e6;
    ++f.matched;
    total += offset_ms;
    if (first) f.first_ms = offset_ms, first = false;
    f.max_ms = std::max(f.max_ms, std::fabs(offset_ms));
    if (b.time_ns - double(pictures.first) > 1e9)
      f.max_after_first_ms = std::max(f.max_after_first_ms, std::fabs(offset_ms));
    const int32_t k = stretch_of(b.time_ns);
    if (trace)
      std::fprintf(trace, "%.1f %u %.1f %d\n", (b.time_ns - double(pictures.first)) / 1e6, best,
                   offset_ms, k);
    if (k >= 0 && b.time_ns - double(pictures.first) > 1e9) {
      sums[size_t(k)] += offset_ms;
      ++counts[size_t(k)];
    }
    // Consecutive frames while playing: the gap shows a stall of the sound.
    if (best == prev_frame + 1 && k >= 0)
      f.longest_burst_gap_ms = std::max(f.longest_burst_gap_ms, (b.time_ns - last_burst) / 1e6);
    last_burst = b.time_ns;
    prev_frame = best;
  }
  if (f.matched) f.mean_ms = total / f.matched;

  // Least-squares slope of the stretch means against the stretch index.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  uint32_t n = 0;
  for (size_t k = 0; k < sums.size(); ++k) {
    if (!counts[k]) continue;
    const double y = sums[k] / counts[k];
    f.stretch_means_ms.push_back(y);
    sx += double(k), sy += y, sxx += double(k) * double(k), sxy += double(k) * y;
    ++n;
  }
  if (n >= 2 && n * sxx - sx * sx != 0)
    f.drift_per_cycle_ms = (n * sxy - sx * sy) / (n * sxx - sx * sx);

  // Pictures of consecutive numbers outside the pauses: the longest wait.
  for (size_t i = 1; i < pictures.arrivals.size(); ++i) {
    const PictureArrival &a = pictures.arrivals[i - 1], &b = pictures.arrivals[i];
    if (b.frame != a.frame + 1 || stretch_of(double(a.time)) != stretch_of(double(b.time)))
      continue;
    f.longest_picture_gap_ms = std::max(f.longest_picture_gap_ms, double(b.time - a.time) / 1e6);
  }
  return f;
}

}  // namespace av_sync
