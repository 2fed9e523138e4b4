/*
 * Hands the AVX2, SSE2 and plain C row tables to the CPU dispatcher, which picks one for given
 * feature bits.
 */
#include "platform/cpu.h"
#include "sdk/decode/convert/simd_rows.h"

namespace vexo {

namespace {

constexpr CpuVariant<SimdRows> kSimdVariants[] = {
    {"avx2", CPU_LEVEL_AVX2, &kSimdRowsAvx2},
    {"sse2", CPU_LEVEL_SSE2, &kSimdRowsSse2},
    {"c", 0, &kSimdRowsC},
};

// constinit makes this ready before dynamic initializers run, whichever file they are in.
constinit CpuDispatch<SimdRows> g_simd_rows{"pixel conversion", kSimdVariants};
const CpuDispatchRegistration g_simd_rows_registration{g_simd_rows};

}  // namespace

const CpuDispatch<SimdRows>& simd_rows_paths() { return g_simd_rows; }

const SimdRows* simd_rows_for(uint32_t features) { return g_simd_rows.best_for(features).entries; }

}  // namespace vexo
