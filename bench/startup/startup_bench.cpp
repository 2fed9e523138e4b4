// Process starts, each timed from spawn to reaped, each paired with a start
// of the empty program: extra_ms is what linking costs per start, ratio the
// linked program's time over the empty one's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

extern char** environ;

namespace {

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds from spawn to exit; negative when the program failed.
double start_once(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  const double begin = now_seconds();
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  const double seconds = now_seconds() - begin;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_Start(benchmark::State& state, const char* program) {
  double linked = 0, empty = 0;
  for (auto _ : state) {
    const double e = start_once(EMPTY_PROGRAM);
    const double l = start_once(program);
    if (e < 0 || l < 0) {
      state.SkipWithError("a program did not start or failed");
      return;
    }
    empty += e;
    linked += l;
    state.SetIterationTime(l);
  }
  const double n = double(state.iterations());
  state.counters["empty_ms"] = empty / n * 1e3;
  state.counters["extra_ms"] = (linked - empty) / n * 1e3;
  state.counters["ratio"] = empty > 0 ? linked / empty : 0;
}

BENCHMARK_CAPTURE(BM_Start, empty, EMPTY_PROGRAM)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, decode_only, DECODE_PROGRAM)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Start, with_sdl, SDL_PROGRAM)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
