// Writes the frames of one output on a thread of its own, one whole frame
// per write, so that the next frame decodes while the last one is written.
// The caller packs a frame into the buffer it is given and sends it; of the
// two buffers the writer works on one while the caller fills the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tools/vexotool/output_file.h"

namespace vexotool {

struct FrameWriter {
  OutputFile* out = nullptr;  // used by the thread alone while it runs
  uint8_t* buffers[2] = {nullptr, nullptr};
  size_t capacity = 0;        // bytes in each buffer
  uint32_t filling = 0;       // the buffer the caller packs next
  // Under lock: bytes waiting in each buffer (0: free), in the order sent.
  size_t queued[2] = {0, 0};
  uint32_t writing = 0;       // the buffer the thread writes next
  bool failed = false;        // a write failed; the output took its message
  bool stopping = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
};

// Two buffers of frame_bytes and the thread. False with a message naming the
// output when either cannot be had. out must outlive frame_writer_stop.
bool frame_writer_start(FrameWriter* w, OutputFile* out, size_t frame_bytes);
// The buffer to pack the next frame into, once the thread is done with it;
// null once a write has failed.
uint8_t* frame_writer_next(FrameWriter* w);
// Hands the packed buffer (bytes of it) to the thread. False once a write has failed.
bool frame_writer_send(FrameWriter* w, size_t bytes);
// Waits until every frame sent is written; false when a write failed.
bool frame_writer_drain(FrameWriter* w);
// Writes what was sent, ends the thread and frees the buffers. Safe to call
// on a writer that never started, and more than once.
void frame_writer_stop(FrameWriter* w);

}  // namespace vexotool
