/*
 * Checks the order in which processors are handed out, first from made-up topologies and bare
 * counts, then on the running machine. In the made-up cases the order starts with one processor
 * per core and puts the remaining threads, the siblings, at the end. The first two tests fill a
 * local ProcessorInfo and so give the same result on any machine; the last reads the shared
 * processor_info().
 */
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace vexo {
namespace {

uint64_t bits(std::initializer_list<int> list) {
  uint64_t m = 0;
  // The 64-bit one matters: processors up to 63 appear below, and shifting a plain int that far is
  // undefined.
  for (int b : list) m |= 1ull << b;
  return m;
}

ProcessorTopology topology(uint32_t count, std::vector<uint64_t> cores,
                           std::vector<uint64_t> packages) {
  ProcessorTopology t{};
  t.processor_count = count;
  t.core_count = static_cast<uint32_t>(cores.size());
  t.package_count = static_cast<uint32_t>(packages.size());
  for (size_t i = 0; i < cores.size(); ++i) t.core_masks[i] = cores[i];
  for (size_t i = 0; i < packages.size(); ++i) t.package_masks[i] = packages[i];
  return t;
}

std::vector<int> order_of(const ProcessorInfo& info) {
  return std::vector<int>(info.processor_order, info.processor_order + info.processor_count);
}

TEST(Processors, OrderFromTopology) {
  struct Case {
    const char* what;
    ProcessorTopology t;
    std::vector<int> order;
    uint32_t siblings;
  };
  // First threads come core by core, last package first; the siblings then follow with the cores
  // reversed. With two packages the cores start at 4, 6, 0, 2, so the siblings run 3, 1, 7, 5.
  // Within a core siblings stay ascending, as 5, 6, 7 before 1, 2, 3 shows. The sibling count is
  // processors less cores: 8 - 2 = 6 with four threads per core.
  const Case cases[] = {
      {"4 cores, 2 threads each, siblings adjacent",
       topology(8, {bits({0, 1}), bits({2, 3}), bits({4, 5}), bits({6, 7})}, {0xFF}),
       {0, 2, 4, 6, 7, 5, 3, 1},
       4},
      {"same without package entries",
       topology(8, {bits({0, 1}), bits({2, 3}), bits({4, 5}), bits({6, 7})}, {}),
       {0, 2, 4, 6, 7, 5, 3, 1},
       4},
      {"siblings numbered half the count apart",
       topology(8, {bits({0, 4}), bits({1, 5}), bits({2, 6}), bits({3, 7})}, {0xFF}),
       {0, 1, 2, 3, 7, 6, 5, 4},
       4},
      {"two packages, last package first",
       topology(8, {bits({0, 1}), bits({2, 3}), bits({4, 5}), bits({6, 7})}, {0x0F, 0xF0}),
       {4, 6, 0, 2, 3, 1, 7, 5},
       4},
      {"one thread per core",
       topology(4, {bits({0}), bits({1}), bits({2}), bits({3})}, {0x0F}),
       {0, 1, 2, 3},
       0},
      {"four threads per core",
       topology(8, {bits({0, 1, 2, 3}), bits({4, 5, 6, 7})}, {0xFF}),
       {0, 4, 5, 6, 7, 1, 2, 3},
       6},
      {"processors beyond 32",
       topology(4, {bits({33, 40}), bits({50, 63})}, {}),
       {33, 50, 63, 40},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessorInfo info{};
    order_from_topology(c.t, &info);
    EXPECT_EQ(order_of(info), c.order);
    EXPECT_EQ(info.sibling_count, c.siblings);
  }
}

TEST(Processors, OrderFromCountAlone) {
  struct Case {
    uint32_t n;
    bool ht;
    std::vector<int> order;
    uint32_t siblings;
  };
  // With hyper-threading, p and p + n / 2 count as one core, and the second half mirrors the
  // first: for 8, the first half 1, 3, 0, 2 reversed is 2, 0, 3, 1, and adding 4 gives 6, 4, 7, 5.
  // An odd count puts its last processor in front, and 5 / 2 leaves 2 siblings.
  const Case cases[] = {
      {1, false, {0}, 0},
      {4, false, {1, 2, 3, 0}, 0},
      {4, true, {1, 0, 2, 3}, 2},
      {8, true, {1, 3, 0, 2, 6, 4, 7, 5}, 4},
      {6, true, {1, 2, 0, 3, 5, 4}, 3},
      {5, true, {4, 1, 0, 2, 3}, 2},
      {2, true, {0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << (c.ht ? " with" : " without") << " hyper-threading");
    ProcessorInfo info{};
    order_from_count(c.n, c.ht, &info);
    EXPECT_EQ(order_of(info), c.order);
    EXPECT_EQ(info.sibling_count, c.siblings);
  }
}

// On this machine: every processor the process may use appears exactly once.
TEST(Processors, QueriedOrderIsAPermutationOfTheAllowedProcessors) {
  const ProcessorInfo& info = processor_info();
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  uint32_t allowed = 0;
  // Stops at 64 because the masks, like seen below, hold one bit per processor in 64 bits.
  for (int c = 0; c < 64; ++c) allowed += CPU_ISSET(c, &set) ? 1 : 0;
  EXPECT_EQ(info.processor_count, allowed);
  uint64_t seen = 0;
  for (uint32_t i = 0; i < info.processor_count; ++i) {
    int p = info.processor_order[i];
    EXPECT_TRUE(CPU_ISSET(p, &set)) << p;
    EXPECT_FALSE(seen >> p & 1) << "twice: " << p;
    seen |= 1ull << p;
  }
  // On a single processor spinning is pointless, as the holder cannot run meanwhile.
  EXPECT_EQ(info.spin_count, info.processor_count == 1 ? 1u : 500u);
  EXPECT_LT(info.sibling_count, info.processor_count);
}

}  // namespace
}  // namespace vexo
