// Which SurfaceType an SDL pixel format is, the software surface's format
// for a screen, and each type's black.
#include <cstring>

#include "sdk/decode/present/present_internal.h"

namespace vexo {

namespace {

// The bit count and all four masks are compared for equality, so an alpha of 0 is a condition too:
// it tells SURFACE_BGRX32 from SURFACE_BGRA32.
struct MaskType {
  uint32_t bits, red, green, blue, alpha, type;
};

// Pixel layouts by bit count and masks; the first matching row wins.
constexpr MaskType MASK_TYPES[] = {
    {24, 0xFF0000, 0xFF00, 0xFF, 0, SURFACE_BGR24},
    {24, 0xFF, 0xFF00, 0xFF0000, 0, SURFACE_RGB24},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, SURFACE_BGRX32},
    {32, 0xFF, 0xFF00, 0xFF0000, 0, SURFACE_RGBX32},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, SURFACE_BGRA32},
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, SURFACE_RGBA32},
    {16, 0xF800, 0x7E0, 0x1F, 0, SURFACE_RGB565},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000, SURFACE_ARGB1555},
    {16, 0x7C00, 0x3E0, 0x1F, 0, SURFACE_RGB555},
    {16, 0xFC00, 0x3E0, 0x1F, 0, SURFACE_RGB655},
    {16, 0xFC00, 0x3F0, 0xF, 0, SURFACE_RGB664},
    {16, 0xF00, 0xF0, 0xF, 0xF000, SURFACE_ARGB4444},
};

void fill_rows(uint8_t* row, int32_t pitch, uint32_t row_bytes, uint32_t height, uint8_t value) {
  for (uint32_t y = 0; y < height; ++y, row += pitch) std::memset(row, value, row_bytes);
}

// Packed 4:2:2 black: pattern holds one pixel pair, little-endian.
void fill_pairs(uint8_t* row, int32_t pitch, uint32_t width, uint32_t height, uint32_t pattern) {
  uint8_t bytes[4];
  std::memcpy(bytes, &pattern, 4);
  for (uint32_t y = 0; y < height; ++y, row += pitch) {
    uint8_t* p = row;
    for (uint32_t x = 0; x + 1 < width; x += 2, p += 4) std::memcpy(p, bytes, 4);
    // A lone last column takes half a pair: width 5 writes two pairs and then 2 bytes, 10 in all,
    // staying inside the row.
    if (width & 1) std::memcpy(p, bytes, 2);
  }
}

}  // namespace

uint32_t surface_type_of_format(uint32_t format) {
  switch (format) {
    case SDL_PIXELFORMAT_UYVY:
      return SURFACE_UYVY;
    case SDL_PIXELFORMAT_YV12:
      return SURFACE_YV12;
    case SDL_PIXELFORMAT_YUY2:
      return SURFACE_YUY2;
    default:
      break;
  }
  // Has to precede the size test: SDL counts one byte per pixel for planar codes such as NV12,
  // which would then pass as SURFACE_RGB332.
  if (SDL_ISPIXELFORMAT_FOURCC(format)) return SURFACE_UNRECOGNISED;
  // Bit count as stored: 15-bit layouts occupy 16.
  const uint32_t bits = SDL_BYTESPERPIXEL(format) * 8u;
  if (bits == 8) return SURFACE_RGB332;
  int bpp = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  // bpp is not compared, since SDL reports 15 for a 5-5-5 layout where the table rows say 16.
  if (!SDL_PixelFormatEnumToMasks(format, &bpp, &r, &g, &b, &a)) return SURFACE_UNRECOGNISED;
  for (const MaskType& m : MASK_TYPES) {
    if (m.bits == bits && m.red == r && m.green == g && m.blue == b && m.alpha == a) return m.type;
  }
  return SURFACE_UNRECOGNISED;
}

// The surface need not share the screen's channel order, because show_on_window blits it and SDL
// converts. software_open passes 2 to 4 bytes, so the default case serves 2.
uint32_t software_surface_format(uint32_t screen_format, uint32_t bytes_per_pixel, uint32_t* type) {
  switch (bytes_per_pixel) {
    case 4:
      *type = SURFACE_BGRX32;
      return SDL_PIXELFORMAT_RGB888;
    case 3:
      *type = SURFACE_BGR24;
      return SDL_PIXELFORMAT_BGR24;
    default:
      break;
  }
  // 16-bit screens: 5-6-5 when the screen is, else 5-5-5.
  if (surface_type_of_format(screen_format) == SURFACE_RGB565) {
    *type = SURFACE_RGB565;
    return SDL_PIXELFORMAT_RGB565;
  }
  *type = SURFACE_RGB555;
  return SDL_PIXELFORMAT_RGB555;
}

uint32_t surface_type_bytes(uint32_t type) {
  if (type == SURFACE_RGB332 || type == SURFACE_YV12) return 1;
  if (type == SURFACE_BGR24 || type == SURFACE_RGB24) return 3;
  // Relies on the numbering of SurfaceType: what is not caught above and lies at or below
  // SURFACE_RGBA32 counts as four bytes. Flag bits must be masked off first, as primary_lock does.
  if (type <= SURFACE_RGBA32) return 4;
  return 2;
}

void fill_black(uint32_t type, uint8_t* pixels, int32_t pitch, uint32_t width, uint32_t height) {
  type &= SURFACE_TYPE_MASK;
  if (type == SURFACE_YUY2) return fill_pairs(pixels, pitch, width, height, 0x80008000u);
  if (type == SURFACE_UYVY) return fill_pairs(pixels, pitch, width, height, 0x00800080u);
  if (type == SURFACE_YV12) {
    fill_rows(pixels, pitch, width, height, 16);
    // Both chroma planes follow the luma plane directly, at half its pitch: with pitch 640 and
    // height 480 they start at 307200 and 384000. Halving rounds down, so width and height must be
    // even; texture_open rounds them up.
    uint8_t* chroma = pixels + intptr_t(pitch) * height;
    const int32_t chroma_pitch = pitch / 2;
    fill_rows(chroma, chroma_pitch, width / 2, height / 2, 128);
    fill_rows(chroma + intptr_t(chroma_pitch) * (height / 2), chroma_pitch, width / 2, height / 2,
              128);
    return;
  }
  // Every RGB layout is black with all bits clear (alpha 0 included).
  fill_rows(pixels, pitch, width * surface_type_bytes(type), height, 0);
}

}  // namespace vexo
