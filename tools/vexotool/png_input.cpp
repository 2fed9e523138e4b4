#include "tools/vexotool/png_input.h"

#include <dirent.h>
#include <png.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sdk/decode/convert/pixel_math.h"

namespace vexotool {
namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ends_with_png(const std::string& p) {
  return p.size() > 4 && strcasecmp(p.c_str() + p.size() - 4, ".png") == 0;
}

// A name pattern with one integer conversion: text before and after, the
// field width and whether it pads with zeros. "%%" stands for '%'.
struct Pattern {
  std::string head, tail;
  int width = 0;
  bool zeros = false;
};

// 1: a valid pattern; 0: no conversion at all; -1: a bad one (err set).
int parse_pattern(const std::string& p, Pattern& out, std::string& err) {
  int conversions = 0;
  std::string* part = &out.head;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      part->push_back(p[i]);
      continue;
    }
    if (i + 1 < p.size() && p[i + 1] == '%') {
      part->push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool zeros = false;
    if (j < p.size() && p[j] == '0') zeros = true;
    while (j < p.size() && p[j] == '0') ++j;
    int width = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && width < 100)
      width = width * 10 + (p[j++] - '0');
    if (j >= p.size() || (p[j] != 'd' && p[j] != 'i' && p[j] != 'u') || width >= 100) {
      err = p + ": the frame number must be a %d, %0Nd, %i or %u conversion";
      return -1;
    }
    if (++conversions > 1) {
      err = p + ": the pattern has more than one frame-number conversion";
      return -1;
    }
    out.width = width;
    out.zeros = zeros;
    part = &out.tail;
    i = j;
  }
  return conversions;
}

std::string expand(const Pattern& p, uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < size_t(p.width))
    digits.insert(0, size_t(p.width) - digits.size(), p.zeros ? '0' : ' ');
  return p.head + digits + p.tail;
}

struct PngFailure {
  char text[160];
};

void on_png_error(png_structp png, png_const_charp msg) {
  auto* f = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(f->text, sizeof f->text, "%s", msg ? msg : "error");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct PngHeader {
  uint32_t width, height;
  bool alpha_channel;  // an alpha channel or a transparent colour
};

// Reads the header of `path` and, when `rows` is not null, the whole picture
// as 8-bit RGBA into `rgba`, whatever its depth and colour type.
bool load_png(const std::string& path, PngHeader& h, std::vector<uint8_t>* rgba,
              std::vector<png_bytep>* rows, std::string& err) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    err = path + ": " + std::strerror(errno);
    return false;
  }
  png_byte sig[8];
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    std::fclose(f);
    err = path + ": not a PNG file";
    return false;
  }
  PngFailure failure{};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    err = path + ": out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    err = path + ": truncated or damaged PNG (" + failure.text + ")";
    return false;
  }
  png_init_io(png, f);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  h.width = png_get_image_width(png, info);
  h.height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  h.alpha_channel = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  if (rows) {
    png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!h.alpha_channel) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(h.width) * 4) png_error(png, "unexpected row layout");
    rgba->resize(size_t(h.width) * h.height * 4);
    rows->resize(h.height);
    for (uint32_t r = 0; r < h.height; ++r) (*rows)[r] = rgba->data() + size_t(r) * h.width * 4;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

