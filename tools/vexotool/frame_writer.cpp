/*
 * Passes frames from a packing caller to one writer thread through two buffers used in turn. The
 * caller repeats frame_writer_next, packing and frame_writer_send; writer_loop waits for a nonzero
 * count in queued, writes that buffer and sets the count back to 0. Each side flips its own index
 * after a buffer, so frames are written in the order sent.
 */
#include "tools/vexotool/frame_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vexotool {
namespace {

// output_write takes at most this much at once.
constexpr size_t kLargestWrite = size_t(1) << 30;

bool write_all(OutputFile* out, const uint8_t* data, size_t bytes) {
  while (bytes) {
    // The cap keeps the cast to uint32_t lossless: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const size_t n = bytes < kLargestWrite ? bytes : kLargestWrite;
    if (!output_write(out, data, uint32_t(n))) return false;
    data += n;
    bytes -= n;
  }
  return true;
}

void writer_loop(FrameWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    // A queued buffer is taken even when stopping is set, so frames sent before the stop are still
    // written.
    w->changed.wait(hold, [w] { return w->queued[w->writing] || w->stopping; });
    const uint32_t b = w->writing;
    const size_t bytes = w->queued[b];
    if (!bytes) return;  // stopping with nothing left
    // A failed output takes no more; what was queued is dropped.
    bool ok = !w->failed;
    if (ok) {
      // Unlocked, so the caller can pack and send the other buffer meanwhile; the nonzero count
      // keeps this one from being handed out.
      hold.unlock();
      ok = write_all(w->out, w->buffers[b], bytes);
      hold.lock();
    }
    if (!ok) w->failed = true;
    // Cleared after a failure too, or frame_writer_drain would wait forever.
    w->queued[b] = 0;
    w->writing = b ^ 1;
    w->changed.notify_all();
  }
}

}  // namespace

bool frame_writer_start(FrameWriter* w, OutputFile* out, size_t frame_bytes) {
  w->out = out;
  w->capacity = frame_bytes;
  w->filling = w->writing = 0;
  w->queued[0] = w->queued[1] = 0;
  w->failed = w->stopping = false;
  for (uint8_t*& b : w->buffers) b = static_cast<uint8_t*>(std::malloc(frame_bytes ? frame_bytes : 1));
  int err = (w->buffers[0] && w->buffers[1]) ? 0 : ENOMEM;
  if (!err) {
    // Thread creation fails with an exception; the tool reports it instead.
    try {
      w->thread = std::thread(writer_loop, w);
    } catch (const std::system_error& e) {
      err = e.code().value() ? e.code().value() : EAGAIN;
    }
  }
  if (!err) return true;
  std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(err));
  for (uint8_t*& b : w->buffers) {
    std::free(b);
    b = nullptr;
  }
  return false;
}

uint8_t* frame_writer_next(FrameWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  w->changed.wait(hold, [w] { return !w->queued[w->filling] || w->failed; });
  return w->failed ? nullptr : w->buffers[w->filling];
}

bool frame_writer_send(FrameWriter* w, size_t bytes) {
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->failed) return false;
  // A count of 0 means free, so an empty send queues nothing and the same buffer is handed out
  // again.
  if (bytes) {
    w->queued[w->filling] = bytes;
    w->filling ^= 1;
    w->changed.notify_all();
  }
  return true;
}

bool frame_writer_drain(FrameWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  w->changed.wait(hold, [w] { return !w->queued[0] && !w->queued[1]; });
  return !w->failed;
}

void frame_writer_stop(FrameWriter* w) {
  if (w->thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(w->lock);
      w->stopping = true;
      w->changed.notify_all();
    }
    // The thread may still be reading a buffer, so they are freed only after the join.
    w->thread.join();
  }
  for (uint8_t*& b : w->buffers) {
    std::free(b);
    b = nullptr;
  }
}

}  // namespace vexotool
