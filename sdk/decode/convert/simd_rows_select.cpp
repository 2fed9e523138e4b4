#include "platform/cpu.h"
#include "sdk/decode/convert/simd_rows.h"

namespace vexo {

const SimdRows* simd_rows_impl(SimdImpl impl) {
  const uint32_t have = cpu_detected_features();
  switch (impl) {
    case SIMD_IMPL_C:
      return &kSimdRowsC;
    case SIMD_IMPL_SSE2:
      return (have & CPU_SSE2) ? &kSimdRowsSse2 : nullptr;
    case SIMD_IMPL_AVX2:
      return (have & CPU_AVX2) ? &kSimdRowsAvx2 : nullptr;
    default:
      return nullptr;
  }
}

const SimdRows* simd_rows_for(uint32_t features) {
  if (features & CPU_AVX2) return &kSimdRowsAvx2;
  if (features & CPU_SSE2) return &kSimdRowsSse2;
  return &kSimdRowsC;
}

}  // namespace vexo
