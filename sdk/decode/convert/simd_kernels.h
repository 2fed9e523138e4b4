// Vector rows of the SIMD family, written once over a vector trait (V128 for
// SSE2, V256 for AVX2). 256-bit operations work per 128-bit lane, so both
// widths compute the same lanes; only the final stores reorder.
//
// Include only from the per-instruction-set files, after every other header
// and after the target pragma: everything here has internal linkage so the
// two instantiations never merge.
#pragma once

namespace {

using namespace vexo;

// Destination lines this far ahead of the stores are fetched first, so that
// the stores find them in cache instead of each waiting for its line
// (measured: whole 1080p frames 1.2-1.3x faster for 32-bit pixels).
constexpr intptr_t kStoreAhead = 2048;

// Per-run constants of the RGB rows.
template <class V>
struct RgbConsts {
  typename V::R k19081, k26640;
  typename V::R kd[3];     // per channel K + D for even/odd columns (16-bit rows) or K - bias
  __m128i srl[3], sll[3];  // per channel shift counts (16-bit rows)
  __m128i a_srl, a_sll;
  typename V::R bias;
};

template <class V>
inline void rgb_common(const RowContext*, RgbConsts<V>* k) {
  k->k19081 = V::set16(kLumaFactor);
  k->k26640 = V::set16(kChromaFactor);
  k->bias = V::set16(kBias);
}

// y' of W pixels in two registers (low and high halves, lane order).
template <class V>
inline void luma_terms(const uint8_t* p, const RgbConsts<V>& k, typename V::R* lo,
                       typename V::R* hi) {
  typename V::R y = V::load(p), z = V::zero();
  *lo = V::mulhi(V::slli16(6, V::unpacklo8(y, z)), k.k19081);
  *hi = V::mulhi(V::slli16(6, V::unpackhi8(y, z)), k.k19081);
}

// u' and v' of the W / 2 chroma samples.
template <class V>
inline void chroma_terms(const uint8_t* cb, const uint8_t* cr, const RgbConsts<V>& k,
                         typename V::R* u, typename V::R* v) {
  *u = V::mulhi(V::slli16(4, V::load_half_widen(cb)), k.k26640);
  *v = V::mulhi(V::slli16(5, V::load_half_widen(cr)), k.k26640);
}

// 24/32-bit rows: 8-bit channels without dither, where the reference's
// saturate-subtract-shift equals an arithmetic shift clamped by packus.
template <class V, bool kRedLow, bool kAlpha>
struct Rgb32Row {
  static constexpr uint32_t kOutBytes = 4;
  using R = typename V::R;
  static void consts(const RowContext* c, RgbConsts<V>* k) {
    rgb_common(c, k);
    k->kd[0] = V::set16(kOffsetRed - kBias);
    k->kd[1] = V::set16(kOffsetGreen - kBias);
    k->kd[2] = V::set16(kOffsetBlue - kBias);
  }
  static inline R channel(R ylo, R yhi, R t) {
    R lo = V::srai16(4, V::add16(ylo, V::unpacklo16(t, t)));
    R hi = V::srai16(4, V::add16(yhi, V::unpackhi16(t, t)));
    return V::packus16(lo, hi);
  }
  static inline void step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* a,
                          uint8_t* d, const RgbConsts<V>& k) {
    R ylo, yhi, u, v;
    luma_terms<V>(y, k, &ylo, &yhi);
    chroma_terms<V>(cb, cr, k, &u, &v);
    R tr = V::add16(V::add16(v, v), k.kd[0]);
    R tg = V::sub16(k.kd[1], V::add16(u, v));
    R tb = V::add16(V::add16(V::slli16(2, u), u), k.kd[2]);
    R r8 = channel(ylo, yhi, tr), g8 = channel(ylo, yhi, tg), b8 = channel(ylo, yhi, tb);
    R a8 = kAlpha ? V::load(a) : V::zero();
    R b0 = kRedLow ? r8 : b8, b2 = kRedLow ? b8 : r8;
    R qlo = V::unpacklo8(b0, g8), qhi = V::unpackhi8(b0, g8);
    R slo = V::unpacklo8(b2, a8), shi = V::unpackhi8(b2, a8);
    V::store4(d, V::unpacklo16(qlo, slo), V::unpackhi16(qlo, slo), V::unpacklo16(qhi, shi),
              V::unpackhi16(qhi, shi));
  }
};

