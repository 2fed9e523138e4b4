// Temporary files and folders that must not outlive the process: on SIGINT,
// SIGTERM, SIGHUP or SIGPIPE a handler removes every registered one and then
// lets the signal end the process as it would have.
#pragma once

#include <signal.h>

#include <cstdint>

namespace vexotool {

enum TempKind : uint32_t {
  TEMP_FILE = 0,
  TEMP_FRAME_FOLDER = 1,  // a folder of frame_NNNNNN.png files numbered from 1
};

// Blocks the handled signals in the calling thread while a temporary is made
// and registered, so none can arrive between its creation and its
// registration. Outputs are made before any decode thread starts, when this
// thread is the only one.
struct TempGuard {
  TempGuard();
  ~TempGuard();
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  sigset_t saved;
};

// Registers path; -1 when it is too long or every slot is taken. Installs the
// handlers on first use.
int32_t temp_register(const char* path, TempKind kind);
// The number of frames a frame folder may hold so far.
void temp_set_frames(int32_t slot, uint32_t frames);
// Forgets a slot (the temporary was renamed into place or removed); -1 is ignored.
void temp_release(int32_t slot);

// Removes a frame folder and frames 1..frames in it.
void remove_frame_folder(const char* dir, uint32_t frames);

// Writes dir/frame_NNNNNN.png (n with at least six digits) into out, which
// holds size bytes. False when it does not fit. Async-signal-safe.
bool frame_file_name(char* out, uint32_t size, const char* dir, uint32_t n);

}  // namespace vexotool
