/*
 * Reads the processor's features once, on first use, and keeps them apart from a mask of disabled
 * bits. Families of entry points join a linked list at start-up and get their first choice from
 * the masked word. Replacing the mask walks that list and chooses again, under the same lock as
 * registration.
 */
#include "platform/cpu.h"

#include <cpuid.h>

#include "platform/cpu_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vexo {

namespace {

std::once_flag g_cpu_once;
uint32_t g_detected = 0;
std::atomic<uint32_t> g_disabled{0};

uint32_t detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  uint32_t f = 0;
  if (d & (1u << 23)) f |= CPU_MMX;
  if (d & (1u << 25)) {
    f |= CPU_SSE;
    if (d & (1u << 26)) f |= CPU_SSE2;
  }
  if ((f & CPU_SSE2) && (c & (1u << 9))) f |= CPU_SSSE3;
  if ((f & CPU_SSSE3) && (c & (1u << 19))) f |= CPU_SSE41;
  // AVX2 needs the processor bit and the operating system saving the wide
  // registers (OSXSAVE with XMM and YMM state enabled).
  bool avx = (c & (1u << 28)) && (c & (1u << 27));
  if (avx) {
    unsigned lo, hi;
    // xgetbv faults unless OSXSAVE is on, hence the test before it. Bits 1 and 2 must both be set:
    // a low word of 7 passes, 3 does not.
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    avx = (lo & 6u) == 6u;
  }
  unsigned b7 = 0;
  // Overwrites c and d, so the leaf 1 bits must be used before this.
  if (!__get_cpuid_count(7, 0, &a, &b7, &c, &d)) b7 = 0;
  if (avx && (b7 & (1u << 5))) f |= CPU_AVX2;
  // Bit manipulation works on general registers: no operating-system state.
  if ((b7 & (1u << 3)) && (b7 & (1u << 8))) f |= CPU_BMI2;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000001u &&
      __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31)))
    f |= CPU_3DNOW;
  return f;
}

void init() {
  g_detected = detect();
  if (const char* v = std::getenv(CPU_DISABLE_ENV))
    g_disabled.store(static_cast<uint32_t>(std::strtoul(v, nullptr, 0)));
}

// The families the mask steers; changed only under g_dispatch_lock.
std::mutex g_dispatch_lock;
// Constant-initialised, so static constructors in other files can register in any order.
CpuDispatchLink* g_dispatch_first = nullptr;

void choose_all(uint32_t features) {
  for (CpuDispatchLink* l = g_dispatch_first; l; l = l->next) l->choose(l, features);
}

}  // namespace

uint32_t cpu_detected_features() {
  std::call_once(g_cpu_once, init);
  return g_detected;
}

uint32_t cpu_features() {
  return cpu_detected_features() & ~g_disabled.load(std::memory_order_relaxed);
}

void set_cpu_disabled_features(uint32_t bits) {
  // Runs first so that a later first use cannot put the environment's value back over bits.
  std::call_once(g_cpu_once, init);
  std::lock_guard<std::mutex> hold(g_dispatch_lock);
  g_disabled.store(bits);
  choose_all(cpu_features());
}

bool cpu_can_run(uint32_t needs) { return (needs & ~cpu_detected_features()) == 0; }

void cpu_dispatch_register(CpuDispatchLink* link) {
  std::call_once(g_cpu_once, init);
  std::lock_guard<std::mutex> hold(g_dispatch_lock);
  CpuDispatchLink** at = &g_dispatch_first;
  while (*at) at = &(*at)->next;  // registration order, for reports
  link->next = nullptr;
  *at = link;
  link->choose(link, cpu_features());
}

void cpu_dispatch_each(void (*fn)(const char*, const char*, void*), void* arg) {
  // fn runs with the lock held, so it must not register a family or change the mask.
  std::lock_guard<std::mutex> hold(g_dispatch_lock);
  for (const CpuDispatchLink* l = g_dispatch_first; l; l = l->next)
    fn(l->name, l->chosen_name(l), arg);
}

uint32_t cpu_disabled_features() {
  std::call_once(g_cpu_once, init);
  return g_disabled.load();
}

}  // namespace vexo
