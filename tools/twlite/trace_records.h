// What the client keeps between a report and the end of the run: the context
// and its records, all inside the caller's block. Any thread appends; the
// writer walks the records once every report has ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "tools/twlite/twlite.h"

namespace twlite {

enum RecordKind : uint32_t {
  RECORD_ZONE_BEGIN,  // text, file; a = line
  RECORD_ZONE_END,
  RECORD_EVENT,        // text
  RECORD_THREAD_NAME,  // text; thread_id is the named thread
  RECORD_LOCK,         // text; a = lock address, b = TwlLockEvent
  RECORD_PLOT,         // text; a = the value's bits
  RECORD_ALLOC,        // file; a = pointer, b = size, line in c
  RECORD_RELEASE,      // a = pointer
  RECORD_FRAME,
};

// One report; its texts follow it, each zero-terminated (text, then file).
struct TraceRecord {
  uint32_t size;       // whole record in bytes, a multiple of 8
  uint32_t ready;      // set last (atomically): the record is complete
  uint32_t kind;       // RecordKind
  uint32_t thread_id;  // kernel thread id of the reporter (or the named thread)
  uint64_t time_ns;    // since the context was created
  uint64_t a, b;
  uint32_t c;
  uint16_t text_bytes;  // with the terminator; 0 when there is no text
  uint16_t file_bytes;
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  const char* file() const { return text() + text_bytes; }
};
static_assert(sizeof(TraceRecord) % 8 == 0);

// Longest text kept of one report; longer ones are cut.
constexpr uint32_t MAX_RECORD_TEXT = 1023;
constexpr uint32_t MAX_TRACE_PATH = 4096;

}  // namespace twlite

struct alignas(64) TwlContext {
  uint32_t caller_version;  // TWL_VERSION it was made for
  uint32_t port;
  uint64_t start_ns;
  uint8_t* records;               // record area, zero-filled at creation
  uint64_t capacity;              // bytes of the record area
  std::atomic<uint64_t> used;     // bytes handed out (may pass capacity)
  std::atomic<uint64_t> dropped;  // reports that found no room
  std::atomic<uint32_t> closed;
  char path[twlite::MAX_TRACE_PATH];
};

namespace twlite {

// Monotonic nanoseconds.
uint64_t now_ns();
// Kernel id of the calling thread (cached per thread).
uint32_t current_thread_id();

// Places a context at the start of block; null when the block cannot hold
// it and a few records, or the path is empty or too long.
TwlContext* make_context(const char* path, uint32_t port, void* block, uint64_t block_size,
                         uint32_t caller_version);

// Appends one record; counts it as dropped when the area is full or the
// context closed. Texts may be null.
void append_record(TwlContext* context, RecordKind kind, uint32_t thread_id, uint64_t a, uint64_t b,
                   uint32_t c, const char* text, const char* file);

// Calls visit for each complete record in the order they were reserved.
template <typename Visit>
void for_each_record(const TwlContext* context, Visit visit) {
  uint64_t end = context->used.load(std::memory_order_acquire);
  if (end > context->capacity) end = context->capacity;
  for (uint64_t at = 0; at + sizeof(TraceRecord) <= end;) {
    const TraceRecord* r = reinterpret_cast<const TraceRecord*>(context->records + at);
    uint32_t& ready = const_cast<uint32_t&>(r->ready);
    if (!std::atomic_ref<uint32_t>(ready).load(std::memory_order_acquire)) break;
    visit(*r);
    at += r->size;
  }
}

}  // namespace twlite
