// PNG frames into vexotool encode: the colour conversion inverts the
// decoder's, every PNG kind and both sequence forms survive an encode and a
// decode --png close to the original, and bad frames are named and leave no
// movie behind.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/decode/convert/pixel_math.h"
#include "tools/vexotool/png_input.h"

namespace {

// Checks PNG input at two levels. The colour tests call rgba_to_420 directly and turn its result
// back into RGB with the decoder's own arithmetic. The others write PNG files with libpng, run the
// tool's encode, info and decode commands on them, and read the decoded PNGs back. The sample
// values come from a formula of position, channel and frame, so the expected pixels are computed
// again rather than stored. Directories are emptied before use, because a folder given as input
// contributes each PNG it holds.
std::string tmp() { return ::testing::TempDir(); }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// cmd starts with the subcommand, so the same helper serves encode, info and decode. A child that
// did not exit normally gives -1.
int run(const std::string& cmd, std::string& out) {
  FILE* p = popen((std::string(VEXOTOOL) + " " + cmd + " 2>&1").c_str(), "r");
  out.clear();
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Decoded colour of one Y'CbCr triple, through the decoder's arithmetic.
void decoded_rgb(uint32_t y, uint32_t cb, uint32_t cr, int out[3]) {
  // This layout puts red in the lowest byte, then green, then blue, which is the order the loop
  // below unpacks.
  static const vexo::ChannelLayout kRgb = {{0, 8, 16, 24}, {0, 0, 0, 8}};
  const uint32_t v = vexo::reference_pixel(kRgb, nullptr, 0, y, cb, cr);
  for (int c = 0; c < 3; ++c) out[c] = int((v >> (8 * c)) & 255);
}

TEST(PngColour, InvertsTheDecodersConversionAcrossTheColourCube) {
  int worst = 0;
  // Steps of 5 hit both 0 and 255, giving 52 values per channel and 140608 colours.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        uint8_t px[16];
        // All four pixels share one colour, so averaging chroma over the 2x2 block loses nothing
        // and the error measured is that of the conversion alone.
        for (int i = 0; i < 4; ++i) {
          px[4 * i] = uint8_t(r), px[4 * i + 1] = uint8_t(g), px[4 * i + 2] = uint8_t(b),
                 px[4 * i + 3] = 255;
        }
        vexo::Picture420 pic;
        vexotool::rgba_to_420(px, 2, 2, pic, nullptr);
        int got[3];
        decoded_rgb(pic.y[0], pic.cb[0], pic.cr[0], got);
        worst = std::max({worst, std::abs(got[0] - r), std::abs(got[1] - g), std::abs(got[2] - b)});
      }
  EXPECT_LE(worst, 2);
  // The ends of the grey scale come back exactly.
  for (int v : {0, 255}) {
    const uint8_t px[4] = {uint8_t(v), uint8_t(v), uint8_t(v), 255};
    vexo::Picture420 pic;
    vexotool::rgba_to_420(px, 1, 1, pic, nullptr);
    int got[3];
    decoded_rgb(pic.y[0], pic.cb[0], pic.cr[0], got);
    EXPECT_EQ(got[0], v);
    EXPECT_EQ(got[1], v);
    EXPECT_EQ(got[2], v);
  }
}

// An odd width and height: the last column and row have chroma of their own,
// averaged from the pixels that exist, and the alpha plane is copied.
TEST(PngColour, OddEdgesTakeChromaFromTheirOwnPixels) {
  const uint32_t w = 3, h = 3;
  std::vector<uint8_t> px(w * h * 4);
  // The last column and row get one colour and the inner 2x2 pixels another. Each chroma sample
  // then covers a single colour, and one averaged across the border would miss the tolerance
  // below.
  for (uint32_t i = 0; i < w * h; ++i) {
    const bool edge = i % w == 2 || i / w == 2;
    px[4 * i] = edge ? 230 : 20, px[4 * i + 1] = 40, px[4 * i + 2] = edge ? 30 : 220;
    px[4 * i + 3] = uint8_t(i * 20);
  }
  vexo::Picture420 pic;
  std::vector<uint8_t> alpha;
  vexotool::rgba_to_420(px.data(), w, h, pic, &alpha);
  // Odd sizes round up: 3 pixels need 2 chroma samples each way, so 4 in all.
  ASSERT_EQ(pic.cb.size(), 4u);
  ASSERT_EQ(alpha.size(), 9u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(alpha[i], i * 20);
  for (uint32_t i = 0; i < w * h; ++i) {
    // Index of the chroma sample covering pixel i in a plane 2 samples wide: pixel 5, at x 2 and y
    // 1, uses sample 1, and pixel 8 uses sample 3.
    const uint32_t c = (i / w / 2) * 2 + (i % w) / 2;
    int got[3];
    decoded_rgb(pic.y[i], pic.cb[c], pic.cr[c], got);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], px[4 * i + k], 2) << "pixel " << i << " channel " << k;
  }
}

