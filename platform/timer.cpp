/*
 * Turns two system clocks into one 32-bit millisecond count. timer_read returns a set hook's value
 * without touching the state; otherwise it holds the mutex, lets the first call fix the mode
 * through timer_start, and passes later calls to that mode's step function. Both step functions
 * update the shared g_timer and repeat last_result when a new reading lies slightly behind it.
 */
#include "platform/timer.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vexo {

namespace {

constexpr uint64_t COUNTER_FREQUENCY = 1000000000ull;  // CLOCK_MONOTONIC in ns
constexpr uint32_t BACKWARDS = 0xC0000000u;            // larger steps count as going back
constexpr int32_t MAX_DRIFT_MS = 200;

std::mutex g_timer_mutex;  // serialises readers of g_timer
TimerState g_timer = {1, 0, 0, 0, 0, 0, 0};
std::atomic<TimerHook> g_timer_hook{nullptr};

}  // namespace

bool multimedia_timer_requested(const char* v) { return v && v[0] == '1'; }

uint32_t timer_start(TimerState* s, bool use_multimedia, bool counter_ok, uint64_t counter,
                     uint32_t coarse) {
  s->first_call = 0;
  s->counter_frequency = COUNTER_FREQUENCY;
  s->last_result = 0;
  if (use_multimedia || !counter_ok) {
    s->use_counter = 0;
    s->offset = coarse;
    // offset equals coarse and last_result is already 0, so this step returns 0.
    return timer_step_multimedia(s, coarse);
  }
  s->use_counter = 1;
  s->counter_start = counter;
  s->offset = 0;
  s->tick_base = coarse;
  return 0;
}

// Also 0 before the first unhooked timer_read, because g_timer starts with use_counter 0.
uint32_t timer_uses_counter() {
  std::lock_guard<std::mutex> guard(g_timer_mutex);
  return g_timer.use_counter;
}

uint64_t read_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t read_coarse_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Truncated to 32 bits on purpose: the tick count wraps like its model.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t timer_step_counter(TimerState* s, uint64_t counter, uint32_t tick) {
  uint64_t elapsed = counter - s->counter_start;
  // In 64 bits, elapsed * 1000 would overflow after about 213 days of nanoseconds.
  uint32_t ms = static_cast<uint32_t>(static_cast<unsigned __int128>(elapsed) * 1000u /
                                      s->counter_frequency) +
                s->offset;
  // Trust the tick count when the counter moved much more or less than it.
  int32_t drift = static_cast<int32_t>((tick - s->tick_base) - (ms - s->last_result));
  // If the tick count advanced by 1000 ms and the counter by 100, drift is 900: ms and offset both
  // gain 900, so this reading follows the tick count and later ones keep the correction. A drift
  // of exactly 200 is left alone.
  if (drift > MAX_DRIFT_MS || drift < -MAX_DRIFT_MS) {
    s->offset += static_cast<uint32_t>(drift);
    ms += static_cast<uint32_t>(drift);
  }
  // A reading 5 ms back gives 0xFFFFFFFB, above BACKWARDS. Returning before the stores keeps
  // tick_base and last_result from the same read, so the next drift compares equal spans.
  if (ms - s->last_result > BACKWARDS) return s->last_result;
  s->tick_base = tick;
  s->last_result = ms;
  return ms;
}

uint32_t timer_step_multimedia(TimerState* s, uint32_t mm) {
  uint32_t ms = mm - s->offset;
  if (ms - s->last_result > BACKWARDS) return s->last_result;
  s->last_result = ms;
  return ms;
}

uint32_t timer_read() {
  if (TimerHook hook = g_timer_hook.load(std::memory_order_acquire)) return hook();
  std::lock_guard<std::mutex> guard(g_timer_mutex);
  TimerState* s = &g_timer;
  if (s->first_call) {
    timespec probe;
    bool counter_ok = clock_getres(CLOCK_MONOTONIC, &probe) == 0;
    return timer_start(s, multimedia_timer_requested(std::getenv("ORV_USE_TGT")), counter_ok,
                       read_counter(), read_coarse_ms());
  }
  if (s->use_counter) return timer_step_counter(s, read_counter(), read_coarse_ms());
  return timer_step_multimedia(s, read_coarse_ms());
}

void set_timer_hook(TimerHook hook) { g_timer_hook.store(hook, std::memory_order_release); }

}  // namespace vexo
