#include "sdk/encode/forward_dct.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace vexo {
namespace {

// The inverse butterfly with every fixed-point constant taken as the real
// number it stands for.
void butterfly(const double* s, double* d) {
    const double k2896 = 2896.0 / 2048, k3784 = 3784.0 / 2048, k5352 = 5352.0 / 2048,
                 k2217 = 2217.0 / 2048;
    double a0 = s[0] + s[4], a1 = s[0] - s[4], a2 = s[2] + s[6], a3 = k2896 * (s[2] - s[6]);
    double a4 = s[5] + s[3], a5 = s[5] - s[3], a6 = s[1] + s[7], a7 = s[1] - s[7];
    double b0 = a4 + a6, b1 = k3784 * (a5 + a7);
    double b2 = -k5352 * a5 - b0 + b1;
    double b3 = k2896 * (a6 - a4) - b2;
    double b4 = k2217 * a7 + b3 - b1;
    d[0] = a0 + a2 + b0;
    d[1] = a1 + a3 - a2 + b2;
    d[2] = a1 - a3 + a2 + b3;
    d[3] = a0 - a2 - b4;
    d[4] = a0 - a2 + b4;
    d[5] = a1 - a3 + a2 - b3;
    d[6] = a1 + a3 - a2 - b2;
    d[7] = a0 + a2 - b0;
}

struct Basis {
    double m[64];       // m[r * 8 + i]: output i for an impulse at input r
    float fwd[64];      // fwd[r * 8 + i] = m / |m_r|^2
    Basis() {
        for (int r = 0; r < 8; ++r) {
            double s[8] = {}, d[8];
            s[r] = 1.0;
            butterfly(s, d);
            double n2 = 0;
            for (int i = 0; i < 8; ++i) {
                m[r * 8 + i] = d[i];
                n2 += d[i] * d[i];
            }
            for (int i = 0; i < 8; ++i) fwd[r * 8 + i] = static_cast<float>(d[i] / n2);
        }
    }
};

const Basis& basis() {
    static const Basis b;
    return b;
}

}  // namespace

const double* idct_basis_1d() { return basis().m; }

void forward_dct(const float* in, float* out) {
    const float* f = basis().fwd;
    float tmp[64];
    // Rows of the picture block give the column-frequency index.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 8; ++c) {
            float acc = 0;
            for (int j = 0; j < 8; ++j) acc += in[i * 8 + j] * f[c * 8 + j];
            tmp[i * 8 + c] = acc;
        }
    // The pixel values come out of the decoder divided by 256 (its final
    // shift); fold that in here.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            float acc = 0;
            for (int i = 0; i < 8; ++i) acc += tmp[i * 8 + c] * f[r * 8 + i];
            out[r * 8 + c] = acc * 256.0f;
        }
}

uint32_t quantise_block(const float* projected, const uint32_t* quant, float dead_zone,
                        int16_t* coeffs) {
    uint32_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
        // y = x * quant >> 11 must equal the projected value: x = p * 2048 / quant.
        float v = projected[k] * 2048.0f / static_cast<float>(quant[k]);
        float a = std::fabs(v) + (k ? 0.5f - dead_zone : 0.5f);
        int32_t m = static_cast<int32_t>(a);
        // Products stay below 2^31 and values below 2^15 (15 coding passes).
        int32_t limit = static_cast<int32_t>(std::min<uint64_t>(32767, 0x7FFFFFFFull / quant[k]));
        if (m > limit) m = limit;
        coeffs[k] = static_cast<int16_t>(v < 0 ? -m : m);
        if (k && m) ++nonzero;
    }
    return nonzero;
}

}  // namespace vexo
