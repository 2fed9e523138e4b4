// A small pool of encoder threads that run the numbered tasks of one job,
// handed out in ascending order. The caller takes part, so a pool of one
// thread starts nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexo {

using PoolTask = void (*)(void* context, uint32_t task);

struct WorkPool {
  std::vector<std::thread> threads;  // the helpers; the caller is the last worker
  std::mutex lock;
  std::condition_variable wake, finished;
  uint32_t job = 0;  // number of the current job (under lock)
  bool stopping = false;
  PoolTask task = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
  std::atomic<uint64_t> next{0};  // job << 32 | next task to hand out
  uint32_t busy = 0;              // helpers inside a job (under lock)
  ~WorkPool();
};

// Starts threads - 1 helpers (threads 0 or 1: none).
void work_pool_start(WorkPool& pool, uint32_t threads);

// Runs task(context, 0 .. count - 1) and returns when every task is done.
void work_pool_run(WorkPool& pool, uint32_t count, PoolTask task, void* context);

// Ends and joins the helpers.
void work_pool_stop(WorkPool& pool);

// Threads the pool works with (the caller included).
inline uint32_t work_pool_threads(const WorkPool& pool) {
  return static_cast<uint32_t>(pool.threads.size()) + 1;
}

// Processors this process may run on (at least 1).
uint32_t available_processors();

}  // namespace vexo
