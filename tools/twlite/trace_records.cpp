/*
 * Keeps a profiling run in one block given by the caller: make_context lays a context and a zeroed
 * record area into it, and append_record adds to that area from several threads without a lock. An
 * appender reserves its bytes with one atomic addition to used, fills them in, and sets ready
 * last. The reader stops at the first record whose flag is still zero, so this order must stay.
 */
#include "tools/twlite/trace_records.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace twlite {
namespace {

// Static TLS (one word): the dynamic TLS of a library loaded at run time
// makes the leak checker's walk of the threads fail.
__attribute__((tls_model("initial-exec"))) thread_local uint32_t t_thread_id = 0;

uint32_t text_bytes_of(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n > MAX_RECORD_TEXT) n = MAX_RECORD_TEXT;
  // The terminator is counted: null gives 0, an empty text 1. The largest result, 1024, fits the
  // 16-bit length fields of a record.
  return static_cast<uint32_t>(n) + 1;
}

void copy_text(char* to, const char* text, uint32_t bytes) {
  if (!bytes) return;
  std::memcpy(to, text, bytes - 1);
  // A text that was cut has no zero at this place, so the terminator is written and not copied.
  to[bytes - 1] = 0;
}

}  // namespace

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

uint32_t current_thread_id() {
  // Zero stands for "not asked yet"; no thread has that id, so the system call runs once per
  // thread.
  if (!t_thread_id) t_thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
  return t_thread_id;
}

TwlContext* make_context(const char* path, uint32_t port, void* block, uint64_t block_size,
                         uint32_t caller_version) {
  constexpr uint64_t header = (sizeof(TwlContext) + 63) & ~63ull;
  if (!block || !path || !path[0]) return nullptr;
  // A relative name is taken from the folder current now, where the user
  // asked for the trace, whatever the program does later.
  char full[MAX_TRACE_PATH];
  if (path[0] != '/') {
    char folder[MAX_TRACE_PATH];
    if (!getcwd(folder, sizeof folder)) return nullptr;
    const int n = std::snprintf(full, sizeof full, "%s/%s", folder, path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) return nullptr;
    path = full;
  }
  const size_t path_length = std::strlen(path);
  if (path_length >= MAX_TRACE_PATH) return nullptr;
  // The block comes 32-byte aligned; the context wants a cache line.
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // A block whose address ends in 0x20 moves up by 32 bytes, which skip then takes off the usable
  // size.
  const uintptr_t aligned = (start + 63) & ~uintptr_t(63);
  const uint64_t skip = aligned - start;
  if (block_size < skip + header + 64 * sizeof(TraceRecord)) return nullptr;

  TwlContext* c = new (reinterpret_cast<void*>(aligned)) TwlContext;
  c->caller_version = caller_version;
  c->port = port;
  c->records = reinterpret_cast<uint8_t*>(aligned) + header;
  c->capacity = (block_size - skip - header) & ~7ull;
  std::memset(c->records, 0, c->capacity);  // an unwritten record reads as not ready
  c->used.store(0, std::memory_order_relaxed);
  c->dropped.store(0, std::memory_order_relaxed);
  c->closed.store(0, std::memory_order_relaxed);
  std::memcpy(c->path, path, path_length + 1);
  c->start_ns = now_ns();
  return c;
}

void append_record(TwlContext* context, RecordKind kind, uint32_t thread_id, uint64_t a, uint64_t b,
                   uint32_t c, const char* text, const char* file) {
  const uint64_t time = now_ns() - context->start_ns;
  if (context->closed.load(std::memory_order_acquire)) {
    context->dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const uint32_t text_bytes = text_bytes_of(text);
  const uint32_t file_bytes = text_bytes_of(file);
  // Rounding keeps the next record 8-byte aligned: a three-letter text without a file needs 48 + 4
  // bytes and takes 56.
  const uint32_t size =
      (static_cast<uint32_t>(sizeof(TraceRecord)) + text_bytes + file_bytes + 7) & ~7u;
  // used is never lowered. Once a reservation fails, later ones start past the capacity and fail
  // too, even small ones, so no record follows a gap.
  const uint64_t at = context->used.fetch_add(size, std::memory_order_acq_rel);
  if (at + size > context->capacity) {
    context->dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  TraceRecord* r = reinterpret_cast<TraceRecord*>(context->records + at);
  r->size = size;
  r->kind = kind;
  r->thread_id = thread_id;
  r->time_ns = time;
  r->a = a;
  r->b = b;
  r->c = c;
  r->text_bytes = static_cast<uint16_t>(text_bytes);
  r->file_bytes = static_cast<uint16_t>(file_bytes);
  char* texts = reinterpret_cast<char*>(r + 1);
  copy_text(texts, text, text_bytes);
  copy_text(texts + text_bytes, file, file_bytes);
  // Pairs with the acquire load in for_each_record: whoever sees 1 also sees the fields and texts
  // written above.
  std::atomic_ref<uint32_t>(r->ready).store(1, std::memory_order_release);
}

}  // namespace twlite
