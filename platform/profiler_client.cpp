/*
 * Attaches a profiler library at run time and takes it away again while other threads may still be
 * reporting. Loading opens the library, compares versions, creates a context inside a block from
 * the engine allocator, and finally publishes a table of forwarding functions through
 * set_profiler. From then on a report goes from the engine's hook to a forwarder, which enters a
 * ForwardGuard and calls the library's table. Unloading refuses new calls, waits for those under
 * way, and then undoes the loading steps. One mutex keeps loading and unloading from overlapping.
 */
#include "platform/profiler_client.h"

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <vexo/movie.h>
#include <vexo/profiler.h>

#include "platform/profiler.h"
#include "platform/memory/engine_alloc.h"
#include "tools/twlite/twlite.h"

namespace vexo {
namespace {

// Lock notifications pass through unchanged.
static_assert(uint32_t(PROFILE_LOCK_NAME) == TWL_LOCK_NAME &&
              uint32_t(PROFILE_LOCK_WAITING) == TWL_LOCK_WAITING &&
              uint32_t(PROFILE_LOCK_WAIT_DONE) == TWL_LOCK_WAIT_DONE &&
              uint32_t(PROFILE_LOCK_TRYING) == TWL_LOCK_TRYING &&
              uint32_t(PROFILE_LOCK_TRY_FAILED) == TWL_LOCK_TRY_FAILED &&
              uint32_t(PROFILE_LOCK_LOCKED) == TWL_LOCK_LOCKED &&
              uint32_t(PROFILE_LOCK_UNLOCKING) == TWL_LOCK_UNLOCKING);

// The client version this loader was written against.
constexpr uint32_t LINKED_VERSION[4] = {1, 0, 9, 0};

// The one attached client. The engine's hooks call the slots below, which
// forward to the library only while it is open: a hook that read the
// profiler pointer just before it was cleared must not reach a context that
// is being destroyed.
struct AttachedClient {
  void* library;
  const TwlApi* api;
  TwlContext* context;
  void* block;
  ProfilerClient slots;
  std::atomic<uint32_t> in_flight;  // slot calls under way
  std::atomic<uint32_t> closing;    // set before the wait for in_flight
};

// Static storage starts it zeroed, so library is null until the first load. It also keeps slots at
// a valid address after a detach, for a hook that still holds the old pointer.
AttachedClient g_client;
std::mutex g_attach_mutex;  // start and stop may come from any thread

// Counts a call in, then looks at closing: with both sequentially
// consistent, either the call sees closing or the closer sees the call.
struct ForwardGuard {
  bool open;
  ForwardGuard() {
    g_client.in_flight.fetch_add(1, std::memory_order_seq_cst);
    open = g_client.closing.load(std::memory_order_seq_cst) == 0;
  }
  // Runs for refused calls too, since the constructor counted them in. The release pairs with the
  // load in unload_profiler_client, so what a forwarded call did comes before the context is
  // destroyed.
  ~ForwardGuard() { g_client.in_flight.fetch_sub(1, std::memory_order_release); }
};

TwlContext* context_of(void* c) { return static_cast<TwlContext*>(c); }

void forward_zone_begin(void* c, const char* file, uint32_t line, const char* text) {
  // The guard lives to the end of the function, so the library call is finished before it is
  // counted out. The other forwarders rely on the same scope.
  ForwardGuard g;
  if (g.open) g_client.api->zone_begin(context_of(c), file, line, text);
}
void forward_zone_end(void* c) {
  ForwardGuard g;
  if (g.open) g_client.api->zone_end(context_of(c));
}
void forward_event(void* c, const char* text) {
  ForwardGuard g;
  if (g.open) g_client.api->event(context_of(c), text);
}
void forward_thread_name(void* c, uint64_t thread_id, const char* name) {
  ForwardGuard g;
  if (g.open) g_client.api->thread_name(context_of(c), thread_id, name);
}
void forward_lock_event(void* c, const void* lock, ProfilerLockEvent kind, const char* text) {
  ForwardGuard g;
  if (g.open) g_client.api->lock_event(context_of(c), lock, kind, text);
}
void forward_plot(void* c, const char* name, double value) {
  ForwardGuard g;
  if (g.open) g_client.api->plot(context_of(c), name, value);
}
void forward_alloc(void* c, void* pointer, uint64_t size, const char* file, uint32_t line) {
  ForwardGuard g;
  if (g.open) g_client.api->alloc(context_of(c), pointer, size, file, line);
}
void forward_release(void* c, const void* pointer) {
  ForwardGuard g;
  if (g.open) g_client.api->release(context_of(c), pointer);
}
void forward_frame_mark(void* c) {
  ForwardGuard g;
  if (g.open) g_client.api->frame_mark(context_of(c));
}

// "a.b.c.d" into four numbers; what does not parse stays 0.
void parse_version(const char* text, uint32_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  // Scanning stops at the first mismatch: "1.2" gives 1, 2, 0, 0. A null text, as when the library
  // lacks the version symbol, gives four zeros and so a warning later.
  if (text) std::sscanf(text, "%u.%u.%u.%u", &out[0], &out[1], &out[2], &out[3]);
}

void unpack_version(uint32_t packed, uint32_t out[4]) {
  // The highest byte comes first: 0x01000900 is shifted by 24, 16, 8 and 0 into 1, 0, 9, 0.
  for (uint32_t i = 0; i < 4; ++i) out[i] = (packed >> (24 - 8 * i)) & 0xFF;
}

void warn_if_other_version(const char* what, const uint32_t have[4]) {
  // All four numbers must match to stay silent. A difference only prints a warning; whether
  // loading goes on is decided by check_version.
  if (std::memcmp(have, LINKED_VERSION, sizeof LINKED_VERSION) == 0) return;
  char text[512];
  format_version_warning(text, sizeof text, what, have, LINKED_VERSION);
  std::fputs(text, stderr);
}

// The library's table, once its slots are all there.
const TwlApi* complete_api(const TwlApi* api) {
  // The forwarders and the unload path call these entries without testing them, so a table with a
  // gap has to be turned down here.
  if (!api || !api->create_context || !api->check_version || !api->close_context ||
      !api->destroy_context || !api->zone_begin || !api->zone_end || !api->event ||
      !api->thread_name || !api->lock_event || !api->plot || !api->alloc || !api->release ||
      !api->frame_mark)
    return nullptr;
  return api;
}

}  // namespace

void format_version_warning(char* out, size_t capacity, const char* what, const uint32_t have[4],
                            const uint32_t linked[4]) {
  std::snprintf(out, capacity,
                "TwLite Warning/Error! %s version %d.%d.%d.%d,\n"
                "  but you linked with twlite32.link.lib version %d.%d.%d.%d!\n"
                "  This might work, but it will probably just crash!\n",
                what, static_cast<int>(have[0]), static_cast<int>(have[1]),
                static_cast<int>(have[2]), static_cast<int>(have[3]), static_cast<int>(linked[0]),
                static_cast<int>(linked[1]), static_cast<int>(linked[2]),
                static_cast<int>(linked[3]));
}

void profiler_library_beside_executable(char* out, size_t capacity) {
  if (!capacity) return;
  out[0] = 0;
  char path[4096];
  // readlink does not terminate its result, so one byte is held back for the zero added below.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return;
  // Cuts after the last slash and keeps it: "/opt/app/run" becomes "/opt/app/", to which the
  // library name is appended.
  slash[1] = 0;
  const int written = std::snprintf(out, capacity, "%s%s", path, PROFILER_LIBRARY_NAME);
  // A cut-off path could name some other file, so it is emptied, which start_profiler_client takes
  // as not found.
  if (written < 0 || static_cast<size_t>(written) >= capacity) out[0] = 0;
}

uint32_t load_profiler_client(const char* const* paths, uint32_t count, const char* settings) {
  std::lock_guard<std::mutex> attach(g_attach_mutex);
  if (g_client.library) return 0;
  void* library = nullptr;
  // The first path that opens wins. Null and empty entries are skipped because dlopen would answer
  // a null name with the main program itself. RTLD_NOW makes unresolved functions fail here rather
  // than at a later call.
  for (uint32_t i = 0; i < count && !library; ++i)
    if (paths[i] && paths[i][0]) library = dlopen(paths[i], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "Unable to load the TwLite DLL: %s\n", count ? paths[0] : "");
    return 0;
  }
  TwlGetApi get_api = reinterpret_cast<TwlGetApi>(dlsym(library, TWL_GET_API_EXPORT));
  if (!get_api) {
    std::fprintf(stderr, "TwLite: the library has no %s\n", TWL_GET_API_EXPORT);
    dlclose(library);
    return 0;
  }
  uint32_t version[4];
  // The symbol's address is itself used as the text, so the export has to be a character array,
  // not a pointer to one.
  parse_version(static_cast<const char*>(dlsym(library, TWL_VERSION_EXPORT)), version);
  warn_if_other_version("The TwLite DLL is", version);
  unpack_version(TWL_VERSION, version);
  warn_if_other_version("Your application is compiled with TwLite.h", version);