// 16-bit and 8-bit rows: any layout, dithered, saturating as the reference.
template <class V, bool kAlpha, uint32_t kBytes>
struct Rgb16Row {
  static constexpr uint32_t kOutBytes = kBytes;
  using R = typename V::R;
  static void consts(const RowContext* c, RgbConsts<V>* k) {
    rgb_common(c, k);
    static constexpr int32_t kOff[3] = {kOffsetRed, kOffsetGreen, kOffsetBlue};
    const ChannelLayout& l = c->sel->layout;
    const int16_t(*d)[2] = c->sel->dither.current();
    for (uint32_t ch = 0; ch < 3; ++ch) {
      uint32_t even = uint16_t(kOff[ch] + d[ch][0]), odd = uint16_t(kOff[ch] + d[ch][1]);
      k->kd[ch] = V::set32(int32_t(even | (odd << 16)));
      k->srl[ch] = _mm_cvtsi32_si128(int32_t(12u - (8u - l.drop[ch])));
      k->sll[ch] = _mm_cvtsi32_si128(l.shift[ch]);
    }
    k->a_srl = _mm_cvtsi32_si128(l.drop[CH_ALPHA]);
    k->a_sll = _mm_cvtsi32_si128(l.shift[CH_ALPHA]);
  }
  static inline R place(R s, R kd, R bias, __m128i srl, __m128i sll) {
    return V::sll16(V::srl16(V::subs_u16(V::adds16(s, kd), bias), srl), sll);
  }
  static inline void step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* a,
                          uint8_t* d, const RgbConsts<V>& k) {
    R ylo, yhi, u, v;
    luma_terms<V>(y, k, &ylo, &yhi);
    chroma_terms<V>(cb, cr, k, &u, &v);
    R t[3] = {V::add16(v, v), V::sub16(V::zero(), V::add16(u, v)), V::add16(V::slli16(2, u), u)};
    R lo = V::zero(), hi = V::zero();
    for (uint32_t ch = 0; ch < 3; ++ch) {
      lo = V::or_(lo, place(V::add16(ylo, V::unpacklo16(t[ch], t[ch])), k.kd[ch], k.bias, k.srl[ch],
                            k.sll[ch]));
      hi = V::or_(hi, place(V::add16(yhi, V::unpackhi16(t[ch], t[ch])), k.kd[ch], k.bias, k.srl[ch],
                            k.sll[ch]));
    }
    if (kAlpha) {
      R av = V::load(a), z = V::zero();
      lo = V::or_(lo, V::sll16(V::srl16(V::unpacklo8(av, z), k.a_srl), k.a_sll));
      hi = V::or_(hi, V::sll16(V::srl16(V::unpackhi8(av, z), k.a_srl), k.a_sll));
    }
    if (kBytes == 2)
      V::store2(d, lo, hi);
    else
      V::store1(d, V::packus16(lo, hi));
  }
};

struct NoConsts {};

template <class V, bool kUyvy>
struct PackedRow {
  static constexpr uint32_t kOutBytes = 2;
  using R = typename V::R;
  static inline void step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t*,
                          uint8_t* d, const NoConsts&) {
    R yv = V::load(y), c = V::load_cbcr(cb, cr);
    if (kUyvy)
      V::store2_joined(d, V::unpacklo8(c, yv), V::unpackhi8(c, yv));
    else
      V::store2_joined(d, V::unpacklo8(yv, c), V::unpackhi8(yv, c));
  }
};

// The last 8 pixels of a run (count is a multiple of 8 below one narrow
// step): through padded scratch buffers, out of the main path.
template <class N, template <class> class Row, class KN>
__attribute__((noinline)) void scratch_step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                            const uint8_t* a, uint8_t* d, uint32_t m,
                                            const KN& kn) {
  constexpr uint32_t NW = N::kPixels, B = Row<N>::kOutBytes;
  uint8_t ty[NW], ta[NW], tcb[NW / 2], tcr[NW / 2], td[NW * B];
  __builtin_memcpy(ty, y, m);
  if (a) __builtin_memcpy(ta, a, m);
  __builtin_memcpy(tcb, cb, m / 2);
  __builtin_memcpy(tcr, cr, m / 2);
  Row<N>::step(ty, tcb, tcr, ta, td, kn);
  __builtin_memcpy(d, td, m * B);
}

