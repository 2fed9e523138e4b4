// The ten blit styles: names, the operations that serve each, and the
// texture format of the texture styles.
#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

// Indexed by style number, so the rows must stay in the order of the BLIT_ constants. Overlay and
// off-screen rows of one pixel format differ only in name.
const BlitStyleInfo STYLES[BLIT_STYLE_COUNT] = {
    {"DIB Section", &software_style_ops, 0, 0},
    {"DirectDraw primary surface", &primary_style_ops, 0, 0},
    {"DIB Section", &software_style_ops, 0, 0},
    {"DirectDraw YV12 overlay", &texture_style_ops, SDL_PIXELFORMAT_YV12, SURFACE_YV12},
    {"DirectDraw YUY2 overlay", &texture_style_ops, SDL_PIXELFORMAT_YUY2, SURFACE_YUY2},
    {"DirectDraw UYVY overlay", &texture_style_ops, SDL_PIXELFORMAT_UYVY, SURFACE_UYVY},
    {"DirectDraw YV12 off-screen surface", &texture_style_ops, SDL_PIXELFORMAT_YV12, SURFACE_YV12},
    {"DirectDraw YUY2 off-screen surface", &texture_style_ops, SDL_PIXELFORMAT_YUY2, SURFACE_YUY2},
    {"DirectDraw UYVY off-screen surface", &texture_style_ops, SDL_PIXELFORMAT_UYVY, SURFACE_UYVY},
    {"DirectDraw RGB off-screen video surface", &texture_style_ops, 0, 0},
    {"DirectDraw RGB off-screen system surface", &software_style_ops, 0, 0},
};

}  // namespace

// A number out of range falls back to the software surface, so callers can use ops without a
// check.
const BlitStyleInfo& blit_style_info(uint32_t style) {
  return STYLES[style < BLIT_STYLE_COUNT ? style : BLIT_SOFTWARE_SURFACE];
}

// A buffer opened with BLIT_AUTOMATIC reports the software surface's name, because open_buffer
// stores that style in its place.
const char* get_blit_style_name(const PresentationBuffer* buffer) {
  return buffer ? blit_style_info(buffer->style).name : "";
}

}  // namespace vexo