  const TwlApi* api = complete_api(get_api(TWL_VERSION));
  if (!api) {
    std::fprintf(stderr, "TwLite: the library offers no table for version %s\n", TWL_VERSION_TEXT);
    dlclose(library);
    return 0;
  }
  // The block backs the context for its whole life, so it is freed only after destroy_context.
  void* block = engine_alloc(PROFILER_BLOCK_BYTES, __FILE__, __LINE__);
  TwlContext* context = block ? api->create_context(settings ? settings : "", PROFILER_PORT, block,
                                                    PROFILER_BLOCK_BYTES)
                              : nullptr;
  if (!context) {
    std::fprintf(stderr, "TwLite: no profiling context for \"%s\"\n", settings ? settings : "");
    engine_free(block);
    dlclose(library);
    return 0;
  }
  // This check takes a context, so a refusal comes after creation and must undo everything:
  // context first, then its block, then the library holding the code.
  if (!api->check_version(context, TWL_VERSION)) {
    set_last_error(PROFILER_MISMATCH_ERROR);
    api->destroy_context(context);
    engine_free(block);
    dlclose(library);
    return 0;
  }

  g_client.library = library;
  g_client.api = api;
  g_client.context = context;
  g_client.block = block;
  // An earlier unload leaves closing at 1, which would make the forwarders drop every report of
  // the new client.
  g_client.closing.store(0, std::memory_order_seq_cst);
  ProfilerClient& s = g_client.slots;
  // Clears the whole table first, so a slot not assigned below, such as close, is null.
  s = ProfilerClient{};
  s.context = context;
  s.zone_begin = forward_zone_begin;
  s.zone_end = forward_zone_end;
  s.event = forward_event;
  s.thread_name = forward_thread_name;
  s.lock_event = forward_lock_event;
  s.plot = forward_plot;
  s.alloc = forward_alloc;
  s.release = forward_release;
  s.frame_mark = forward_frame_mark;
  // Comes last because hooks on other threads may call the slots as soon as the pointer is
  // visible.
  set_profiler(&s);
  return 1;
}

