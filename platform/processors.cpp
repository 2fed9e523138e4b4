/*
 * Works out in which order threads should be spread over the processors, so that the first ones
 * land on separate cores. The core and package layout is read from sysfs, limited to the
 * processors the caller may run on. If that fails, an order is derived from the processor count
 * and the hyper-threading flag alone. The result is computed once, on first use, and shared from
 * then on.
 */
#include "platform/processors.h"

#include <cpuid.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vexo {

namespace {

// Guards the one write to g_processors, which is only read after that.
std::once_flag g_processors_once;
ProcessorInfo g_processors = {1, {0}, 0, 0xFFFFFFFFu};

// Parses a sysfs CPU list such as "0-3,8,10-11" into a mask of CPUs below 64.
uint64_t parse_cpu_list(const char* text) {
  uint64_t mask = 0;
  const char* p = text;
  while (*p) {
    char* end;
    unsigned long lo = std::strtoul(p, &end, 10);
    if (end == p) break;
    unsigned long hi = lo;
    p = end;
    if (*p == '-') {
      hi = std::strtoul(p + 1, &end, 10);
      p = end;
    }
    for (unsigned long c = lo; c <= hi && c < MAX_PROCESSORS; ++c) mask |= 1ull << c;
    if (*p != ',') break;
    ++p;
  }
  return mask;
}

// The two names are the newer and older sysfs spellings of the same list. Returns 0 when neither
// file yields a processor.
uint64_t read_cpu_list(uint32_t cpu, const char* primary, const char* fallback) {
  for (const char* name : {primary, fallback}) {
    char path[128];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%u/topology/%s", cpu, name);
    FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    if (uint64_t mask = parse_cpu_list(buf)) return mask;
  }
  return 0;
}

// Processors of one core report the same mask, so it is stored once. A new mask is dropped when
// the limit is reached.
void add_unique(uint64_t* masks, uint32_t* count, uint32_t limit, uint64_t mask) {
  for (uint32_t i = 0; i < *count; ++i)
    if (masks[i] == mask) return;
  if (*count < limit) masks[(*count)++] = mask;
}

// Insertion sort by lowest set bit. No mask may be 0, as __builtin_ctzll is undefined for it;
// read_topology stores only nonzero ones.
void sort_by_lowest(uint64_t* masks, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i)
    for (uint32_t j = i; j > 0 && __builtin_ctzll(masks[j]) < __builtin_ctzll(masks[j - 1]); --j) {
      uint64_t t = masks[j];
      masks[j] = masks[j - 1];
      masks[j - 1] = t;
    }
}

// With a single processor, spinning only delays the thread being waited for.
uint32_t spin_count_for(uint32_t processor_count) { return processor_count == 1 ? 1 : 500; }

void query() {
  ProcessorInfo* info = &g_processors;
  ProcessorTopology topology;
  if (read_topology(&topology)) {
    order_from_topology(topology, info);
  } else {
    cpu_set_t set;
    uint32_t n = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
      n = static_cast<uint32_t>(CPU_COUNT(&set));
    if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
    unsigned a, b, c, d;
    // Bit 28 of EDX in CPUID leaf 1 is the hyper-threading flag.
    bool ht = __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 28));
    order_from_count(n, ht, info);
  }
  info->spin_count = spin_count_for(info->processor_count);
}

}  // namespace

// Returns false when the affinity or any core list can't be read, which sends query to the
// count-based order. A missing package list is tolerated.
bool read_topology(ProcessorTopology* t) {
  std::memset(t, 0, sizeof *t);
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  uint64_t allowed = 0;
  for (uint32_t c = 0; c < MAX_PROCESSORS; ++c)
    if (CPU_ISSET(c, &set)) allowed |= 1ull << c;
  if (!allowed) return false;
  t->processor_count = static_cast<uint32_t>(__builtin_popcountll(allowed));
  for (uint32_t c = 0; c < MAX_PROCESSORS; ++c) {
    if (!(allowed >> c & 1)) continue;
    // Masking with the allowed set keeps processors that the caller may not use out of the final
    // order.
    uint64_t core = read_cpu_list(c, "core_cpus_list", "thread_siblings_list") & allowed;
    uint64_t package = read_cpu_list(c, "package_cpus_list", "core_siblings_list") & allowed;
    if (!core) return false;
    add_unique(t->core_masks, &t->core_count, t->processor_count, core);
    if (package) add_unique(t->package_masks, &t->package_count, t->processor_count, package);
  }
  sort_by_lowest(t->core_masks, t->core_count);
  sort_by_lowest(t->package_masks, t->package_count);
  return t->core_count != 0;
}

