// A stand-in client of another version, or one whose contexts refuse this
// version. Any report that arrives outside a live context ends the process,
// so a test sees a report that slipped past the loader's detach.
#include <atomic>
#include <cstdlib>

#include "tools/twlite/twlite.h"

struct TwlContext {
  std::atomic<uint32_t> live;
  std::atomic<uint64_t> reports;
};

namespace {

TwlContext g_context;

void report(TwlContext* c) {
  if (c != &g_context || !c->live.load(std::memory_order_acquire)) std::abort();
  c->reports.fetch_add(1, std::memory_order_relaxed);
}

const TwlApi kApi = {
    TWL_VERSION,
    [](const char*, uint32_t, void* block, uint64_t) -> TwlContext* {
      if (!block) return nullptr;
      g_context.live.store(1, std::memory_order_release);
      return &g_context;
    },
    [](TwlContext*, uint32_t) -> uint32_t { return FAKE_ACCEPTS; },
    [](TwlContext* c) -> uint32_t {
      c->live.store(0, std::memory_order_release);
      return 1;
    },
    [](TwlContext* c) { c->live.store(0, std::memory_order_release); },
    [](TwlContext* c, const char*, uint32_t, const char*) { report(c); },
    [](TwlContext* c) { report(c); },
    [](TwlContext* c, const char*) { report(c); },
    [](TwlContext* c, uint64_t, const char*) { report(c); },
    [](TwlContext* c, const void*, uint32_t, const char*) { report(c); },
    [](TwlContext* c, const char*, double) { report(c); },
    [](TwlContext* c, const void*, uint64_t, const char*, uint32_t) { report(c); },
    [](TwlContext* c, const void*) { report(c); },
    [](TwlContext* c) { report(c); },
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) extern const char twlVersion[] = FAKE_VERSION_TEXT;
__attribute__((visibility("default"))) const TwlApi* twlGetAPI(uint32_t) { return &kApi; }
}