// Steps of W pixels over `count` pixels (a multiple of 8, starting at an
// even column), then one narrow step of 16 when the wide one is wider, and a
// last partial step.
template <class V, class N, template <class> class Row, class KV, class KN>
inline void vector_groups(RowContext* c, uint32_t count, const KV& kv, const KN& kn) {
  constexpr uint32_t W = V::kPixels, NW = N::kPixels;
  constexpr uint32_t B = Row<V>::kOutBytes;
  const uint8_t* y = c->luma;
  const uint8_t* cb = c->cb;
  const uint8_t* cr = c->cr;
  const uint8_t* a = c->alpha;
  uint8_t* d = c->dest;
  const uint32_t wide = count - count % W;
  {
    const uint8_t* py = y;
    const uint8_t* pcb = cb;
    const uint8_t* pcr = cr;
    const uint8_t* pa = a;
    uint8_t* pd = d;
    // Two steps per turn: fewer loop instructions per pixel.
    for (const uint8_t* end = y + (wide & ~(2 * W - 1)); py < end;
         py += 2 * W, pcb += W, pcr += W, pa += 2 * W, pd += 2 * W * B) {
      for (uint32_t line = 0; line < 2 * W * B; line += 64)
        __builtin_prefetch(pd + kStoreAhead + line, 1);
      Row<V>::step(py, pcb, pcr, pa, pd, kv);
      Row<V>::step(py + W, pcb + W / 2, pcr + W / 2, pa + W, pd + W * B, kv);
    }
    if (wide & W) Row<V>::step(py, pcb, pcr, pa, pd, kv);
  }
  uint32_t done = wide;
  if (W > NW && done + NW <= count) {
    Row<N>::step(y + done, cb + done / 2, cr + done / 2, a + done, d + done * B, kn);
    done += NW;
  }
  if (done < count)
    scratch_step<N, Row>(y + done, cb + done / 2, cr + done / 2, a ? a + done : nullptr,
                         d + done * B, count - done, kn);
  c->luma = y + count;
  c->alpha = a + count;
  c->cb = cb + count / 2;
  c->cr = cr + count / 2;
  c->dest = d + count * B;
}

// The SIMD run structure: short runs and the head up to a multiple of 8 in
// C, then whole groups of 8 in vectors; the rest goes back to the row walk.
template <class V, class N, template <class> class Row, class KV, class KN, class Head>
inline uint32_t simd_run(RowContext* c, uint32_t n, uint32_t x, const KV& kv, const KN& kn,
                         Head head) {
  uint32_t m = simd_run_count(x, n);
  if (n < 8) {
    head(c, m, x);
    return n - m;
  }
  uint32_t h = (0u - x) & 7u;
  if (h) head(c, h, x);
  vector_groups<V, N, Row>(c, m - h, kv, kn);
  return n - m;
}

template <bool kRedLow, bool kAlpha>
struct Rgb32Of {
  template <class X>
  using T = Rgb32Row<X, kRedLow, kAlpha>;
};
template <bool kAlpha, uint32_t kBytes>
struct Rgb16Of {
  template <class X>
  using T = Rgb16Row<X, kAlpha, kBytes>;
};
template <bool kUyvy>
struct PackedOf {
  template <class X>
  using T = PackedRow<X, kUyvy>;
};

template <class V, class N, bool kRedLow, bool kAlpha>
uint32_t rgb32_row(RowContext* c, uint32_t n, uint32_t x) {
  RgbConsts<V> kv;
  RgbConsts<N> kn;
  if (n >= 8) {
    Rgb32Row<V, kRedLow, kAlpha>::consts(c, &kv);
    Rgb32Row<N, kRedLow, kAlpha>::consts(c, &kn);
  }
  return simd_run<V, N, Rgb32Of<kRedLow, kAlpha>::template T>(
      c, n, x, kv, kn,
      [](RowContext* cc, uint32_t m, uint32_t xx) { rgb32_pixels(cc, m, xx, kAlpha); });
}

