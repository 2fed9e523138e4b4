// The step from one row to the next, shared by the walks and by the
// converters that take whole rows.
#pragma once

#include "sdk/decode/convert/convert_state.h"

namespace vexo {

// Called with every pointer at the end of the row just converted.
inline void end_of_row(RowContext* c) {
  const uint32_t odd = c->row & 1;
  c->luma += c->luma_advance;
  c->alpha += c->alpha_advance;
  c->cr += c->cr_advance[odd];
  c->cb += c->cb_advance[odd];
  c->yv12_cr_dest = c->yv12_cr_row + uintptr_t(c->yv12_advance[odd]);
  c->yv12_cb_dest = c->yv12_cb_row + uintptr_t(c->yv12_advance[odd]);
  c->dest += c->dest_advance;
  exchange_dither(&c->sel->dither);
  c->row += 1;
  c->yv12_cr_row = c->yv12_cr_dest;
  c->yv12_cb_row = c->yv12_cb_dest;
}

}  // namespace vexo
