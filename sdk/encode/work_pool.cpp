#include "sdk/encode/work_pool.h"

#include <pthread.h>
#include <immintrin.h>

#include "platform/processors.h"

namespace vexo {
namespace {

void drain(WorkPool& p, uint32_t count, PoolTask task, void* context) {
    for (;;) {
        uint32_t i = p.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        task(context, i);
    }
}

void helper(WorkPool* p) {
    pthread_setname_np(pthread_self(), "vexo encoder");
    uint64_t seen = 0;
    std::unique_lock<std::mutex> g(p->lock);
    for (;;) {
        p->wake.wait(g, [&] { return p->stopping || p->generation != seen; });
        if (p->stopping) return;
        seen = p->generation;
        ++p->joined;
        ++p->busy;
        const PoolTask task = p->task;
        void* const context = p->context;
        const uint32_t count = p->count;
        g.unlock();
        drain(*p, count, task, context);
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
    {
        std::lock_guard<std::mutex> g(pool.lock);
        pool.task = task;
        pool.context = context;
        pool.count = count;
        pool.next.store(0, std::memory_order_relaxed);
        pool.joined = 0;
        ++pool.generation;
    }
    pool.wake.notify_all();
    drain(pool, count, task, context);
    // Every task has been taken. Waiting for every helper to have joined
    // the job and left it keeps a late one from taking tasks of the next job
    // with this job's slots.
    const uint32_t helpers = static_cast<uint32_t>(pool.threads.size());
    std::unique_lock<std::mutex> g(pool.lock);
    pool.finished.wait(g, [&] { return pool.joined == helpers && pool.busy == 0; });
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

void wait_at_least(const std::atomic<uint32_t>& value, uint32_t want) {
    for (uint32_t spins = 0; value.load(std::memory_order_acquire) < want; ++spins) {
        if (spins < 256) _mm_pause();
        else std::this_thread::yield();
    }
}

}  // namespace vexo
