// A deliberately plain second decoder of one plane, written straight from the
// stream's rules for the tests: a reader with a single 32-bit buffer that
// peeks and loads exactly as the format describes, prefix codes found by
// searching the code list, per-pixel loops, bundles as byte arrays. Only the
// coefficient and residue readers and the transforms are shared with the
// real decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/decode/video/plane_decode.h"

namespace vexo::test {

struct ReferenceResult {
  uint64_t next;  // offset from start of the address after the last word needed
  uint32_t unchanged_count;
};

// Same inputs as decode_plane (storage sizes come from in.storage->sizes; the
// storages themselves are not used: the reference keeps its own, zeroed at
// the start of the plane).
ReferenceResult reference_decode_plane(const PlaneDecodeInput& in);

}  // namespace vexo::test