template <class V, class N, bool kAlpha>
uint32_t rgb32_dispatch(RowContext* c, uint32_t n, uint32_t x) {
  // Only two 32-bit colour orders exist: red in the low byte or in byte 2.
  if (c->sel->layout.shift[CH_RED] == 0) return rgb32_row<V, N, true, kAlpha>(c, n, x);
  return rgb32_row<V, N, false, kAlpha>(c, n, x);
}

template <class V, class N, bool kAlpha, uint32_t kBytes>
uint32_t rgb16_row(RowContext* c, uint32_t n, uint32_t x) {
  RgbConsts<V> kv;
  RgbConsts<N> kn;
  if (n >= 8) {
    Rgb16Row<V, kAlpha, kBytes>::consts(c, &kv);
    Rgb16Row<N, kAlpha, kBytes>::consts(c, &kn);
  }
  return simd_run<V, N, Rgb16Of<kAlpha, kBytes>::template T>(
      c, n, x, kv, kn,
      [](RowContext* cc, uint32_t m, uint32_t xx) { rgb16_pixels(cc, m, xx, kAlpha, kBytes); });
}

// Packed YUV: every run converts all but a split last pair, in vectors from
// the first even column.
template <class V, class N, bool kUyvy>
uint32_t packed_row(RowContext* c, uint32_t n, uint32_t x) {
  uint32_t m = paired_count(x, n);
  uint32_t done = 0;
  if (x & 1) {
    packed_yuv_pixels(c, 1, x, kUyvy);
    done = 1;
  }
  uint32_t groups = (m - done) & ~7u;
  if (groups) vector_groups<V, N, PackedOf<kUyvy>::template T>(c, groups, NoConsts{}, NoConsts{});
  if (m - done - groups) packed_yuv_pixels(c, m - done - groups, x + done + groups, kUyvy);
  return n - m;
}

// Exactly n pixels from column x: the head up to a multiple of 8 and the
// tail in C, whole groups of 8 in vectors. Grouping never changes a pixel.
template <class V, class N, template <class> class Row, class KV, class KN, class Pixels>
inline void convert_exact(RowContext* c, uint32_t x, uint32_t n, const KV& kv, const KN& kn,
                          Pixels pixels) {
  uint32_t h = (0u - x) & 7u;
  if (h > n) h = n;
  if (h) pixels(c, h, x);
  const uint32_t groups = (n - h) & ~7u;
  if (groups) vector_groups<V, N, Row>(c, groups, kv, kn);
  if (const uint32_t t = n - h - groups) pixels(c, t, x + h + groups);
}

// Whole rows: each span is addressed from the row's start, and the
// constants of both row phases are built once per call. With staging, a span
// goes through the staging buffer in runs of at most run_limit pixels that
// end on an even column (or are one pixel), as the run converters' would.
template <class V, class N, template <class> class Row, class KV, class KN, class Pixels>
inline void rows_loop(RowContext* c, uint32_t w, const Span* s, uint32_t count, uint32_t rows,
                      const KV (&kv)[2], const KN (&kn)[2], Pixels pixels) {
  const ConverterSelection* sel = c->sel;
  const intptr_t step = sel->out_step;
  const uint32_t chroma = (w + 1) / 2;
  alignas(16) uint8_t staging[kStagingBytes];
  // Scattered spans defeat the hardware prefetch: the same spans of the
  // next row are fetched while this row converts.
  const bool fetch_ahead = count > 1 || (count == 1 && s[0].n < w);
  const intptr_t dest_stride = c->dest_advance + intptr_t(w) * step;
  const intptr_t luma_stride = c->luma_advance + intptr_t(w);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* luma = c->luma;
    const uint8_t* alpha = c->alpha;
    const uint8_t* cr = c->cr;
    const uint8_t* cb = c->cb;
    uint8_t* dest = c->dest;
    const uint32_t phase = r & 1;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t x = s[i].x, n = s[i].n;
      uint8_t* out = dest + intptr_t(x) * step;
      if (fetch_ahead && r + 1 < rows) {
        for (intptr_t at = 0; at < intptr_t(n) * step + 63; at += 64)
          __builtin_prefetch(out + dest_stride + at, 1);
        __builtin_prefetch(luma + luma_stride + x, 0);
      }
      c->luma = luma + x;
      c->alpha = alpha + x;
      c->cr = cr + x / 2;
      c->cb = cb + x / 2;
      if (!sel->staging) {
        c->dest = out;
        convert_exact<V, N, Row>(c, x, n, kv[phase], kn[phase], pixels);
        continue;
      }
      for (uint32_t at = x, left = n; left;) {
        const uint32_t run = paired_count(at, left < c->run_limit ? left : c->run_limit);
        c->dest = staging;
        convert_exact<V, N, Row>(c, at, run, kv[phase], kn[phase], pixels);
        out = sel->flush(c, out, staging, c->dest);
        at += run;
        left -= run;
      }
    }
    c->luma = luma + w;
    c->alpha = alpha + w;
    c->cr = cr + chroma;
    c->cb = cb + chroma;
    c->dest = dest + intptr_t(w) * step;
    end_of_row(c);
  }
}