// The values index the colour type table in write_png, so the two orders must agree.
enum Kind { GREY, GREY_ALPHA, RGB, RGBA };

struct Png {
  Kind kind;
  int depth;  // 8 or 16
};

int channels(Kind k) { return k == GREY ? 1 : k == GREY_ALPHA ? 2 : k == RGB ? 3 : 4; }

// Smooth content (so 2x2 chroma loses little): sample c of pixel (x, y) of
// frame f at 16 bits; alpha varies, so it is never all opaque.
uint32_t sample16(Kind k, uint32_t c, uint32_t x, uint32_t y, uint32_t f) {
  // At the 37x21 size of the round trip these slopes stay within 8 bits: alpha peaks at 228 and
  // grey at 220. The frame number shifts only grey and red, which is enough to tell frames apart.
  uint32_t v8;
  const bool is_alpha = (k == GREY_ALPHA && c == 1) || (k == RGBA && c == 3);
  if (is_alpha)
    v8 = 20 + 3 * x + 5 * y;
  else if (k == GREY || k == GREY_ALPHA)
    v8 = 30 + 3 * x + 4 * y + f;
  else
    v8 = c == 0 ? 40 + 2 * x + f : c == 1 ? 60 + 3 * y : 200 - 2 * x - y;
  // Multiplying by 257 spreads 0..255 over the full 16 bits. The added 0..199 fills the low byte
  // with detail that a 16-bit file keeps and an 8-bit file drops.
  return v8 * 257 + (x * 37 + y * 11) % 200 - 100 + 100;
}

// 16-bit samples are scaled with rounding, while 8-bit files only ever stored the top byte. A
// value of 200 therefore becomes 1 at depth 16 but 0 at depth 8.
uint8_t expected8(uint32_t v16, int depth) {
  return uint8_t(depth == 16 ? (v16 * 255 + 32767) / 65535 : v16 >> 8);
}

void write_png(const std::string& path, Png p, uint32_t w, uint32_t h, uint32_t frame) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  static const int kType[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGBA};
  png_set_IHDR(png, info, w, h, p.depth, kType[p.kind], PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int n = channels(p.kind), bytes = p.depth / 8;
  std::vector<uint8_t> row(size_t(w) * n * bytes);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) {
        const uint32_t v = sample16(p.kind, c, x, y, frame);
        uint8_t* d = row.data() + (size_t(x) * n + c) * bytes;
        // PNG stores 16-bit samples with the high byte first; an 8-bit file gets that high byte
        // alone.
        d[0] = uint8_t(v >> 8);
        if (bytes == 2) d[1] = uint8_t(v);
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A decoded frame as 8-bit RGBA, and whether the file had an alpha channel.
bool read_rgba(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& w, uint32_t& h,
               bool& has_alpha) {
  png_image img{};
  // libpng's simplified API requires the version to be set, and the rest of the struct zeroed,
  // before reading begins.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // The file's own format has to be looked at before the next line replaces it with RGBA, which
  // has the alpha flag set whatever the file held.
  has_alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = PNG_FORMAT_RGBA;
  w = img.width, h = img.height;
  rgba.resize(PNG_IMAGE_SIZE(img));
  return png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr) != 0;
}

// Clearing the directory first keeps frames of an earlier run from being counted as input.
void make_dir(const std::string& d) {
  std::string out;
  ASSERT_EQ(std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str()), 0);
}