std::string size_text(uint32_t w, uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// num / den rounded to the nearest integer and clamped to 0..255 (den > 0).
int32_t rounded_byte(int32_t num, int32_t den) {
  if (num <= 0) return 0;
  const int32_t v = (2 * num + den) / (2 * den);
  return v > 255 ? 255 : v;
}

// The chroma's share of the three channel sums, with each channel's offset.
struct ChromaShare {
  int32_t red, green, blue;
};

ChromaShare chroma_share(uint32_t cb, uint32_t cr) {
  const vexo::ChannelSums s = vexo::channel_sums(0, cb, cr);
  return {s.red + vexo::kOffsetRed, s.green + vexo::kOffsetGreen, s.blue + vexo::kOffsetBlue};
}

// One 8-bit channel as the decoder computes it (saturating add, then the
// bias subtracted with a floor at 0); written branch-free for the search.
inline int32_t channel8(int32_t luma, int32_t share) {
  return std::max(std::min(luma + share, 32767) - vexo::kBias, 0) >> 4;
}

// Squared distance between a pixel and what the decoder shows for luma y.
inline int32_t decoded_error(const uint8_t* p, uint32_t y, const ChromaShare& c) {
  const int32_t lt = vexo::luma_term(y);
  const int32_t r = channel8(lt, c.red) - p[0], g = channel8(lt, c.green) - p[1],
                b = channel8(lt, c.blue) - p[2];
  return r * r + g * g + b * b;
}

void refine_luma(const uint8_t* p, const ChromaShare& c, uint8_t& y) {
  const uint32_t lo = y ? y - 1u : 0u, hi = y < 255 ? y + 1u : 255u;
  const int32_t e_mid = decoded_error(p, y, c), e_lo = decoded_error(p, lo, c),
                e_hi = decoded_error(p, hi, c);
  uint32_t best = e_lo < e_mid ? lo : y;
  const int32_t best_error = std::min(e_lo, e_mid);
  best = e_hi < best_error ? hi : best;
  y = uint8_t(best);
}

}  // namespace

bool is_png_input(const std::string& path) {
  Pattern p;
  std::string err;
  return is_dir(path) || ends_with_png(path) || parse_pattern(path, p, err) == 1;
}

bool png_sequence_open(PngSequence& s, const std::string& path, std::string& err) {
  s = PngSequence();
  s.source = path;
  Pattern pat;
  if (is_dir(path)) {
    DIR* d = opendir(path.c_str());
    if (!d) {
      err = path + ": " + std::strerror(errno);
      return false;
    }
    const std::string sep = path.back() == '/' ? "" : "/";
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (ends_with_png(name) && is_file(path + sep + name)) s.files.push_back(path + sep + name);
    }
    closedir(d);
    std::sort(s.files.begin(), s.files.end());
    if (s.files.empty()) {
      err = path + ": no *.png files in the folder";
      return false;
    }
  } else {
    int kind = parse_pattern(path, pat, err);
    if (kind < 0) return false;
    if (kind == 0) {
      s.files.push_back(path);  // a single picture
    } else {
      uint64_t n = is_file(expand(pat, 0)) ? 0 : 1;
      for (std::string f; is_file(f = expand(pat, n)); ++n) s.files.push_back(f);
      if (s.files.empty()) {
        err = expand(pat, 1) + ": no such file (the first frame of " + path + ")";
        return false;
      }
    }
  }
  // Sizes are checked before anything is encoded; frames with an alpha
  // channel are decoded until one shows real transparency.
  std::vector<png_bytep> rows;
  for (const std::string& f : s.files) {
    PngHeader h;
    if (!load_png(f, h, nullptr, nullptr, err)) return false;
    if (&f == &s.files.front()) {
      s.width = h.width;
      s.height = h.height;
      // Checked before any frame is decoded, so no picture buffer is sized from it.
      if (h.width > 32767 || h.height > 32767) {
        err = f + ": pictures of " + size_text(h.width, h.height) +
              " exceed the container's limit of 32767x32767";
        return false;
      }
    } else if (h.width != s.width || h.height != s.height) {
      err = f + ": the frame is " + size_text(h.width, h.height) + ", not " +
            size_text(s.width, s.height) + " like " + s.files.front();
      return false;
    }
    if (h.alpha_channel && !s.alpha) {
      if (!load_png(f, h, &s.rgba, &rows, err)) return false;
      for (size_t i = 3; i < s.rgba.size() && !s.alpha; i += 4) s.alpha = s.rgba[i] != 255;
    }
  }
  return true;
}

int png_sequence_read(PngSequence& s, vexo::Picture420& pic, std::vector<uint8_t>* alpha,
                      std::string& err) {
  if (s.next >= s.files.size()) return 0;
  const std::string& f = s.files[s.next];
  PngHeader h;
  std::vector<png_bytep> rows;
  if (!load_png(f, h, &s.rgba, &rows, err)) return -1;
  if (h.width != s.width || h.height != s.height) {
    err = f + ": the frame is " + size_text(h.width, h.height) + ", not " +
          size_text(s.width, s.height);
    return -1;
  }
  rgba_to_420(s.rgba.data(), s.width, s.height, pic, alpha);
  ++s.next;
  return 1;
}

