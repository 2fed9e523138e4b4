// A small pool of encoder threads that run numbered tasks of one job. The
// caller takes part, so a pool of one thread starts nothing. Tasks are handed
// out in ascending order: a task may wait for a lower-numbered one (it has
// already been taken by a running thread), never for a higher one.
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
    uint64_t generation = 0;  // bumped for every job (under lock)
    bool stopping = false;
    PoolTask task = nullptr;
    void* context = nullptr;
    uint32_t count = 0;
    std::atomic<uint32_t> next{0};
    uint32_t joined = 0;  // helpers that took up the current job (under lock)
    uint32_t busy = 0;    // helpers inside the current job (under lock)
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

// Waits until value reaches at least want (acquire): spins briefly, then
// yields, so that more threads than processors still make progress.
void wait_at_least(const std::atomic<uint32_t>& value, uint32_t want);

}  // namespace vexo
