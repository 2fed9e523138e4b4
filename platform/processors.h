// Processor topology: how many processors the process may use and the order
// in which worker threads should be placed on them (one per core first,
// then the cores' siblings from the other end).
#pragma once

#include <cstdint>

namespace vexo {

constexpr uint32_t MAX_PROCESSORS = 64;

struct ProcessorInfo {
  uint32_t processor_count;                 // 1..64
  uint8_t processor_order[MAX_PROCESSORS];  // processor numbers
  uint32_t sibling_count;                   // processors sharing a core with an earlier one
  uint32_t spin_count;                      // critical-section spin count
};

// The topology the order is computed from: one mask of processor numbers
// per core and per package (bit n = processor n).
struct ProcessorTopology {
  uint32_t processor_count;
  uint32_t core_count;
  uint32_t package_count;
  uint64_t core_masks[MAX_PROCESSORS];
  uint64_t package_masks[MAX_PROCESSORS];
};

// Fills the process-wide ProcessorInfo once (later calls do nothing).
void query_processors();
// The process-wide information, querying first if needed.
const ProcessorInfo& processor_info();

// Order from a known topology. Without packages one package covers all cores.
void order_from_topology(const ProcessorTopology& topology, ProcessorInfo* info);
// Order when only the processor count and the hyper-threading bit are known.
void order_from_count(uint32_t processor_count, bool hyper_threading, ProcessorInfo* info);
// Reads this machine's topology (allowed processors, cores, packages). False
// when the system does not describe it.
bool read_topology(ProcessorTopology* topology);

}  // namespace vexo