void unload_profiler_client() {
  std::lock_guard<std::mutex> attach(g_attach_mutex);
  if (!g_client.library) return;
  // Set before the wait: a call counted in later sees it and stays out of the library, while one
  // that missed it is seen in in_flight. It stays set after the unload, so a late hook is still
  // turned away.
  g_client.closing.store(1, std::memory_order_seq_cst);
  set_profiler(nullptr);
  while (g_client.in_flight.load(std::memory_order_seq_cst) != 0) sched_yield();
  // The library's functions and the block are both needed up to destroy_context, so the block is
  // freed and the library unmapped after it.
  g_client.api->close_context(g_client.context);
  g_client.api->destroy_context(g_client.context);
  engine_free(g_client.block);
  dlclose(g_client.library);
  g_client.library = nullptr;
  g_client.api = nullptr;
  g_client.context = nullptr;
  g_client.block = nullptr;
}

uint32_t start_profiler_client(const char* settings) {
  char beside[4096];
  profiler_library_beside_executable(beside, sizeof beside);
  const char* paths[] = {beside, PROFILER_LIBRARY_NAME};
  // With no path beside the executable the plain name takes its place, so the failure message
  // still has a name to print.
  if (!beside[0]) paths[0] = PROFILER_LIBRARY_NAME;
  return load_profiler_client(paths, 2, settings);
}

void mark_profiler_frame() { profile_frame_mark(); }

void stop_profiler_client() { unload_profiler_client(); }

}  // namespace vexo
