// Hooks through which the engine reports zones, events, locks, plots and
// allocations to an optional profiler client. Every hook is a cheap test of
// the global client pointer; nothing is formatted while it is null.
#pragma once

#include <atomic>
#include <cstdint>

namespace vexo {

// Lock notifications, passed with the formatted text ("Waiting on %s", ...).
enum ProfilerLockEvent : uint32_t {
  PROFILE_LOCK_NAME = 0,    // text is the lock's name, registered once
  PROFILE_LOCK_WAITING,     // "Waiting on %s"
  PROFILE_LOCK_WAIT_DONE,   // end of that wait
  PROFILE_LOCK_TRYING,      // "Trying to lock %s"
  PROFILE_LOCK_TRY_FAILED,  // outcome of the timed attempt: not taken
  PROFILE_LOCK_LOCKED,      // "Locked %s"
  PROFILE_LOCK_UNLOCKING,   // "Unlocking %s"
};

// The client's slots, filled by whatever loads it. Any slot may be null.
struct ProfilerClient {
  void* context;
  void (*zone_begin)(void* context, const char* file, uint32_t line, const char* text);
  void (*zone_end)(void* context);
  void (*event)(void* context, const char* text);
  void (*thread_name)(void* context, uint64_t thread_id, const char* name);
  void (*lock_event)(void* context, const void* lock, ProfilerLockEvent kind, const char* text);
  void (*plot)(void* context, const char* name, double value);
  void (*alloc)(void* context, void* pointer, uint64_t size, const char* file, uint32_t line);
  void (*release)(void* context, const void* pointer);
  void (*close)(void* context);
  void (*frame_mark)(void* context);  // the player showed a frame
};

// The global client pointer: null means profiling is off.
extern std::atomic<ProfilerClient*> g_profiler;

inline ProfilerClient* profiler() { return g_profiler.load(std::memory_order_acquire); }
// Installs a client (null removes it); returns the previous one.
ProfilerClient* set_profiler(ProfilerClient* client);

// Out-of-line bodies; call through the inline hooks below.
void profile_zone_begin_slow(ProfilerClient* p, const char* file, uint32_t line, const char* format,
                             ...) __attribute__((format(printf, 4, 5)));
void profile_event_slow(ProfilerClient* p, const char* text);
void profile_thread_name_slow(ProfilerClient* p, uint64_t thread_id, const char* name);
void profile_lock_slow(ProfilerClient* p, const void* lock, ProfilerLockEvent kind,
                       const char* name);
void profile_plot_slow(ProfilerClient* p, double value, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void profile_alloc_slow(ProfilerClient* p, void* pointer, uint64_t size, const char* file,
                        uint32_t line);
void profile_release_slow(ProfilerClient* p, const void* pointer);
void profile_zone_end_slow(ProfilerClient* p);

#define VEXO_PROFILE_ZONE_BEGIN(...)                                             \
  do {                                                                           \
    if (::vexo::ProfilerClient* vexo_p_ = ::vexo::profiler())                    \
      ::vexo::profile_zone_begin_slow(vexo_p_, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define VEXO_PROFILE_PLOT(value, ...)                           \
  do {                                                          \
    if (::vexo::ProfilerClient* vexo_p_ = ::vexo::profiler())   \
      ::vexo::profile_plot_slow(vexo_p_, (value), __VA_ARGS__); \
  } while (0)

inline void profile_zone_end() {
  ProfilerClient* client = profiler();
  if (client) profile_zone_end_slow(client);
}
inline void profile_event(const char* text) {
  ProfilerClient* client = profiler();
  if (client) profile_event_slow(client, text);
}
inline void profile_thread_name(uint64_t thread_id, const char* name) {
  ProfilerClient* client = profiler();
  if (client) profile_thread_name_slow(client, thread_id, name);
}
// name is the lock's name; the hook formats the event's text around it.
inline void profile_lock(const void* lock, ProfilerLockEvent kind, const char* name) {
  ProfilerClient* client = profiler();
  if (client) profile_lock_slow(client, lock, kind, name);
}
inline void profile_alloc(void* pointer, uint64_t size, const char* file, uint32_t line) {
  ProfilerClient* client = profiler();
  if (client) profile_alloc_slow(client, pointer, size, file, line);
}
inline void profile_release(const void* pointer) {
  ProfilerClient* client = profiler();
  if (client) profile_release_slow(client, pointer);
}
inline void profile_frame_mark() {
  ProfilerClient* client = profiler();
  if (client && client->frame_mark) client->frame_mark(client->context);
}

// A zone for the rest of the scope; ended only if it was begun. The format
// arguments are evaluated only when a client is installed.
struct ProfileZoneScope {
  ProfilerClient* client;
  explicit ProfileZoneScope(ProfilerClient* c) : client(c && c->zone_begin ? c : nullptr) {}
  void begin(const char* file, uint32_t line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  ~ProfileZoneScope() {
    if (client) profile_zone_end_slow(client);
  }
  ProfileZoneScope(const ProfileZoneScope&) = delete;
  ProfileZoneScope& operator=(const ProfileZoneScope&) = delete;
};
#define VEXO_PROFILE_CAT2_(a, b) a##b
#define VEXO_PROFILE_CAT_(a, b) VEXO_PROFILE_CAT2_(a, b)
// A statement of its own (declares a scope guard).
#define VEXO_PROFILE_ZONE(...)                                                          \
  ::vexo::ProfileZoneScope VEXO_PROFILE_CAT_(vexo_zone_, __LINE__)(::vexo::profiler()); \
  if (VEXO_PROFILE_CAT_(vexo_zone_, __LINE__).client)                                   \
  VEXO_PROFILE_CAT_(vexo_zone_, __LINE__).begin(__FILE__, __LINE__, __VA_ARGS__)

}  // namespace vexo