void order_from_topology(const ProcessorTopology& t, ProcessorInfo* info) {
  uint32_t n = t.processor_count;
  if (n == 0) n = 1;
  if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
  info->processor_count = n;
  std::memset(info->processor_order, 0, sizeof info->processor_order);
  info->sibling_count = 0;

  // Working copies: bits are cleared as processors are placed, so none is placed twice.
  uint64_t cores[MAX_PROCESSORS];
  uint64_t packages[MAX_PROCESSORS];
  uint32_t core_count = t.core_count < n ? t.core_count : n;
  uint32_t package_count = t.package_count < n ? t.package_count : n;
  std::memcpy(cores, t.core_masks, core_count * sizeof(uint64_t));
  std::memcpy(packages, t.package_masks, package_count * sizeof(uint64_t));
  // Without package data, all cores are treated as one package.
  if (package_count == 0) {
    packages[0] = 0;
    for (uint32_t i = 0; i < core_count; ++i) packages[0] |= cores[i];
    package_count = core_count ? 1 : 0;
  }

  // One processor per core from the front, its siblings from the back, so
  // that the first threads get cores of their own.
  int32_t front = 0;
  int32_t back = static_cast<int32_t>(n) - 1;
  uint32_t siblings = 0;
  // Packages are sorted by lowest processor, so going backwards puts the one with the lowest
  // number last. With cores {0,2} and {1,3} in one package, 0 goes to the front and 2 to the back,
  // then 1 and 3 fill the middle: 0, 1, 3, 2, with two siblings.
  for (int32_t p = static_cast<int32_t>(package_count) - 1; p >= 0; --p) {
    // The front <= back test keeps writes within the n slots, even if the masks hold more
    // processors.
    for (uint32_t b = 0; b < MAX_PROCESSORS && front <= back; ++b) {
      uint64_t bit = 1ull << b;
      if (!(packages[p] & bit)) continue;
      info->processor_order[front++] = static_cast<uint8_t>(b);
      packages[p] &= ~bit;
      uint64_t* core = nullptr;
      for (uint32_t c = 0; c < core_count; ++c)
        if (cores[c] & bit) core = &cores[c];
      if (!core) continue;
      *core &= ~bit;
      for (int32_t s = MAX_PROCESSORS - 1; s >= 0 && front <= back; --s) {
        uint64_t sbit = 1ull << s;
        if (!(*core & sbit)) continue;
        info->processor_order[back--] = static_cast<uint8_t>(s);
        ++siblings;
        packages[p] &= ~sbit;
        *core &= ~sbit;
      }
    }
  }
  info->sibling_count = siblings > MAX_PROCESSORS ? MAX_PROCESSORS : siblings;
}

void order_from_count(uint32_t n, bool hyper_threading, ProcessorInfo* info) {
  if (n == 0) n = 1;
  if (n > MAX_PROCESSORS) n = MAX_PROCESSORS;
  info->processor_count = n;
  info->sibling_count = 0;
  uint8_t* order = info->processor_order;
  std::memset(order, 0, MAX_PROCESSORS);
  // Four processors give 1, 2, 3, 0, and a single one gives just 0.
  if (!hyper_threading) {
    // Processor 0 last: it tends to carry the system's interrupts.
    for (uint32_t i = 0; i + 1 < n; ++i) order[i] = static_cast<uint8_t>(i + 1);
    order[n - 1] = 0;
    return;
  }
  info->sibling_count = n / 2;
  uint32_t m = n;
  // An odd count puts the last processor first and arranges the even rest after it: 5 gives 4, 1,
  // 0, 2, 3.
  if (n & 1) {
    order[0] = static_cast<uint8_t>(n - 1);
    ++order;
    --m;
  }
  uint32_t h = m / 2;
  uint32_t k = 0;
  // The lower half takes odd numbers before even ones if m divides by 4, otherwise it counts up
  // from 1 and ends with 0.
  if (m % 4 == 0) {
    for (uint32_t i = 0; i < m / 4; ++i) order[k++] = static_cast<uint8_t>(2 * i + 1);
    for (uint32_t i = 0; i < m / 4; ++i) order[k++] = static_cast<uint8_t>(2 * i);
  } else if (h > 0) {
    for (uint32_t i = 1; i < h; ++i) order[k++] = static_cast<uint8_t>(i);
    order[k++] = 0;
  }
  // Treats i and i + h as siblings and mirrors the first half, so the processor used first gets
  // its sibling used last. For 8, the half 1, 3, 0, 2 is followed by 6, 4, 7, 5.
  for (uint32_t i = 0; i < h; ++i) order[h + i] = static_cast<uint8_t>(order[h - 1 - i] + h);
}

void query_processors() { std::call_once(g_processors_once, query); }

// The reference stays valid for the life of the program, but later affinity changes are not
// reflected in it.
const ProcessorInfo& processor_info() {
  query_processors();
  return g_processors;
}

}  // namespace vexo
