/*
 * Carries hook reports to the installed client after the inline code in the header has found one.
 * That code loads the client pointer once and passes it down, so the slot test and the call
 * concern the same client even if set_profiler swaps the global in between. Text is formatted
 * after the slot is known to be set, into a stack buffer that is gone once the client's function
 * returns; longer text is cut to fit.
 */
#include "platform/profiler.h"

#include <cstdarg>
#include <cstdio>

namespace vexo {

std::atomic<ProfilerClient*> g_profiler{nullptr};

ProfilerClient* set_profiler(ProfilerClient* client) {
  // The release half makes slots filled before this call visible to a hook that loads the pointer
  // with acquire.
  return g_profiler.exchange(client, std::memory_order_acq_rel);
}

void profile_zone_begin_slow(ProfilerClient* p, const char* file, uint32_t line, const char* format,
                             ...) {
  if (!p->zone_begin) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  p->zone_begin(p->context, file, line, text);
}

void profile_zone_end_slow(ProfilerClient* p) {
  if (p->zone_end) p->zone_end(p->context);
}

void ProfileZoneScope::begin(const char* file, uint32_t line, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The slot needs no test here: the constructor keeps client only when zone_begin is set, and the
  // zone macro skips begin when client is null.
  client->zone_begin(client->context, file, line, text);
}

void profile_event_slow(ProfilerClient* p, const char* text) {
  if (p->event) p->event(p->context, text);
}

void profile_thread_name_slow(ProfilerClient* p, uint64_t thread_id, const char* name) {
  if (p->thread_name) p->thread_name(p->context, thread_id, name);
}

void profile_lock_slow(ProfilerClient* p, const void* lock, ProfilerLockEvent kind,
                       const char* name) {
  if (!p->lock_event) return;
  // Indexed by ProfilerLockEvent, so the rows must stay in the enum's order.
  static const char* const formats[] = {
      "%s",                 // PROFILE_LOCK_NAME
      "Waiting on %s",      // PROFILE_LOCK_WAITING
      "Waiting on %s",      // PROFILE_LOCK_WAIT_DONE
      "Trying to lock %s",  // PROFILE_LOCK_TRYING
      "Trying to lock %s",  // PROFILE_LOCK_TRY_FAILED
      "Locked %s",          // PROFILE_LOCK_LOCKED
      "Unlocking %s",       // PROFILE_LOCK_UNLOCKING
  };
  char text[160];
  // A kind past the last row falls back to row 0, the bare name, and a null name becomes empty
  // text. Kind 5 with the name "heap" gives "Locked heap".
  std::snprintf(text, sizeof text,
                formats[kind <= PROFILE_LOCK_UNLOCKING ? static_cast<uint32_t>(kind) : 0u],
                name ? name : "");
  p->lock_event(p->context, lock, kind, text);
}

void profile_plot_slow(ProfilerClient* p, double value, const char* format, ...) {
  if (!p->plot) return;
  char name[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(name, sizeof name, format, args);
  va_end(args);
  p->plot(p->context, name, value);
}

void profile_alloc_slow(ProfilerClient* p, void* pointer, uint64_t size, const char* file,
                        uint32_t line) {
  if (p->alloc) p->alloc(p->context, pointer, size, file, line);
}

void profile_release_slow(ProfilerClient* p, const void* pointer) {
  if (p->release) p->release(p->context, pointer);
}

}  // namespace vexo
