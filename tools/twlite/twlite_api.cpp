// The library's exports and its table of functions: every report becomes a
// record in the caller's block; closing writes them out as a trace.
#include <cstring>

#include "tools/twlite/trace_records.h"
#include "tools/twlite/trace_writer.h"
#include "tools/twlite/twlite.h"

namespace twlite {
namespace {

TwlContext* create_context(const char* settings, uint32_t port, void* block, uint64_t block_size) {
  // The caller gives no version here, so the context is stamped with the library's own, which
  // check_version later compares with the caller's.
  return make_context(settings, port, block, block_size, TWL_VERSION);
}

uint32_t check_version(TwlContext* c, uint32_t caller_version) {
  return c && c->caller_version == caller_version ? 1u : 0u;
}

uint32_t close_context(TwlContext* c) {
  // The exchange lets just the first close write the trace; a second one returns 0. The flag is
  // set before the records are read, so later reports count as dropped.
  if (!c || c->closed.exchange(1, std::memory_order_acq_rel)) return 0;
  return write_file_atomically(c->path, trace_json(c));
}

void destroy_context(TwlContext* c) {
  // Only the destructor runs, since the block belongs to the caller. No trace is written here:
  // that takes a close_context first.
  if (c) c->~TwlContext();
}

void zone_begin(TwlContext* c, const char* file, uint32_t line, const char* text) {
  append_record(c, RECORD_ZONE_BEGIN, current_thread_id(), line, 0, 0, text, file);
}

void zone_end(TwlContext* c) {
  // The end names no zone, so zones must nest properly within their thread.
  append_record(c, RECORD_ZONE_END, current_thread_id(), 0, 0, 0, nullptr, nullptr);
}

void event(TwlContext* c, const char* text) {
  append_record(c, RECORD_EVENT, current_thread_id(), 0, 0, 0, text, nullptr);
}

void thread_name(TwlContext* c, uint64_t thread_id, const char* name) {
  // Zero names the calling thread.
  const uint32_t id = thread_id ? static_cast<uint32_t>(thread_id) : current_thread_id();
  append_record(c, RECORD_THREAD_NAME, id, 0, 0, 0, name, nullptr);
}

void lock_event(TwlContext* c, const void* lock, uint32_t kind, const char* text) {
  // kind is stored unchecked; append_lock shows values other than the two wait events as instants.
  append_record(c, RECORD_LOCK, current_thread_id(), reinterpret_cast<uintptr_t>(lock), kind, 0,
                text, nullptr);
}

void plot(TwlContext* c, const char* name, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  append_record(c, RECORD_PLOT, current_thread_id(), bits, 0, 0, name, nullptr);
}

void alloc(TwlContext* c, const void* pointer, uint64_t size, const char* file, uint32_t line) {
  // The size takes the b field, so the line goes into c, while zone_begin keeps its line in a.
  append_record(c, RECORD_ALLOC, current_thread_id(), reinterpret_cast<uintptr_t>(pointer), size,
                line, nullptr, file);
}

void release(TwlContext* c, const void* pointer) {
  append_record(c, RECORD_RELEASE, current_thread_id(), reinterpret_cast<uintptr_t>(pointer), 0, 0,
                nullptr, nullptr);
}

void frame_mark(TwlContext* c) {
  append_record(c, RECORD_FRAME, current_thread_id(), 0, 0, 0, nullptr, nullptr);
}

// Filled by position: the order must match the members of TwlApi, and slots of the same type could
// be swapped without a compile error.
const TwlApi kApi = {
    TWL_VERSION, create_context, check_version, close_context, destroy_context,
    zone_begin,  zone_end,       event,         thread_name,   lock_event,
    plot,        alloc,          release,       frame_mark,
};

}  // namespace
}  // namespace twlite

extern "C" {

// A const object at namespace scope has internal linkage in C++; the explicit extern is what lets
// dlsym find it.
__attribute__((visibility("default"))) extern const char twlVersion[] = TWL_VERSION_TEXT;

// Every caller of this major version gets the table; the context then tells
// whether it was made for exactly the caller's version.
__attribute__((visibility("default"))) const TwlApi* twlGetAPI(uint32_t version) {
  return (version >> 24) == TWL_VERSION_MAJOR ? &twlite::kApi : nullptr;
}

}  // extern "C"