TEST(PngEncode, EveryKindAndFormRoundTripsThroughDecodePng) {
  struct Case {
    const char* name;
    Png png;
    int form;  // 0 folder, 1 pattern from 0, 2 pattern from 1
  } cases[] = {
      {"rgb8", {RGB, 8}, 0},   {"rgba8", {RGBA, 8}, 1},          {"grey8", {GREY, 8}, 2},
      {"rgb16", {RGB, 16}, 2}, {"greya16", {GREY_ALPHA, 16}, 0}, {"rgba16", {RGBA, 16}, 2},
  };
  const uint32_t w = 37, h = 21, frames = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = tmp() + "/png_" + c.name, movie = d + ".vxo", back = d + "_back";
    make_dir(d);
    // Only the pattern that starts from 0 has a frame 0; the other two forms number their files
    // from 1.
    const uint32_t first = c.form == 1 ? 0 : 1;
    for (uint32_t f = 0; f < frames; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/f_%04u.png", f + first);
      write_png(d + name, c.png, w, h, f);
    }
    if (c.form == 0) write_png(d + "/f_9999.png.txt", c.png, 2, 2, 0);  // not a *.png: ignored
    const std::string in = c.form == 0 ? d : d + "/f_%04d.png";
    std::remove(movie.c_str());
    std::string out;
    ASSERT_EQ(run("encode " + in + " --quality 100 -o " + movie, out), 0) << out;
    EXPECT_NE(out.find("3 frames"), std::string::npos) << out;
    ASSERT_EQ(run("info " + movie, out), 0) << out;
    EXPECT_NE(out.find("frame_rate: 30/1"), std::string::npos) << out;
    make_dir(back);
    ASSERT_EQ(run("decode " + movie + " --png " + back, out), 0) << out;
    const bool alpha = c.png.kind == GREY_ALPHA || c.png.kind == RGBA;
    const int n = channels(c.png.kind);
    for (uint32_t f = 0; f < frames; ++f) {
      char name[32];
      // Decoded files count from 1 with six digits, whatever number the input started at.
      std::snprintf(name, sizeof name, "/frame_%06u.png", f + 1);
      std::vector<uint8_t> rgba;
      uint32_t gw, gh;
      bool got_alpha;
      ASSERT_TRUE(read_rgba(back + name, rgba, gw, gh, got_alpha)) << name;
      ASSERT_EQ(gw, w);
      ASSERT_EQ(gh, h);
      EXPECT_EQ(got_alpha, alpha);
      int worst = 0;
      double total = 0;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* g = rgba.data() + (size_t(y) * w + x) * 4;
          for (int k = 0; k < (alpha ? 4 : 3); ++k) {
            // Maps a decoded channel to its source: alpha is the last channel, 1 for grey with
            // alpha and 3 for RGBA; the three colours of a grey source all come from channel 0;
            // the rest map straight across.
            const int src = k == 3 ? n - 1 : n <= 2 ? 0 : k;
            const int e =
                std::abs(g[k] - expected8(sample16(c.png.kind, src, x, y, f), c.png.depth));
            worst = std::max(worst, e);
            total += e;
          }
        }
      // 2x2 chroma alone costs up to 4 on these slopes; coding adds a little.
      EXPECT_LE(worst, 6) << "frame " << f;
      // The mean is held much tighter than the worst pixel, so a small error spread over the whole
      // picture fails even when no single pixel exceeds 6.
      EXPECT_LE(total / (w * h * (alpha ? 4 : 3)), 1.5) << "frame " << f;
    }
  }
}

// An alpha channel that is opaque everywhere adds no alpha plane, and --gray
// drops colour and alpha alike.
TEST(PngEncode, OpaqueAlphaAndGrayGiveNoAlphaPlane) {
  const std::string d = tmp() + "/png_opaque", movie = d + ".vxo";
  make_dir(d);
  for (uint32_t f = 0; f < 2; ++f) {
    std::vector<uint8_t> px(8 * 6 * 4, 255);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 8, img.height = 6, img.format = PNG_FORMAT_RGBA;
    // Only red and green are overwritten, so alpha keeps the 255 the buffer was filled with.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = uint8_t(i), px[i + 1] = uint8_t(f * 100);
    ASSERT_TRUE(png_image_write_to_file(&img, (d + "/a" + std::to_string(f) + ".png").c_str(), 0,
                                        px.data(), 0, nullptr));
  }
  write_png(d + "/b.png", {RGBA, 8}, 8, 6, 0);  // real alpha, but --gray below
  // The pattern picks only the two opaque files. The folder also takes b.png, so a single frame
  // with real alpha must give the whole movie an alpha plane.
  struct Case {
    std::string args;
    bool alpha;
  } cases[] = {{d + "/a%d.png", false}, {d, true}, {d + " --gray", false}, {d + "/b.png", true}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(run("encode " + c.args + " --rate 12/1 -o " + movie, out), 0) << c.args << "\n"
                                                                            << out;
    ASSERT_EQ(run("info " + movie, out), 0) << out;
    EXPECT_NE(out.find("frame_rate: 12/1"), std::string::npos) << out;
    const std::string back = d + "_back";
    make_dir(back);
    ASSERT_EQ(run("decode " + movie + " --png " + back, out), 0) << out;
    std::vector<uint8_t> rgba;
    uint32_t w, h;
    bool got_alpha;
    // In the folder case the first frame is an opaque one, so this shows that the alpha plane
    // covers frames which did not need it.
    ASSERT_TRUE(read_rgba(back + "/frame_000001.png", rgba, w, h, got_alpha));
    EXPECT_EQ(got_alpha, c.alpha) << c.args;
    // The sources are coloured, so nearly equal channels after decoding show that the colour was
    // dropped.
    if (c.args.find("--gray") != std::string::npos)
      for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_NEAR(rgba[i], rgba[i + 1], 2);
        EXPECT_NEAR(rgba[i + 2], rgba[i + 1], 2);
      }
  }
}