template <class V, class N, bool kRedLow, bool kAlpha>
void rgb32_rows_of(RowContext* c, uint32_t w, const Span* s, uint32_t count, uint32_t rows) {
  RgbConsts<V> kv[2];
  RgbConsts<N> kn[2];
  Rgb32Row<V, kRedLow, kAlpha>::consts(c, &kv[0]);
  Rgb32Row<N, kRedLow, kAlpha>::consts(c, &kn[0]);
  kv[1] = kv[0];
  kn[1] = kn[0];
  rows_loop<V, N, Rgb32Of<kRedLow, kAlpha>::template T>(
      c, w, s, count, rows, kv, kn,
      [](RowContext* cc, uint32_t m, uint32_t xx) { rgb32_pixels(cc, m, xx, kAlpha); });
}

template <class V, class N, bool kAlpha>
void rgb32_rows(RowContext* c, uint32_t w, const Span* s, uint32_t count, uint32_t rows) {
  if (c->sel->layout.shift[CH_RED] == 0)
    return rgb32_rows_of<V, N, true, kAlpha>(c, w, s, count, rows);
  rgb32_rows_of<V, N, false, kAlpha>(c, w, s, count, rows);
}

template <class V, class N, bool kAlpha, uint32_t kBytes>
void rgb16_rows(RowContext* c, uint32_t w, const Span* s, uint32_t count, uint32_t rows) {
  RgbConsts<V> kv[2];
  RgbConsts<N> kn[2];
  // The phase of the row at hand, then the other one; two exchanges leave
  // the dither as it was.
  for (uint32_t phase = 0; phase < 2; ++phase) {
    Rgb16Row<V, kAlpha, kBytes>::consts(c, &kv[phase]);
    Rgb16Row<N, kAlpha, kBytes>::consts(c, &kn[phase]);
    exchange_dither(&c->sel->dither);
  }
  rows_loop<V, N, Rgb16Of<kAlpha, kBytes>::template T>(
      c, w, s, count, rows, kv, kn,
      [](RowContext* cc, uint32_t m, uint32_t xx) { rgb16_pixels(cc, m, xx, kAlpha, kBytes); });
}

template <class V, class N, bool kUyvy>
void packed_rows(RowContext* c, uint32_t w, const Span* s, uint32_t count, uint32_t rows) {
  const NoConsts k[2] = {};
  rows_loop<V, N, PackedOf<kUyvy>::template T>(
      c, w, s, count, rows, k, k,
      [](RowContext* cc, uint32_t m, uint32_t xx) { packed_yuv_pixels(cc, m, xx, kUyvy); });
}

template <class V, class N>
constexpr SimdRows make_rows(const char* name, FlushCopy pack24, FlushCopy double32,
                             FlushCopy double16) {
  return SimdRows{name,
                  rgb32_dispatch<V, N, false>,
                  rgb32_dispatch<V, N, true>,
                  rgb16_row<V, N, false, 2>,
                  rgb16_row<V, N, true, 2>,
                  rgb16_row<V, N, false, 1>,
                  packed_row<V, N, false>,
                  packed_row<V, N, true>,
                  rgb32_rows<V, N, false>,
                  rgb32_rows<V, N, true>,
                  rgb16_rows<V, N, false, 2>,
                  rgb16_rows<V, N, true, 2>,
                  rgb16_rows<V, N, false, 1>,
                  packed_rows<V, N, false>,
                  packed_rows<V, N, true>,
                  pack24,
                  double32,
                  double16};
}

}  // namespace
