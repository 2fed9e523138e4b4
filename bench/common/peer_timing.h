// Our code and its peer timed in turn inside one benchmark loop, with one
// statistic for both, and the spread of their ratio reported.
//
// Every iteration runs ours once and the peer once, swapping which goes first
// each time, and keeps both times of the pair; the ratio of each pair (ours /
// peer time, below 1 means ours is faster) is what the spread is taken over,
// so a busy machine slows both sides of a pair alike instead of skewing one.
// Each call gets the next set of the caller's data: with one set both work on
// warm data; a bandwidth peer rotates through enough sets that everything
// touched between two uses of one set is twice the last-level cache, so both
// start each call from memory.
//
// Counters per benchmark: ours_us, peer_us (medians), x_peer (median of the
// pair ratios), x_q1 and x_q3 (its quartiles), x_min and x_max. The Time
// column is the whole pair. run_peer_benchmarks prints them as one table.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vexo::bench {

// The largest cache of the first core as the kernel lists it (what one core
// sees; under a hypervisor sysconf may give the whole package's), else sysconf's
// level 3 or level 2 size, else 32 MB.
inline size_t last_level_cache_bytes() {
  static const size_t bytes = [] {
    size_t best = 0;
    uint32_t best_level = 0;
    for (uint32_t i = 0; i < 16; ++i) {
      const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
      std::ifstream level_file(dir + "level"), size_file(dir + "size");
      if (!level_file || !size_file) break;
      uint32_t level = 0;
      size_t n = 0;
      char unit = 0;
      level_file >> level;
      size_file >> n >> unit;
      if (unit == 'K') n <<= 10;
      if (unit == 'M') n <<= 20;
      if (n && level >= best_level) {
        best_level = level;
        best = n;
      }
    }
    if (!best) {
      long n = sysconf(_SC_LEVEL3_CACHE_SIZE);
      if (n <= 0) n = sysconf(_SC_LEVEL2_CACHE_SIZE);
      if (n > 0) best = size_t(n);
    }
    return best ? best : size_t(32) << 20;
  }();
  return bytes;
}

enum class Cache : uint8_t { warm, cold };

// How many sets of set_bytes each a measurement rotates through.
inline uint32_t set_count(Cache cache, size_t set_bytes) {
  if (cache == Cache::warm || set_bytes == 0) return 1;
  const size_t between = 2 * last_level_cache_bytes();
  return uint32_t(1 + (between + set_bytes - 1) / set_bytes);
}

inline const char* cache_name(Cache cache) { return cache == Cache::warm ? "warm" : "cold"; }

enum class Clock : uint8_t {
  wall,
  process_cpu,  // every thread of the process, for work handed to helper threads
};

inline int64_t clock_ns(Clock clock) {
  timespec ts;
  clock_gettime(clock == Clock::wall ? CLOCK_MONOTONIC : CLOCK_PROCESS_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct PeerOptions {
  const char* peer = "memcpy";
  uint32_t sets = 1;
  Clock clock = Clock::wall;
  const char* label = nullptr;  // more words for the label beside the peer's name
};

// Value at fraction q of sorted values, nearest rank.
inline double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[size_t(q * double(sorted.size() - 1) + 0.5)];
}

// ours(set) and peer(set) do one measured piece of work each on the given set.
template <typename Ours, typename Peer>
void measure_against_peer(benchmark::State& state, const PeerOptions& opt, Ours&& ours,
                          Peer&& peer) {
  constexpr size_t kMostPairs = size_t(1) << 16;
  std::vector<double> ours_ns, peer_ns;
  ours_ns.reserve(kMostPairs);
  peer_ns.reserve(kMostPairs);
  const uint32_t sets = std::max<uint32_t>(1, opt.sets);
  uint32_t set = 0;
  auto next_set = [&] {
    const uint32_t s = set;
    set = set + 1 == sets ? 0 : set + 1;
    return s;
  };
  auto timed = [&](auto& body) {
    const uint32_t s = next_set();
    const int64_t t0 = clock_ns(opt.clock);
    body(s);
    benchmark::ClobberMemory();
    return double(clock_ns(opt.clock) - t0);
  };
  bool peer_first = false;
  for (auto _ : state) {
    double o, p;
    if (peer_first) {
      p = timed(peer);
      o = timed(ours);
    } else {
      o = timed(ours);
      p = timed(peer);
    }
    peer_first = !peer_first;
    if (ours_ns.size() < kMostPairs) {
      ours_ns.push_back(o);
      peer_ns.push_back(p);
    }
  }
  if (ours_ns.empty()) return;
  std::vector<double> ratio(ours_ns.size());
  for (size_t i = 0; i < ratio.size(); ++i) ratio[i] = ours_ns[i] / std::max(peer_ns[i], 1.0);
  std::sort(ours_ns.begin(), ours_ns.end());
  std::sort(peer_ns.begin(), peer_ns.end());
  std::sort(ratio.begin(), ratio.end());
  state.counters["ours_us"] = quantile(ours_ns, 0.5) / 1e3;
  state.counters["peer_us"] = quantile(peer_ns, 0.5) / 1e3;
  state.counters["x_peer"] = quantile(ratio, 0.5);
  state.counters["x_q1"] = quantile(ratio, 0.25);
  state.counters["x_q3"] = quantile(ratio, 0.75);
  state.counters["x_min"] = ratio.front();
  state.counters["x_max"] = ratio.back();
  std::string label = std::string("vs ") + opt.peer;
  if (sets > 1) label += ", cold x" + std::to_string(sets);
  if (opt.label && *opt.label) label += std::string(", ") + opt.label;
  state.SetLabel(label);
}

// The console table, then one line per measured benchmark: its medians and
// the ratio's spread.
class PeerReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      const auto ratio = r.counters.find("x_peer");
      if (ratio == r.counters.end()) continue;
      auto get = [&](const char* name) {
        const auto c = r.counters.find(name);
        return c == r.counters.end() ? 0.0 : double(c->second);
      };
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_warmup_time"));
      char line[512];
      std::snprintf(line, sizeof line,
                    "%-48s %11.2f %11.2f %8.4g  [%8.4g %8.4g]  (%8.4g %8.4g)  %s\n", name.c_str(),
                    get("ours_us"), get("peer_us"), get("x_peer"), get("x_q1"), get("x_q3"),
                    get("x_min"), get("x_max"), r.report_label.c_str());
      lines_ += line;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (lines_.empty()) return;
    std::printf("\nours / peer time, pairs run in turn (last-level cache %zu KB)\n",
                last_level_cache_bytes() >> 10);
    std::printf("%-48s %11s %11s %8s  [%8s %8s]  (%8s %8s)  peer\n", "benchmark", "ours us",
                "peer us", "ratio", "q1", "q3", "min", "max");
    std::fputs(lines_.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::string lines_;
};

// The table goes with the console format; another --benchmark_format keeps
// the library's own reporter (the counters are in its output too).
inline int run_peer_benchmarks(int argc, char** argv) {
  bool console = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--benchmark_format=", 0) == 0) console = arg == "--benchmark_format=console";
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PeerReporter reporter;
  if (console)
    benchmark::RunSpecifiedBenchmarks(&reporter);
  else
    benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vexo::bench
