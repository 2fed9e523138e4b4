/*
 * Fills a ConverterSelection for one copy by walking a preference-ordered table and letting the
 * first family that fits the surface type, alpha plane and processor install itself. Outside YV12,
 * an install function runs install_common for converters, copies and sizes, then a step that
 * settles layout, dither and tables. apply_scale_mode must come last, because it rewrites flush,
 * staging and converter fields the family has just set. The selection outlives the call, which is
 * how a dither phase can carry from one copy to the next.
 */
#include "sdk/decode/convert/converter_select.h"

#include <vexo/copy.h>

#include "platform/cpu.h"
#include "sdk/decode/convert/flushes.h"
#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/convert/simd_rows.h"
#include "sdk/decode/convert/surface_layouts.h"
#include "sdk/decode/convert/table_rows.h"
#include "sdk/decode/convert/yv12_rows.h"

namespace vexo {

namespace {

// Both ends are inclusive, so types_mask(5, 6) gives 0x60. hi must stay below 32 for the shift to
// be defined.
constexpr uint32_t types_mask(uint32_t lo, uint32_t hi) {
  uint32_t m = 0;
  for (uint32_t t = lo; t <= hi; ++t) m |= 1u << t;
  return m;
}

// Common part of the RGB and packed-YUV families: sizes, copies, layout.
// simd: the SIMD rows, whose vector copies replace the plain ones (null for
// the other families).
void install_common(ConverterSelection* sel, uint32_t type, PixelConverter conv,
                    RowsConverter rows = nullptr, const SimdRows* simd = nullptr) {
  // A null slot in the SIMD record also falls back to the plain copy, so a record need not supply
  // every copy.
  auto pick = [simd](FlushCopy SimdRows::*slot, FlushCopy plain) {
    return simd && simd->*slot ? simd->*slot : plain;
  };
  const SurfaceInfo& info = surface_info(type);
  sel->pixel_converter = conv;
  sel->rows_converter = rows;
  sel->out_bytes = info.out_bytes;
  sel->staging_shift = info.staging_shift;
  // Set afresh here, which undoes the staging that a doubled-width mode may have forced in the
  // previous selection.
  sel->staging = info.staged;
  sel->tables = nullptr;
  switch (info.out_bytes) {
    case 3:
      // Pixels of three bytes are staged as four, so even an unscaled flush has to drop the fourth
      // byte of each.
      sel->flush = pick(&SimdRows::pack24, flush_pack24);
      sel->doubler = flush_double24;
      break;
    case 4:
      sel->flush = flush_copy;
      sel->doubler = pick(&SimdRows::double32, flush_double32);
      break;
    case 2:
      sel->flush = flush_copy;
      // Two packed YUV pixels share one pair of chroma samples. Repeating 16-bit units would break
      // that pairing, so these types need doublers that rebuild whole pairs.
      sel->doubler = type == SURFACE_YUY2   ? flush_double_yuy2
                     : type == SURFACE_UYVY ? flush_double_uyvy
                                            : pick(&SimdRows::double16, flush_double16);
      break;
    default:
      sel->flush = flush_copy;
      sel->doubler = flush_double8;
      break;
  }
}

void install_layout_no_dither(ConverterSelection* sel, uint32_t type) {
  sel->layout = surface_info(type).layout;
  sel->layout_known = 1;
  for (auto& set : sel->dither.set)
    for (auto& ch : set) ch[0] = ch[1] = 0;
  sel->dither.swapped = 0;
}

// SIMD 16-bit and 3:3:2: the dither state carries over between copies in the
// same layout (its phase included).
void install_simd_dithered(ConverterSelection* sel, uint32_t type) {
  const ChannelLayout& l = surface_info(type).layout;
  // Returning here keeps `swapped` as the row walk left it: after an odd number of rows the next
  // copy in this layout starts at the odd phase.
  if (sel->layout_known && same_layout(l, sel->layout)) return;
  sel->layout = l;
  sel->layout_known = 1;
  sel->dither.swapped = 0;
  // A 5-bit channel drops 3 bits, so its step is 1 << 7 = 128 and the offsets are 0, 64 in the
  // even phase and 32, 96 in the odd one. Alpha and absent channels get 0.
  for (uint32_t phase = 0; phase < 2; ++phase)
    for (uint32_t ch = 0; ch < CH_COUNT; ++ch)
      for (uint32_t p = 0; p < 2; ++p)
        sel->dither.set[phase][ch][p] =
            (ch == CH_ALPHA || l.drop[ch] >= 8) ? 0 : simd_dither(8u - l.drop[ch], phase, p);
}

void install_table_layout(ConverterSelection* sel, uint32_t type) {
  sel->layout = surface_info(type).layout;
  sel->layout_known = 1;
  // This call and the next read sel->layout, so the layout has to be stored first. install_common
  // must also have run already, since it sets tables to null.
  table_dither_state(sel->layout, &sel->dither);
  sel->tables = prepare_tables(sel->layout);
}

// r is dereferenced without a check here and in the other simd_ functions, so their table entries
// must keep needs_mmx set.
void simd_rgb32_alpha(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, r->rgb32_alpha, r->rgb32_alpha_rows, r);
  install_layout_no_dither(s, t);
}
void simd_rgb32(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, r->rgb32, r->rgb32_rows, r);
  install_layout_no_dither(s, t);
}
void simd_rgb16_alpha(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, r->rgb16_alpha, r->rgb16_alpha_rows, r);
  install_simd_dithered(s, t);
}
void simd_rgb16(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, r->rgb16, r->rgb16_rows, r);
  install_simd_dithered(s, t);
}
void simd_packed(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, t == SURFACE_YUY2 ? r->yuy2 : r->uyvy,
                 t == SURFACE_YUY2 ? r->yuy2_rows : r->uyvy_rows, r);
  install_layout_no_dither(s, t);
}
void simd_rgb332(ConverterSelection* s, uint32_t t, const SimdRows* r) {
  install_common(s, t, r->rgb332, r->rgb332_rows, r);
  install_simd_dithered(s, t);
}
// Passing no rows converter and no SIMD record leaves rows_converter null and picks the plain
// copies; the other table families do the same.
void table_rgb32_alpha_family(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, table_rgb32_alpha);
  install_table_layout(s, t);
}
void table_rgb32_family(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, table_rgb32);
  install_table_layout(s, t);
}
void table_rgb16_alpha_family(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, table_rgb16_alpha);
  install_table_layout(s, t);
}
void table_rgb16_family(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, table_rgb16);
  install_table_layout(s, t);
}
void plain_packed(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, t == SURFACE_YUY2 ? convert_yuy2_c : convert_uyvy_c);
  install_layout_no_dither(s, t);
}
void table_rgb332_family(ConverterSelection* s, uint32_t t, const SimdRows*) {
  install_common(s, t, table_rgb332);
  install_table_layout(s, t);
}
// YV12 never stages; its doubling is built into the row copy.
void yv12_family(ConverterSelection* s, uint32_t, const SimdRows*) {
  // Layout, dither and layout_known stay untouched, so a YV12 copy between two SIMD 16-bit copies
  // does not disturb their dither phase.
  s->pixel_converter = yv12_row;
  s->rows_converter = nullptr;
  s->flush = s->doubler = nullptr;
  s->out_bytes = 1;
  s->staging_shift = 0;
  s->staging = 0;
  s->tables = nullptr;
}

