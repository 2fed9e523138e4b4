#include "sdk/encode/work_pool.h"

#include <pthread.h>

#include "platform/processors.h"

namespace vexo {
namespace {

// Takes tasks of job `job` until none is left. The job number travels with
// the counter, so a helper that wakes late for a finished job takes nothing
// from the next one.
void drain(WorkPool& p, uint32_t job, uint32_t count, PoolTask task, void* context) {
  uint64_t cur = p.next.load(std::memory_order_relaxed);
  for (;;) {
    if (uint32_t(cur >> 32) != job || uint32_t(cur) >= count) return;
    if (p.next.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) {
      task(context, uint32_t(cur));
      cur = p.next.load(std::memory_order_relaxed);
    }
  }
}

void helper(WorkPool* p) {
  pthread_setname_np(pthread_self(), "vexo encoder");
  uint32_t seen = 0;
  std::unique_lock<std::mutex> g(p->lock);
  for (;;) {
    p->wake.wait(g, [&] { return p->stopping || p->job != seen; });
    if (p->stopping) return;
    seen = p->job;
    ++p->busy;
    const PoolTask task = p->task;
    void* const context = p->context;
    const uint32_t count = p->count;
    g.unlock();
    drain(*p, seen, count, task, context);
    g.lock();
    if (--p->busy == 0) p->finished.notify_all();
  }
}

}  // namespace

WorkPool::~WorkPool() { work_pool_stop(*this); }

void work_pool_start(WorkPool& pool, uint32_t threads) {
  for (uint32_t i = 1; i < threads; ++i) pool.threads.emplace_back(helper, &pool);
}

void work_pool_run(WorkPool& pool, uint32_t count, PoolTask task, void* context) {
  if (pool.threads.empty()) {
    for (uint32_t i = 0; i < count; ++i) task(context, i);
    return;
  }
  uint32_t job;
  {
    std::lock_guard<std::mutex> g(pool.lock);
    job = ++pool.job;
    pool.task = task;
    pool.context = context;
    pool.count = count;
    pool.next.store(uint64_t(job) << 32, std::memory_order_relaxed);
  }
  pool.wake.notify_all();
  drain(pool, job, count, task, context);
  // Every task has been taken; those taken by helpers end before busy
  // falls to 0 (helpers that never woke for this job take nothing of it).
  std::unique_lock<std::mutex> g(pool.lock);
  pool.finished.wait(g, [&] { return pool.busy == 0; });
}

void work_pool_stop(WorkPool& pool) {
  {
    std::lock_guard<std::mutex> g(pool.lock);
    pool.stopping = true;
  }
  pool.wake.notify_all();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
  pool.stopping = false;
}

uint32_t available_processors() {
  uint32_t n = processor_info().processor_count;
  return n ? n : 1;
}

}  // namespace vexo
