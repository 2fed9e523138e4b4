/*
 * Checks the allocators from outside, by the pointers they return and by what an installed
 * profiler client hears. Sizes pushed on a list are only reserved; one popmal then allocates their
 * sum behind the main block, fills in the pushed targets and empties the list. A single
 * engine_free of the main block therefore gives everything back.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "platform/profiler.h"
#include "platform/memory/handle_alloc.h"
#include "platform/memory/popmal.h"
#include "platform/memory/engine_alloc.h"

namespace vexo {
namespace {

struct AllocLog {
  std::vector<uint64_t> sizes;
  std::vector<const void*> released;
};

ProfilerClient logging_client(AllocLog* log) {
  ProfilerClient c{};
  c.context = log;
  c.alloc = [](void* ctx, void*, uint64_t size, const char*, uint32_t) {
    static_cast<AllocLog*>(ctx)->sizes.push_back(size);
  };
  c.release = [](void* ctx, const void* p) { static_cast<AllocLog*>(ctx)->released.push_back(p); };
  return c;
}

struct ProfilerScope {
  ProfilerClient client;
  // The client is a member because set_profiler takes its address: it is built before the body
  // installs it and uninstalled before it dies. The log has to outlive the scope, so tests declare
  // it first.
  explicit ProfilerScope(AllocLog* log) : client(logging_client(log)) { set_profiler(&client); }
  ~ProfilerScope() { set_profiler(nullptr); }
};

TEST(EngineAlloc, BlocksAreAlignedAndRecordTheirHeapStart) {
  for (uint32_t size : {1u, 31u, 32u, 33u, 1000u, 65536u, 1u << 20}) {
    SCOPED_TRACE(size);
    uint8_t* p = static_cast<uint8_t*>(engine_alloc(size, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    // The byte before the block holds its distance from the heap start. A heap start 16 past a
    // multiple of 32 gives 48; one on a multiple gives 64.
    uint32_t distance = p[-1];
    EXPECT_GE(distance, 33u);
    EXPECT_LE(distance, 64u);
    EXPECT_EQ(p[-2], ALLOC_ORIGIN_HEAP);
    // p - distance is the heap block itself, big enough for the request.
    EXPECT_GE(malloc_usable_size(p - distance), size + 64u);
    std::memset(p, 0xA5, size);
    engine_free(p);
  }
}

TEST(EngineAlloc, RefusesZeroAndAllOnesAndIgnoresNullFree) {
  EXPECT_EQ(engine_alloc(0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(engine_alloc(0xFFFFFFFFu, __FILE__, __LINE__), nullptr);
  engine_free(nullptr);
}

TEST(EngineAlloc, ReportsAllocationsAndReleases) {
  AllocLog log;
  ProfilerScope scope(&log);
  void* p = engine_alloc(100, __FILE__, __LINE__);
  engine_free(p);
  ASSERT_EQ(log.sizes.size(), 1u);
  EXPECT_EQ(log.sizes[0], 100u);
  ASSERT_EQ(log.released.size(), 1u);
  EXPECT_EQ(log.released[0], p);
}

TEST(Popmal, WithoutAListIsOneRoundedAllocation) {
  AllocLog log;
  ProfilerScope scope(&log);
  void* p = popmal(nullptr, 33, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  engine_free(p);
  AllocationList empty{};
  void* q = popmal(&empty, 33, __FILE__, __LINE__);
  ASSERT_NE(q, nullptr);
  engine_free(q);
  // 33 rounds up to 64, the next multiple of 32, and the client sees the rounded size.
  EXPECT_EQ(log.sizes, (std::vector<uint64_t>{64, 64}));
}

TEST(Popmal, SubBlocksFollowTheMainBlockWithStaggeringPads) {
  AllocationList list{};
  uint8_t* a = nullptr;
  uint32_t* b = nullptr;
  double* c = nullptr;
  uint8_t* d = nullptr;
  // Each bracket takes the total so far, less the rounded size, both in 32-byte units. The totals
  // run 0, 33, 67, 135, so the sub-blocks start 0, 1, 3 and 7 units into a 1024-byte window
  // instead of lining up.
  list_push(&list, 100, &a);   // 128 + ((0 - 4 + 1) mod 32) * 32 = 1056
  list_push(&list, 100, &b);   // 128 + ((33 - 4 + 1) mod 32) * 32 = 1088
  list_push(&list, 2048, &c);  // 2048 + ((67 - 64 + 1) mod 32) * 32 = 2176
  list_push(&list, 1, &d);     // 32 + ((135 - 1 + 1) mod 32) * 32 = 256
  EXPECT_EQ(list.total, 1056u + 1088u + 2176u + 256u);
  EXPECT_EQ(list.count, 4u);

  AllocLog log;
  ProfilerScope scope(&log);
  uint8_t* main = static_cast<uint8_t*>(popmal(&list, 40, __FILE__, __LINE__));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(log.sizes, (std::vector<uint64_t>{64 + 1056 + 1088 + 2176 + 256}));
  EXPECT_EQ(a, main + 64);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b), main + 64 + 1056);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(c), main + 64 + 1056 + 1088);
  EXPECT_EQ(d, main + 64 + 1056 + 1088 + 2176);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.total, 0u);
  // Every sub-block is usable to its size (checked by the address sanitizer).
  std::memset(a, 1, 100);
  std::memset(b, 2, 100);
  std::memset(c, 3, 2048);
  std::memset(d, 4, 1);
  engine_free(main);
  EXPECT_EQ(log.released.size(), 1u);
}

TEST(Popmal, FailureEmptiesTheListAndLeavesTargets) {
  struct Case {
    const char* what;
    uint32_t main_size;
    std::vector<uint32_t> pushes;
  };
  // The first case overflows by its pushes alone: 0xF0000000 + 0x20000000 = 0x110000000. In the
  // second the push takes 64 + 31 * 32 = 1056 bytes, and 0xFFFFFF00 + 1056 = 0x100000320.
  const Case cases[] = {
      {"sub-blocks beyond 4 GB", 64, {0xF0000000u, 0x20000000u}},
      {"main block pushes the whole past 4 GB", 0xFFFFFF00u, {64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllocationList list{};
    // A marker that is neither null nor a new block, so that any write to a target shows.
    void* targets[4] = {&list, &list, &list, &list};
    for (size_t i = 0; i < c.pushes.size(); ++i) list_push(&list, c.pushes[i], &targets[i]);
    EXPECT_EQ(popmal(&list, c.main_size, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.total, 0u);
    for (void* t : targets) EXPECT_EQ(t, &list);
  }
}

TEST(Popmal, HandleAllocCountsTheMainBlockAndSubBlocks) {
  struct Owner {
    uint32_t memory_allocated;
  } owner{10};
  AllocationList list{};
  void* sub = nullptr;
  list_push(&list, 100, &sub);
  // Read before the call, since popping the list sets total to 0. With 1056 here the owner goes
  // from 10 to 1266: the main block counts as the 200 asked for, unrounded.
  uint32_t total = list.total;
  void* block = handle_alloc(&owner, &list, 200, __FILE__, __LINE__);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(owner.memory_allocated, 10u + 200u + total);
  engine_free(block);
}

}  // namespace
}  // namespace vexo