// Order matters: an alpha family must precede the general one whose mask also covers its types, or
// it would never be reached. Types 0 to 15 each have an entry needing neither MMX nor alpha, so
// they always find a family.
const ConverterFamily kFamilies[] = {
    {"RGB 32 with alpha, SIMD", 1, 1, types_mask(5, 6), simd_rgb32_alpha},
    {"RGB 24/32, SIMD", 1, 0, types_mask(1, 6), simd_rgb32},
    {"RGB 16 with alpha, SIMD", 1, 1, types_mask(7, 8), simd_rgb16_alpha},
    {"RGB 16, SIMD", 1, 0, types_mask(7, 12), simd_rgb16},
    {"packed YUV, SIMD", 1, 0, types_mask(13, 14), simd_packed},
    {"RGB 3:3:2, SIMD", 1, 0, types_mask(0, 0), simd_rgb332},
    {"RGB 32 with alpha, table-driven", 0, 1, types_mask(5, 6), table_rgb32_alpha_family},
    {"RGB 24/32, table-driven", 0, 0, types_mask(1, 6), table_rgb32_family},
    {"RGB 16 with alpha, table-driven", 0, 1, types_mask(7, 8), table_rgb16_alpha_family},
    {"RGB 16, table-driven", 0, 0, types_mask(7, 12), table_rgb16_family},
    {"packed YUV, plain", 0, 0, types_mask(13, 14), plain_packed},
    {"YV12", 0, 0, types_mask(15, 15), yv12_family},
    {"RGB 3:3:2, table-driven", 0, 0, types_mask(0, 0), table_rgb332_family},
};

