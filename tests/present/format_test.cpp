// Pixel formats: the SurfaceType of each SDL format, the software surface a
// screen gets, and each type's black.
#include <gtest/gtest.h>

#include <vector>

#include "sdk/decode/present/present_internal.h"

namespace vexo {
namespace {

// Checks three mappings without opening a window: an SDL pixel format to its SurfaceType, a
// screen's format and byte depth to the format and type of its software surface, and a SurfaceType
// to the bytes fill_black writes for black. Each test walks its own table of inputs and expected
// results. The two black tests fill plain vectors with CANARY first, so a write beyond a row's
// pixels shows up as a changed byte.
struct FormatCase {
  uint32_t format;
  uint32_t type;
};

TEST(PresentFormat, SurfaceTypeOfEachLayout) {
  // SDL names its packed formats from the high bits down, so on a little-endian machine RGB888
  // lies in memory as B, G, R, X and pairs with SURFACE_BGRX32. The 24-bit names already follow
  // byte order.
  const FormatCase cases[] = {
      {SDL_PIXELFORMAT_UYVY, SURFACE_UYVY},
      {SDL_PIXELFORMAT_YV12, SURFACE_YV12},
      {SDL_PIXELFORMAT_YUY2, SURFACE_YUY2},
      {SDL_PIXELFORMAT_INDEX8, SURFACE_RGB332},
      {SDL_PIXELFORMAT_RGB332, SURFACE_RGB332},
      {SDL_PIXELFORMAT_BGR24, SURFACE_BGR24},
      {SDL_PIXELFORMAT_RGB24, SURFACE_RGB24},
      {SDL_PIXELFORMAT_RGB888, SURFACE_BGRX32},
      {SDL_PIXELFORMAT_BGR888, SURFACE_RGBX32},
      {SDL_PIXELFORMAT_ARGB8888, SURFACE_BGRA32},
      {SDL_PIXELFORMAT_ABGR8888, SURFACE_RGBA32},
      {SDL_PIXELFORMAT_RGB565, SURFACE_RGB565},
      {SDL_PIXELFORMAT_ARGB1555, SURFACE_ARGB1555},
      {SDL_PIXELFORMAT_RGB555, SURFACE_RGB555},
      {SDL_PIXELFORMAT_ARGB4444, SURFACE_ARGB4444},
      // Layouts no SurfaceType has.
      {SDL_PIXELFORMAT_RGB444, SURFACE_UNRECOGNISED},
      {SDL_PIXELFORMAT_BGR565, SURFACE_UNRECOGNISED},
      {SDL_PIXELFORMAT_RGBA8888, SURFACE_UNRECOGNISED},
      {SDL_PIXELFORMAT_NV12, SURFACE_UNRECOGNISED},
      {SDL_PIXELFORMAT_ARGB2101010, SURFACE_UNRECOGNISED},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(surface_type_of_format(c.format), c.type) << SDL_GetPixelFormatName(c.format);
  }
}

TEST(PresentFormat, SoftwareSurfaceFollowsTheScreenDepth) {
  // Two-byte screens keep their own format, while three- and four-byte ones get BGR24 and RGB888
  // whatever their channel order: an ABGR8888 screen still expects SURFACE_BGRX32.
  struct Case {
    uint32_t screen_format, bytes, format, type;
  } cases[] = {
      {SDL_PIXELFORMAT_RGB565, 2, SDL_PIXELFORMAT_RGB565, SURFACE_RGB565},
      {SDL_PIXELFORMAT_RGB555, 2, SDL_PIXELFORMAT_RGB555, SURFACE_RGB555},
      {SDL_PIXELFORMAT_BGR24, 3, SDL_PIXELFORMAT_BGR24, SURFACE_BGR24},
      {SDL_PIXELFORMAT_RGB24, 3, SDL_PIXELFORMAT_BGR24, SURFACE_BGR24},
      {SDL_PIXELFORMAT_RGB888, 4, SDL_PIXELFORMAT_RGB888, SURFACE_BGRX32},
      {SDL_PIXELFORMAT_ABGR8888, 4, SDL_PIXELFORMAT_RGB888, SURFACE_BGRX32},
  };
  for (const Case& c : cases) {
    uint32_t type = 99;
    EXPECT_EQ(software_surface_format(c.screen_format, c.bytes, &type), c.format);
    EXPECT_EQ(type, c.type) << SDL_GetPixelFormatName(c.screen_format);
  }
}

// A picture of 5 x 4 pixels in a pitch with room to spare; the bytes past
// each row's pixels must stay as they were.
constexpr uint8_t CANARY = 0xA5;

struct BlackCase {
  uint32_t type;
  std::vector<uint8_t> row;  // expected bytes of one row
};

TEST(PresentFormat, BlackOfEachPackedType) {
  // The odd width ends a YUY2 or UYVY row in the middle of a four-byte pixel pair: 5 pixels take
  // 10 bytes, and byte 10 must still be CANARY.
  const uint32_t w = 5, h = 4;
  const int32_t pitch = 32;
  const BlackCase cases[] = {
      {SURFACE_YUY2, {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80}},
      {SURFACE_UYVY, {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0}},
      {SURFACE_BGRX32, std::vector<uint8_t>(20, 0)},
      {SURFACE_RGBA32, std::vector<uint8_t>(20, 0)},
      {SURFACE_BGR24, std::vector<uint8_t>(15, 0)},
      {SURFACE_RGB565, std::vector<uint8_t>(10, 0)},
      {SURFACE_ARGB4444, std::vector<uint8_t>(10, 0)},
      {SURFACE_RGB332, std::vector<uint8_t>(5, 0)},
  };
  for (const BlackCase& c : cases) {
    std::vector<uint8_t> mem(size_t(pitch) * h + 16, CANARY);
    fill_black(c.type, mem.data(), pitch, w, h);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = mem.data() + y * pitch;
      EXPECT_EQ(std::vector<uint8_t>(row, row + c.row.size()), c.row) << "type " << c.type;
      EXPECT_EQ(row[c.row.size()], CANARY) << "type " << c.type;
    }
  }
}

TEST(PresentFormat, YV12BlackIsLumaThenTwoChromaPlanes) {
  const uint32_t w = 6, h = 4;
  const int32_t pitch = 8;
  // 64 bytes: 32 of luma, 16 for both chroma planes and 16 spare that must stay CANARY.
  std::vector<uint8_t> mem(size_t(pitch) * h * 2, CANARY);
  fill_black(SURFACE_YV12, mem.data(), pitch, w, h);
  for (uint32_t y = 0; y < h; ++y) {
    // Planar black has luma 16, unlike the packed YUV types above, which expect 0.
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(mem[y * pitch + x], 16);
    EXPECT_EQ(mem[y * pitch + w], CANARY);
  }
  // Two planes of 3 x 2 with pitch 4, directly after the luma plane.
  const uint8_t* chroma = mem.data() + pitch * h;
  // Rows 0 and 1 belong to the first plane, 2 and 3 to the second; the fourth byte of each row is
  // padding.
  for (uint32_t plane_row = 0; plane_row < 4; ++plane_row) {
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(chroma[plane_row * 4 + x], 128);
    EXPECT_EQ(chroma[plane_row * 4 + 3], CANARY);
  }
  EXPECT_EQ(chroma[16], CANARY);
}

}  // namespace
}  // namespace vexo