// The decoder computes, per channel and before clamping,
//   red   = (luma_term(Y) + 2 cr_term(Cr) - 3632) / 16
//   green = (luma_term(Y) - cb_term(Cb) - cr_term(Cr) + 2215) / 16
//   blue  = (luma_term(Y) + 5 cb_term(Cb) - 4467) / 16   (floor divisions)
// with luma_term(Y) ~ 18.634 Y, cb_term(Cb) ~ 6.504 Cb, cr_term(Cr) ~ 13.008 Cr.
// Aiming each channel at the middle of its output step, 5 red + 10 green +
// 2 blue cancels the chroma terms and gives luma_term(Y) alone; the chroma
// values then follow from red and blue over the pixels that share them,
// against the luma actually chosen.
void rgba_to_420(const uint8_t* rgba, uint32_t w, uint32_t h, vexo::Picture420& pic,
                 std::vector<uint8_t>* alpha) {
  // 17 luma_term(Y) ~ 17 * 64 * 19081 / 65536 Y; cr_term(Cr) ~ 1665 / 128 Cr;
  // cb_term(Cb) ~ 1665 / 256 Cb. Sums below are in units of 1/16 output step.
  constexpr int64_t kLumaDivisor = 17 * 64 * int64_t(vexo::kLumaFactor);
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  pic.width = w;
  pic.height = h;
  pic.y.resize(size_t(w) * h);
  pic.cb.resize(size_t(cw) * ch);
  pic.cr.resize(size_t(cw) * ch);
  if (alpha) alpha->resize(size_t(w) * h);
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* p = rgba + size_t(r) * w * 4;
    uint8_t* y = pic.y.data() + size_t(r) * w;
    for (uint32_t x = 0; x < w; ++x, p += 4) {
      // Twice 16 (5 R + 10 G + 2 B) + the channels' offsets and half steps,
      // plus 17 half units for the floor in luma_term.
      const int64_t sum2 = 160 * p[0] + 320 * p[1] + 64 * p[2] + 10177;
      const int64_t v = (sum2 * 32768 + kLumaDivisor / 2) / kLumaDivisor;
      y[x] = uint8_t(v > 255 ? 255 : v);
      if (alpha) (*alpha)[size_t(r) * w + x] = p[3];
    }
  }
  for (uint32_t cy = 0; cy < ch; ++cy)
    for (uint32_t cx = 0; cx < cw; ++cx) {
      int32_t red = 0, blue = 0, n = 0;
      const uint32_t r_end = std::min(2 * cy + 2, h), x_end = std::min(2 * cx + 2, w);
      for (uint32_t r = 2 * cy; r < r_end; ++r)
        for (uint32_t x = 2 * cx; x < x_end; ++x) {
          const uint8_t* p = rgba + (size_t(r) * w + x) * 4;
          const int32_t lt = vexo::luma_term(pic.y[size_t(r) * w + x]);
          red += 16 * p[0] + 8 + 3632 - lt;
          blue += 16 * p[2] + 8 + 4467 - lt;
          ++n;
        }
      // 2 cr_term(Cr) and 5 cb_term(Cb), each floor worth half a unit, rounded.
      const int32_t cr = rounded_byte((red + n) * 128, 2 * n * 1665);
      const int32_t cb = rounded_byte((2 * blue + 5 * n) * 256, 2 * n * 8325);
      pic.cr[size_t(cy) * cw + cx] = uint8_t(cr);
      pic.cb[size_t(cy) * cw + cx] = uint8_t(cb);
      // With the shared chroma fixed, each luma sample takes the neighbour
      // that decodes closest to its pixel: this corrects the rounding and
      // reaches saturated colours the linear estimate stops short of.
      const ChromaShare share = chroma_share(uint32_t(cb), uint32_t(cr));
      for (uint32_t r = 2 * cy; r < r_end; ++r)
        for (uint32_t x = 2 * cx; x < x_end; ++x)
          refine_luma(rgba + (size_t(r) * w + x) * 4, share, pic.y[size_t(r) * w + x]);
    }
}

}  // namespace vexotool
