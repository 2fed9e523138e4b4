// The process-wide last-error text (get_last_error / set_last_error are
// declared in <vexo/movie.h>).
#pragma once

namespace vexo {

constexpr unsigned LAST_ERROR_BYTES = 256;
constexpr unsigned LAST_ERROR_MAX_CHARS = 254;

void clear_last_error();
bool last_error_is_set();

}  // namespace vexo
