#include "sdk/decode/audio/audio_transform.h"

namespace vexo {
namespace {

// One split-radix decimation-in-frequency stage over m complex points at x:
// the first half keeps the sums for the half-size transform, the quarters get
// the differences turned by W^k and W^3k. T is the twiddle sub-table for this
// size: T[0] = 1, T[1] = cos(pi/4), T[2], T[3] the half-angle factors for odd
// k, then (cos, sin) of k and 3k for even k below m / 8.
template <bool Forward>
struct Stage {
  float* x;
  uint32_t q;  // m / 4

  inline void butterfly(uint32_t k, float c1, float s1, float c3, float s3) const {
    float* a = x + 2 * k;
    float* b = a + 2 * q;
    float* c = b + 2 * q;
    float* d = c + 2 * q;
    const float t1r = a[0] - c[0], t1i = a[1] - c[1];
    const float t2r = b[0] - d[0], t2i = b[1] - d[1];
    a[0] += c[0];
    a[1] += c[1];
    b[0] += d[0];
    b[1] += d[1];
    if constexpr (Forward) {
      const float ur = t1r + t2i, ui = t1i - t2r;
      const float vr = t1r - t2i, vi = t1i + t2r;
      c[0] = ur * c1 + ui * s1;
      c[1] = ui * c1 - ur * s1;
      d[0] = vr * c3 + vi * s3;
      d[1] = vi * c3 - vr * s3;
    } else {
      const float ur = t1r - t2i, ui = t1i + t2r;
      const float vr = t1r + t2i, vi = t1i - t2r;
      c[0] = ur * c1 - ui * s1;
      c[1] = ui * c1 + ur * s1;
      d[0] = vr * c3 - vi * s3;
      d[1] = vi * c3 + vr * s3;
    }
  }
};

template <bool Forward>
void split_stage(float* x, uint32_t m, const float* T) {
  const Stage<Forward> st{x, m / 4};
  const uint32_t q = m / 4;
  if (m == 4) {
    st.butterfly(0, 1.0f, 0.0f, 1.0f, 0.0f);
    return;
  }
  const float r = T[1];
  if (m == 8) {
    st.butterfly(0, 1.0f, 0.0f, 1.0f, 0.0f);
    st.butterfly(1, r, r, -r, r);
    return;
  }
  const uint32_t e = m / 8;
  const float csc1 = T[2], csc3 = T[3];
  float c1 = 1.0f, s1 = 0.0f, c3 = 1.0f, s3 = 0.0f;
  for (uint32_t k = 0; k < e; k += 2) {
    float c1n, s1n, c3n, s3n;
    if (k + 2 < e) {
      c1n = T[2 * k + 4];
      s1n = T[2 * k + 5];
      c3n = T[2 * k + 6];
      s3n = T[2 * k + 7];
    } else {
      c1n = r;
      s1n = r;
      c3n = -r;
      s3n = r;
    }
    const float c1o = (c1 + c1n) * csc1, s1o = (s1 + s1n) * csc1;
    const float c3o = (c3 + c3n) * csc3, s3o = (s3 + s3n) * csc3;
    st.butterfly(k, c1, s1, c3, s3);
    if (k) st.butterfly(q - k, s1, c1, -s3, -c3);
    st.butterfly(k + 1, c1o, s1o, c3o, s3o);
    st.butterfly(q - k - 1, s1o, c1o, -s3o, -c3o);
    c1 = c1n;
    s1 = s1n;
    c3 = c3n;
    s3 = s3n;
  }
  st.butterfly(e, r, r, -r, r);
}

// Leaves the transform of m points at x in bit-reversed order.
template <bool Forward>
void split_fft(float* x, uint32_t m, const float* w, uint32_t nw) {
  if (m <= 2) {
    if (m == 2) {
      const float r = x[0] - x[2], i = x[1] - x[3];
      x[0] += x[2];
      x[1] += x[3];
      x[2] = r;
      x[3] = i;
    }
    return;
  }
  // The sub-table for a transform of 2m floats starts at nw - m / 2.
  split_stage<Forward>(x, m, w + (nw - m / 2));
  split_fft<Forward>(x, m / 2, w, nw);
  split_fft<Forward>(x + m, m / 4, w, nw);
  split_fft<Forward>(x + m + m / 2, m / 4, w, nw);
}

void bit_reverse(float* x, uint32_t m) {
  uint32_t j = 0;
  for (uint32_t i = 0; i < m; ++i) {
    if (i < j) {
      const float r = x[2 * i], im = x[2 * i + 1];
      x[2 * i] = x[2 * j];
      x[2 * i + 1] = x[2 * j + 1];
      x[2 * j] = r;
      x[2 * j + 1] = im;
    }
    uint32_t bit = m >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }
}

// The post-twiddle shared by both transforms; Dct selects the DCT's signs.
template <bool Dct>
void real_post_twiddle(float* a, uint32_t n, const float* c, uint32_t nc) {
  const uint32_t m = n / 2;
  const uint32_t ks = 2 * nc / m;
  uint32_t kk = 0;
  for (uint32_t j = 2; j < m; j += 2) {
    const uint32_t k = n - j;
    kk += ks;
    const float wkr = 0.5f - c[nc - kk];
    const float wki = c[kk];
    const float xr = a[j] - a[k];
    const float xi = a[j + 1] + a[k + 1];
    float yr, yi;
    if constexpr (Dct) {
      yr = wkr * xr - wki * xi;
      yi = wkr * xi + wki * xr;
    } else {
      yr = wkr * xr + wki * xi;
      yi = wkr * xi - wki * xr;
    }
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

}  // namespace

void audio_complex_dft(float* a, uint32_t n, const float* twiddles, uint32_t twiddle_size,
                       bool forward) {
  const uint32_t m = n / 2;
  const uint32_t nw = twiddle_size / 4;
  if (forward)
    split_fft<true>(a, m, twiddles, nw);
  else
    split_fft<false>(a, m, twiddles, nw);
  bit_reverse(a, m);
}

void audio_inverse_rdft(float* a, uint32_t n, const float* tables, uint32_t twiddle_size) {
  const float* c = tables + twiddle_size / 4;
  a[1] = (a[0] - a[1]) * 0.5f;
  a[0] -= a[1];
  real_post_twiddle<false>(a, n, c, twiddle_size);
  audio_complex_dft(a, n, tables, twiddle_size, true);
}

void audio_inverse_dct(float* a, uint32_t n, const float* tables, uint32_t twiddle_size) {
  const uint32_t nc = twiddle_size;
  const float* c = tables + twiddle_size / 4;
  const uint32_t m = n / 2;
  const uint32_t ks = nc / n;
  uint32_t kk = 0;
  for (uint32_t j = 1; j < m; ++j) {
    const uint32_t k = n - j;
    kk += ks;
    const float wkr = c[kk] - c[nc - kk];
    const float wki = c[kk] + c[nc - kk];
    const float xr = wki * a[j] - wkr * a[k];
    a[j] = wkr * a[j] + wki * a[k];
    a[k] = xr;
  }
  a[m] *= c[0];
  audio_complex_dft(a, n, tables, twiddle_size, false);
  real_post_twiddle<true>(a, n, c, nc);
  const float xr = a[0] - a[1];
  a[0] += a[1];
  for (uint32_t j = 2; j < n; j += 2) {
    a[j - 1] = a[j] - a[j + 1];
    a[j] += a[j + 1];
  }
  a[n - 1] = xr;
}

}  // namespace vexo
