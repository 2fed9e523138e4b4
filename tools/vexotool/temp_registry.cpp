/*
 * Keeps a fixed table of temporary paths that a signal handler can walk without locks or
 * allocation. A caller registers a path, raises a folder's frame count as it grows and releases
 * the slot once the path is settled. The handler reads the same slots, so their atomics order its
 * reads against these writes.
 */
#include "tools/vexotool/temp_registry.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vexotool {
namespace {

constexpr int32_t kSlots = 32;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

struct Slot {
  std::atomic<uint32_t> used;
  TempKind kind;
  std::atomic<uint32_t> frames;
  char path[PATH_MAX];
};

// Written by the main thread, read by the handler: a slot's fields are set
// before used becomes 1 and used is cleared before they change again.
Slot g_slots[kSlots];
std::atomic<bool> g_installed{false};

void remove_slot(const Slot& s) {
  if (s.kind == TEMP_FRAME_FOLDER)
    remove_frame_folder(s.path, s.frames.load(std::memory_order_relaxed));
  else
    unlink(s.path);
}

void on_signal(int sig) {
  for (const Slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire)) remove_slot(s);
  // Ends the process the way the signal would have.
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs, so the raised one stays pending and ends the
  // process when the handler returns.
  raise(sig);
}

void install_handlers() {
  if (g_installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // Blocking the whole set during the handler keeps a second signal from interrupting a removal
  // halfway.
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kSignals) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

TempGuard::TempGuard() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
}

TempGuard::~TempGuard() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

int32_t temp_register(const char* path, TempKind kind) {
  install_handlers();
  const size_t n = std::strlen(path);
  if (n >= PATH_MAX) return -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(s.path, path, n + 1);
    s.kind = kind;
    s.frames.store(0, std::memory_order_relaxed);
    // Release order publishes path, kind and count, so a handler that sees used set also sees them
    // complete.
    s.used.store(1, std::memory_order_release);
    return i;
  }
  return -1;
}

void temp_set_frames(int32_t slot, uint32_t frames) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].frames.store(frames, std::memory_order_relaxed);
}

void temp_release(int32_t slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(0, std::memory_order_release);
}

bool frame_file_name(char* out, uint32_t size, const char* dir, uint32_t n) {
  char digits[16];
  uint32_t count = 0;
  // Digits come out lowest first and are padded to six: 42 is stored as 240000, then copied
  // backwards as 000042.
  do {
    digits[count++] = char('0' + n % 10);
    n /= 10;
  } while (n || count < 6);
  const char prefix[] = "/frame_";
  const size_t dir_len = std::strlen(dir);
  const size_t total = dir_len + sizeof prefix - 1 + count + 4;
  if (total + 1 > size) return false;
  char* p = out;
  std::memcpy(p, dir, dir_len);
  p += dir_len;
  std::memcpy(p, prefix, sizeof prefix - 1);
  p += sizeof prefix - 1;
  while (count) *p++ = digits[--count];
  std::memcpy(p, ".png", 5);
  return true;
}

void remove_frame_folder(const char* dir, uint32_t frames) {
  char name[PATH_MAX + 32];
  for (uint32_t n = 1; n <= frames; ++n)
    if (frame_file_name(name, sizeof name, dir, n)) unlink(name);
  // rmdir removes only an empty folder, so a frame numbered above the count, or some other file,
  // keeps it in place.
  rmdir(dir);
}

}  // namespace vexotool