// A pattern counts from 1 unless frame 0 exists, and ends at the first gap;
// a folder takes every *.png in byte order of the names.
TEST(PngEncode, SequencesEndAtTheFirstMissingNumber) {
  const std::string d = tmp() + "/png_gap", movie = d + ".vxo";
  make_dir(d);
  // Number 3 is left out: a pattern must stop after 2, while the folder still yields all three
  // files.
  for (int i : {1, 2, 4}) write_png(d + "/g" + std::to_string(i) + ".png", {RGB, 8}, 8, 8, 0);
  struct Case {
    std::string in, frames;
  } cases[] = {{d + "/g%d.png", "2 frames"}, {d + "/g%i.png", "2 frames"}, {d, "3 frames"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(run("encode " + c.in + " -o " + movie, out), 0) << c.in << "\n" << out;
    EXPECT_NE(out.find(c.frames), std::string::npos) << c.in << "\n" << out;
  }
  // Frame 0 is added only now, since it would raise the folder's count above. The pattern then
  // takes 0, 1 and 2 and stops at the same gap.
  write_png(d + "/g0.png", {RGB, 8}, 8, 8, 0);
  std::string out;
  ASSERT_EQ(run("encode " + d + "/g%u.png -o " + movie, out), 0) << out;
  EXPECT_NE(out.find("3 frames"), std::string::npos) << out;
}

TEST(PngEncode, BadFramesAreNamedAndLeaveNoMovie) {
  const std::string d = tmp() + "/png_bad";
  // names is text the output must contain. Status 1 stands for input that cannot be used and 2 for
  // options that do not go together. The last case names a Y4M file the test never writes and a
  // folder with a wrong-sized frame, so the option conflict has to be reported ahead of either.
  struct Case {
    const char* name;
    std::string args, names;
    int status;
  } cases[] = {
      {"missing first frame", d + "/none/f_%03d.png", "f_001.png", 1},
      {"empty folder", d + "/empty", "empty", 1},
      {"truncated", d + "/cut", "f_2.png", 1},
      {"not a PNG", d + "/text", "f_1.png", 1},
      {"other size", d + "/sizes", "f_3.png", 1},
      {"two numbers", d + "/cut/f_%d_%d.png", "%d_%d", 1},
      {"too wide", d + "/wide.png", "wide.png", 1},
      {"alpha file with PNGs", d + "/sizes --alpha " + d + "/a.y4m", "Y4M input only", 2},
  };
  make_dir(d + "/empty");
  make_dir(d + "/cut");
  make_dir(d + "/text");
  make_dir(d + "/sizes");
  for (int i = 1; i <= 3; ++i) {
    write_png(d + "/cut/f_" + std::to_string(i) + ".png", {RGB, 8}, 16, 16, 0);
    // The text folder gets good frames 2 to 4, and its f_1.png is written further down as plain
    // text. In sizes, the third frame is one row shorter than the others.
    write_png(d + "/text/f_" + std::to_string(i + 1) + ".png", {RGB, 8}, 16, 16, 0);
    write_png(d + "/sizes/f_" + std::to_string(i) + ".png", {RGB, 8}, 16, i == 3 ? 15 : 16, 0);
  }
  struct stat st;
  ASSERT_EQ(stat((d + "/cut/f_2.png").c_str(), &st), 0);
  write_png(d + "/wide.png", {GREY, 8}, 40000, 1, 0);
  // Half the file is cut away, so the picture still starts as a PNG but its end is missing.
  ASSERT_EQ(truncate((d + "/cut/f_2.png").c_str(), st.st_size / 2), 0);
  FILE* f = std::fopen((d + "/text/f_1.png").c_str(), "wb");
  std::fputs("this is not a picture\n", f);
  std::fclose(f);
  for (const Case& c : cases) {
    const std::string movie = d + ".vxo";
    // A movie left by an earlier run would make the final check fail, so it is removed before each
    // case.
    std::remove(movie.c_str());
    std::string out;
    EXPECT_EQ(run("encode " + c.args + " -o " + movie, out), c.status) << c.name << "\n" << out;
    EXPECT_NE(out.find(c.names), std::string::npos) << c.name << "\n" << out;
    EXPECT_FALSE(exists(movie)) << c.name;
  }
}

}  // namespace
