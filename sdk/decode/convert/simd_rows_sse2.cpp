// SSE2 rows of the SIMD family: 16 pixels per step.
#include <emmintrin.h>

#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/convert/simd_rows.h"

// The context's pointers are stored and reloaded one by one between the walk
// and the rows; packing them into vectors defeats store forwarding.
#if !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif

#include "sdk/decode/convert/simd_v128.h"
#include "sdk/decode/convert/simd_kernels.h"

namespace vexo {
const SimdRows kSimdRowsSse2 = make_rows<V128, V128>("sse2", nullptr, nullptr, nullptr);
}  // namespace vexo