// The copies and converter a scaling mode needs on top of the family's.
void apply_scale_mode(ConverterSelection* sel, uint32_t type, uint32_t mode) {
  const bool doubled_width = mode >= 3 && mode <= 5;
  if (type == SURFACE_YV12) {
    // Must precede the run_converter choice below, which may copy pixel_converter.
    if (doubled_width) sel->pixel_converter = yv12_row_doubled;
    sel->out_step = doubled_width ? 2 : 1;
    sel->run_converter = (mode == 1 || mode == 4) ? row_doubling_converter : sel->pixel_converter;
    return;
  }
  sel->out_step = doubled_width ? 2 * sel->out_bytes : sel->out_bytes;
  if (doubled_width) {
    // Doubling happens only while flushing, so the converter has to write to the staging buffer
    // even for types that normally go straight to the destination.
    sel->flush = sel->doubler;
    sel->staging = 1;
  }
  sel->run_converter = sel->pixel_converter;
  // Staging is already on in this mode, so both rows can come from one conversion: the doubler
  // runs twice over the same staged bytes.
  if (mode == 4) {
    sel->saved_flush = sel->doubler;
    sel->flush = flush_twice;
  } else if (mode == 1) {
    // Staged types repeat only the flush. Unstaged ones have no flush to repeat, so the wrapper
    // runs the whole conversion twice.
    if (sel->staging) {
      sel->saved_flush = sel->flush;
      sel->flush = flush_twice;
    } else {
      sel->run_converter = row_doubling_converter;
    }
  }
}

}  // namespace

const ConverterFamily* converter_families(uint32_t* count) {
  *count = sizeof kFamilies / sizeof kFamilies[0];
  return kFamilies;
}

void reset_installed_layout(ConverterSelection* sel) { sel->layout_known = 0; }

const ConverterFamily* select_converter(ConverterSelection* sel, uint32_t flags,
                                        uint32_t alpha_present, uint32_t cpu_features) {
  const uint32_t type = flags & SURFACE_TYPE_MASK;
  const uint32_t mode = (flags & COPY_SCALE_MODE) >> COPY_SCALE_MODE_SHIFT;
  const bool mmx = (cpu_features & CPU_MMX) != 0;
  const SimdRows* rows = simd_rows_for(cpu_features);
  for (const ConverterFamily& f : kFamilies) {
    if (f.needs_mmx && !mmx) continue;
    if (f.needs_alpha && !alpha_present) continue;
    if (!(f.types & (1u << type))) continue;
    f.install(sel, type, rows);
    apply_scale_mode(sel, type, mode);
    return &f;
  }
  // Only run_converter is cleared; the other fields still describe the previous selection and must
  // not be used.
  sel->run_converter = nullptr;
  return nullptr;
}

}  // namespace vexo
