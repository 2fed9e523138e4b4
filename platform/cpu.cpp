#include "platform/cpu.h"

#include <cpuid.h>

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
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    avx = (lo & 6u) == 6u;
  }
  unsigned b7 = 0;
  if (avx && __get_cpuid_count(7, 0, &a, &b7, &c, &d) && (b7 & (1u << 5))) f |= CPU_AVX2;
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

}  // namespace

uint32_t cpu_detected_features() {
  std::call_once(g_cpu_once, init);
  return g_detected;
}

uint32_t cpu_features() {
  return cpu_detected_features() & ~g_disabled.load(std::memory_order_relaxed);
}

void set_cpu_disabled_features(uint32_t bits) {
  std::call_once(g_cpu_once, init);
  g_disabled.store(bits);
}

uint32_t cpu_disabled_features() {
  std::call_once(g_cpu_once, init);
  return g_disabled.load();
}

}  // namespace vexo
