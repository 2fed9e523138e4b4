#include "sdk/decode/audio/audio_transform.h"

#include <xmmintrin.h>

#include <cstring>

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

// Two neighbouring butterflies k, k + 1 at once, the same arithmetic as
// Stage::butterfly. cs1 = (c1, c1', s1, s1') etc. for the two positions.
template <bool Forward>
inline void butterfly_pair(float* x, uint32_t q, uint32_t k, __m128 c1, __m128 s1, __m128 c3,
                           __m128 s3) {
  float* a = x + 2 * k;
  float* b = a + 2 * q;
  float* c = b + 2 * q;
  float* d = c + 2 * q;
  const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
  const __m128 vc = _mm_loadu_ps(c), vd = _mm_loadu_ps(d);
  _mm_storeu_ps(a, _mm_add_ps(va, vc));
  _mm_storeu_ps(b, _mm_add_ps(vb, vd));
  const __m128 t1 = _mm_sub_ps(va, vc);
  const __m128 t2 = _mm_sub_ps(vb, vd);
  // (t2i, -t2r) for both points
  const __m128 neg_odd = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 t2s = _mm_xor_ps(_mm_shuffle_ps(t2, t2, _MM_SHUFFLE(2, 3, 0, 1)), neg_odd);
  __m128 u, v;
  if constexpr (Forward) {
    u = _mm_add_ps(t1, t2s);
    v = _mm_sub_ps(t1, t2s);
  } else {
    u = _mm_sub_ps(t1, t2s);
    v = _mm_add_ps(t1, t2s);
  }
  // u * (c, -s) forward, u * (c, s) backward: u * c + swap(u) * (+-s, -+s)
  const __m128 sign = Forward ? neg_odd : _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
  const __m128 us = _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 3, 0, 1));
  const __m128 vs = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
  _mm_storeu_ps(c, _mm_add_ps(_mm_mul_ps(u, c1), _mm_mul_ps(us, _mm_xor_ps(s1, sign))));
  _mm_storeu_ps(d, _mm_add_ps(_mm_mul_ps(v, c3), _mm_mul_ps(vs, _mm_xor_ps(s3, sign))));
}

// (x, x, y, y)
inline __m128 dup2(float x, float y) { return _mm_setr_ps(x, x, y, y); }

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
    // k, k + 1 and their mirrors q - k - 1, q - k (angle pi/2 - a: cos and
    // sin swap; 3 (pi/2 - a) = 3 pi/2 - 3a: both negate and swap).
    butterfly_pair<Forward>(x, q, k, dup2(c1, c1o), dup2(s1, s1o), dup2(c3, c3o), dup2(s3, s3o));
    if (k) {
      butterfly_pair<Forward>(x, q, q - k - 1, dup2(s1o, s1), dup2(c1o, c1), dup2(-s3o, -s3),
                              dup2(-c3o, -c3));
    } else {
      st.butterfly(q - 1, s1o, c1o, -s3o, -c3o);
    }
    c1 = c1n;
    s1 = s1n;
    c3 = c3n;
    s3 = s3n;
  }
  st.butterfly(e, r, r, -r, r);
}

// Leaves the transform of m points at x in bit-reversed order.
// The 4-point transform, its result in bit-reversed order.
template <bool Forward>
inline void leaf4(float* x) {
  const float ar = x[0] + x[4], ai = x[1] + x[5];
  const float br = x[2] + x[6], bi = x[3] + x[7];
  const float t1r = x[0] - x[4], t1i = x[1] - x[5];
  const float t2r = x[2] - x[6], t2i = x[3] - x[7];
  x[0] = ar + br;
  x[1] = ai + bi;
  x[2] = ar - br;
  x[3] = ai - bi;
  if constexpr (Forward) {
    x[4] = t1r + t2i;
    x[5] = t1i - t2r;
    x[6] = t1r - t2i;
    x[7] = t1i + t2r;
  } else {
    x[4] = t1r - t2i;
    x[5] = t1i + t2r;
    x[6] = t1r + t2i;
    x[7] = t1i - t2r;
  }
}

inline void leaf2(float* x) {
  const float r = x[0] - x[2], i = x[1] - x[3];
  x[0] += x[2];
  x[1] += x[3];
  x[2] = r;
  x[3] = i;
}

// Leaves the transform of m points at x in bit-reversed order.
template <bool Forward>
void split_fft(float* x, uint32_t m, const float* w, uint32_t nw) {
  if (m <= 4) {
    if (m == 4) leaf4<Forward>(x);
    if (m == 2) leaf2(x);
    return;
  }
  // The sub-table for a transform of 2m floats starts at nw - m / 2.
  split_stage<Forward>(x, m, w + (nw - m / 2));
  if (m == 8) {
    leaf4<Forward>(x);
    leaf2(x + 8);
    leaf2(x + 12);
    return;
  }
  split_fft<Forward>(x, m / 2, w, nw);
  split_fft<Forward>(x + m, m / 4, w, nw);
  split_fft<Forward>(x + m + m / 2, m / 4, w, nw);
}

// Bit-reversed indices for 2048 points; smaller sizes use the top bits.
struct BitReversal {
  uint16_t v[2048];
  constexpr BitReversal() : v() {
    for (uint32_t i = 0; i < 2048; ++i) {
      uint32_t r = 0;
      for (uint32_t b = 0; b < 11; ++b) r |= ((i >> b) & 1) << (10 - b);
      v[i] = static_cast<uint16_t>(r);
    }
  }
};
constexpr BitReversal BIT_REVERSAL;

void bit_reverse(float* x, uint32_t m) {
  uint32_t shift = 0;
  while ((m << shift) < 2048) ++shift;
  uint64_t* p = reinterpret_cast<uint64_t*>(x);
  for (uint32_t i = 0; i < m; ++i) {
    const uint32_t j = BIT_REVERSAL.v[i] >> shift;
    if (i < j) {
      uint64_t t;
      std::memcpy(&t, p + i, 8);
      std::memcpy(p + i, p + j, 8);
      std::memcpy(p + j, &t, 8);
    }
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
