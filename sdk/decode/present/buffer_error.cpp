// The presentation's own error text, kept apart from the engine's.
#include <cstring>

#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {
constexpr size_t ERROR_BYTES = 256;
char error_text[ERROR_BYTES];
}  // namespace

void set_buffer_error(const char* text) {
  // Longer text is cut to 255 bytes; strncpy then writes no terminator, hence the next line.
  std::strncpy(error_text, text, ERROR_BYTES - 1);
  error_text[ERROR_BYTES - 1] = 0;
}

// Points at the shared buffer, so the next error overwrites what the caller holds.
const char* get_buffer_error() { return error_text; }

void refuse_style() {
  const uint32_t bits = screen_state().bits_per_pixel;
  // A depth of 0 gets the general message.
  set_buffer_error(bits >= 1 && bits <= 8 ? "256 color mode not supported."
                                          : "No capable blitting style available.");
}

// On false, the error text is already set.
bool usable_surface_type(uint32_t type) {
  if (type == SURFACE_UNRECOGNISED) {
    set_buffer_error("Video mode not supported.");
    return false;
  }
  if (type == SURFACE_RGB332) {
    refuse_style();
    return false;
  }
  return true;
}

}  // namespace vexo
