// The --png sink: each frame becomes a PNG whose pixels are copy_to_buffer's.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/convert/hand_movie.h"
#include "tools/vexotool/decode_sink.h"

namespace convert_test {
namespace {

struct Png {
  uint32_t w = 0, h = 0, channels = 0;
  std::vector<uint8_t> rgb;
};

// If the header cannot be read, the result has zero size and zero channels. If only the pixels
// fail, the size stays and rgb is empty.
Png read_png(const std::string& path) {
  Png p;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
  // The channel count must be taken from the file's own format before the next line replaces it
  // with the wanted output format. PNG_IMAGE_SIZE then depends on that new format.
  p.channels = (img.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
  img.format = p.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  p.w = img.width;
  p.h = img.height;
  p.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, p.rgb.data(), 0, nullptr)) p.rgb.clear();
  return p;
}

std::string temp_dir() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/vexo_png_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void remove_dir(const std::string& d) {
  std::string cmd = "rm -rf '" + d + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Runs the sink over `frames` frames of a hand-made movie.
void run_sink(HandMovie& hm, const std::string& dir, const char* format, uint32_t frames) {
  vexotool::DecodeSink sink{};
  ASSERT_TRUE(vexotool::make_png_sink(&sink, (dir + "/frames").c_str(), format));
  ASSERT_TRUE(sink.on_open(&sink, hm.m.get()));
  for (uint32_t i = 0; i < frames; ++i) {
    // Frame 0 has luma 40 and alpha 200, frame 1 has 100 and 140. Up to four frames fit in a byte;
    // a fifth would wrap.
    hm.frame.fill(uint8_t(40 + 60 * i), 128, 128, uint8_t(200 - 60 * i));
    ASSERT_TRUE(sink.on_frame(&sink, hm.m.get()));
  }
  // on_finish is optional for a sink, while destroy is called without a check.
  if (sink.on_finish) {
    ASSERT_TRUE(sink.on_finish(&sink, hm.m.get()));
  }
  sink.destroy(&sink);
}

TEST(PngSink, WritesEachFrameAsCopied) {
  std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  HandMovie hm(9, 5, false);
  run_sink(hm, dir, nullptr, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    char name[64];
    // File numbers start at 1, so loop index 0 reads frame_000001.png.
    std::snprintf(name, sizeof name, "/frames/frame_%06u.png", i + 1);
    Png p = read_png(dir + name);
    ASSERT_EQ(p.w, 9u);
    ASSERT_EQ(p.h, 5u);
    ASSERT_EQ(p.channels, 3u);
    // Grey luma 40 + 60 i through the SIMD arithmetic of copy_to_buffer.
    const uint8_t y = uint8_t(40 + 60 * i);
    uint32_t v = simd_pixel(SURFACE_RGB24, y, 128, 128, 0, false, 0, 0);
    EXPECT_EQ(p.rgb[0], v & 0xFF) << i;
    EXPECT_EQ(p.rgb[1], (v >> 8) & 0xFF) << i;
    EXPECT_EQ(p.rgb[2], (v >> 16) & 0xFF) << i;
    // Pixel 44 is the last of 9 * 5, so the far corner is checked too.
    EXPECT_EQ(p.rgb[3 * 44 + 1], (v >> 8) & 0xFF) << i;
  }
  remove_dir(dir);
}

TEST(PngSink, AlphaMoviesGiveRgbaAndFormatsAreHonoured) {
  std::string dir = temp_dir();
  HandMovie hm(8, 4, true);
  run_sink(hm, dir, nullptr, 1);
  Png p = read_png(dir + "/frames/frame_000001.png");
  ASSERT_EQ(p.channels, 4u);
  EXPECT_EQ(p.rgb[3], 200);  // the alpha plane
  EXPECT_EQ(p.rgb[4 * 31 + 3], 200);
  // Through RGB565 the picture shows the 5- and 6-bit values widened.
  run_sink(hm, dir, "rgb565", 1);
  p = read_png(dir + "/frames/frame_000001.png");
  ASSERT_EQ(p.channels, 3u);
  uint32_t v = simd_pixel(SURFACE_RGB565, 40, 128, 128, 0, false, 0, 0);
  const uint32_t g6 = (v >> 5) & 63;
  // Widens 6 bits to 8 with rounding: 10 gives (2550 + 31) / 63 = 40, and 63 gives 255.
  EXPECT_EQ(p.rgb[1], (g6 * 255 + 31) / 63);
  remove_dir(dir);
}

TEST(PngSink, UnknownFormatIsRefused) {
  vexotool::DecodeSink sink{};
  // The refusal must come from make_png_sink itself, before any on_open.
  EXPECT_FALSE(vexotool::make_png_sink(&sink, "/tmp", "rgb999"));
}

}  // namespace
}  // namespace convert_test
