// The interface of libtwlite.so, the profiler client the engine loads at run
// time. C linkage: the library is found with dlopen and entered through its
// two exports, twlVersion and twlGetAPI.
#pragma once

#include <stdint.h>

extern "C" {

// Versions are four decimal numbers; packed, one byte each, major first.
#define TWL_VERSION_MAJOR 1
#define TWL_VERSION_MINOR 0
#define TWL_VERSION_BUILD 9
#define TWL_VERSION_PATCH 0
#define TWL_VERSION_TEXT "1.0.9.0"
#define TWL_VERSION                                                            \
  ((uint32_t(TWL_VERSION_MAJOR) << 24) | (uint32_t(TWL_VERSION_MINOR) << 16) | \
   (uint32_t(TWL_VERSION_BUILD) << 8) | uint32_t(TWL_VERSION_PATCH))

// Export names.
#define TWL_VERSION_EXPORT "twlVersion"
#define TWL_GET_API_EXPORT "twlGetAPI"

struct TwlContext;

// Lock notifications; the same numbers as the engine's lock events.
enum TwlLockEvent : uint32_t {
  TWL_LOCK_NAME = 0,
  TWL_LOCK_WAITING,
  TWL_LOCK_WAIT_DONE,
  TWL_LOCK_TRYING,
  TWL_LOCK_TRY_FAILED,
  TWL_LOCK_LOCKED,
  TWL_LOCK_UNLOCKING,
};

// The client's table of functions. Every reporting slot may be called from
// any thread at any time between create_context and close_context.
struct TwlApi {
  uint32_t version;  // TWL_VERSION of the library that filled it

  // settings: the user's text (for this client, the trace file's name);
  // port: where a live profiler would listen (kept in the trace only).
  // The context and every event it records live inside block, which the
  // caller owns and keeps until destroy_context. Null when the block is too
  // small or settings is empty.
  TwlContext* (*create_context)(const char* settings, uint32_t port, void* block,
                                uint64_t block_size);
  // 1 when the context was made for a caller of this interface version.
  uint32_t (*check_version)(TwlContext* context, uint32_t caller_version);
  // Ends recording and writes the trace; 1 when it was written. No report
  // may be in progress or follow.
  uint32_t (*close_context)(TwlContext* context);
  void (*destroy_context)(TwlContext* context);

  void (*zone_begin)(TwlContext* context, const char* file, uint32_t line, const char* text);
  void (*zone_end)(TwlContext* context);
  void (*event)(TwlContext* context, const char* text);
  void (*thread_name)(TwlContext* context, uint64_t thread_id, const char* name);
  void (*lock_event)(TwlContext* context, const void* lock, uint32_t kind, const char* text);
  void (*plot)(TwlContext* context, const char* name, double value);
  void (*alloc)(TwlContext* context, const void* pointer, uint64_t size, const char* file,
                uint32_t line);
  void (*release)(TwlContext* context, const void* pointer);
  void (*frame_mark)(TwlContext* context);
};

// twlVersion is a zero-terminated text, the library's own version
// ("1.0.9.0"). twlGetAPI gives the table for a caller built against version,
// or null when it cannot serve that version.
typedef const TwlApi* (*TwlGetApi)(uint32_t version);

}  // extern "C"
