// --png DIR [--format TYPE] of `vexotool decode`: every frame goes through
// copy_to_buffer in the chosen pixel format and is written as
// DIR/frame_000001.png, ... (RGBA when the movie has an alpha plane and the
// format carries alpha, else RGB).
#include <png.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/decode/convert/pixel_math.h"
#include "sdk/decode/convert/surface_layouts.h"
#include "sdk/decode/movie.h"
#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

const char* const kFormatNames[16] = {"rgb332",   "bgr24",    "rgb24",  "bgrx32",
                                      "rgbx32",   "bgra32",   "rgba32", "argb4444",
                                      "argb1555", "rgb555",   "rgb565", "rgb655",
                                      "rgb664",   "yuy2",     "uyvy",   "yv12"};

// A format name (case-insensitive) or its number 0-15; -1 if neither.
int parse_format(const char* text) {
  for (int i = 0; i < 16; ++i)
    if (strcasecmp(text, kFormatNames[i]) == 0) return i;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end != text && *end == 0 && v >= 0 && v < 16) return int(v);
  return -1;
}

struct PngState {
  std::string dir;
  int format;            // -1: chosen at open
  uint32_t type = 0;
  uint32_t frames = 0;
  uint32_t width = 0, height = 0;
  int32_t pitch = 0;
  bool rgba = false;
  std::vector<uint8_t> pixels;  // copy_to_buffer's output
  std::vector<uint8_t> image;   // 8-bit RGB or RGBA rows for the PNG
};

inline uint8_t widen(uint32_t v, uint32_t bits) {
  if (bits >= 8) return uint8_t(v);
  if (bits == 0) return 0;
  const uint32_t max = (1u << bits) - 1;
  return uint8_t((v * 255 + max / 2) / max);
}

// Colour of decoded YUV samples for the YUV formats' pictures.
inline void yuv_to_rgb(uint8_t* out, uint32_t y, uint32_t cb, uint32_t cr) {
  static const vexo::ChannelLayout kRgb = {{0, 8, 16, 24}, {0, 0, 0, 8}};
  const uint32_t v = vexo::reference_pixel(kRgb, nullptr, 0, y, cb, cr);
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
}

// Turns copy_to_buffer's bytes into 8-bit channels.
void expand(PngState* s) {
  const uint32_t ch = s->rgba ? 4 : 3;
  const uint32_t w = s->width, h = s->height, t = s->type;
  const vexo::SurfaceInfo& info = vexo::surface_info(t);
  const vexo::ChannelLayout& l = info.layout;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* src = s->pixels.data() + size_t(r) * s->pitch;
    uint8_t* dst = s->image.data() + size_t(r) * w * ch;
    for (uint32_t x = 0; x < w; ++x, dst += ch) {
      if (t == vexo::SURFACE_YUY2 || t == vexo::SURFACE_UYVY) {
        const uint8_t* pair = src + (x & ~1u) * 2;
        const uint32_t yo = t == vexo::SURFACE_YUY2 ? 0 : 1, co = 1 - yo;
        const bool lone = (x | 1) >= w;
        // A lone last unit carries Cb only.
        yuv_to_rgb(dst, pair[(x & 1) * 2 + yo], pair[co], lone ? pair[co] : pair[2 + co]);
      } else if (t == vexo::SURFACE_YV12) {
        // The chroma planes hold h / 2 rows: an odd last row reuses the one above.
        const uint32_t rows = h / 2;
        const size_t plane = size_t(s->pitch / 2) * rows;
        const uint8_t* crp = s->pixels.data() + size_t(s->pitch) * h;
        const uint32_t cr_row = rows ? (r / 2 < rows ? r / 2 : rows - 1) : 0;
        const size_t at = size_t(cr_row) * (s->pitch / 2) + x / 2;
        if (rows)
          yuv_to_rgb(dst, src[x], (crp + plane)[at], crp[at]);
        else
          yuv_to_rgb(dst, src[x], 128, 128);
      } else {
        uint32_t v = 0;
        std::memcpy(&v, src + size_t(x) * info.out_bytes, info.out_bytes);
        for (uint32_t c = 0; c < 3; ++c) {
          const uint32_t bits = 8 - l.drop[c];
          dst[c] = widen((v >> l.shift[c]) & ((1u << bits) - 1), bits);
        }
        if (s->rgba) {
          const uint32_t bits = 8 - l.drop[vexo::CH_ALPHA];
          dst[3] = widen((v >> l.shift[vexo::CH_ALPHA]) & ((1u << bits) - 1), bits);
        }
      }
      if (s->rgba && (t < 5 || t > 8)) dst[3] = 255;
    }
  }
}

bool write_png(PngState* s, const char* path) {
  OutputFile out{};
  if (!output_open(&out, path)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "vexotool decode: %s: cannot write the PNG\n", path);
    png_destroy_write_struct(&png, &info);
    output_abandon(&out);
    return false;
  }
  png_init_io(png, out.file);
  png_set_IHDR(png, info, s->width, s->height, 8, s->rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = size_t(s->width) * (s->rgba ? 4 : 3);
  for (uint32_t r = 0; r < s->height; ++r) png_write_row(png, s->image.data() + r * row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return output_commit(&out);
}

bool png_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PngState*>(sink->state);
  const vexo::Movie* m = vexo::movie_of(movie);
  if (!m->frame_buffers) {
    std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", s->dir.c_str());
    return false;
  }
  const bool alpha = m->frame_buffers->sets[0].planes[vexo::PLANE_ALPHA].pixels != nullptr;
  s->type = s->format >= 0 ? uint32_t(s->format) : (alpha ? vexo::SURFACE_RGBA32 : vexo::SURFACE_RGB24);
  s->rgba = alpha && s->type >= 5 && s->type <= 8;
  s->width = m->width;
  s->height = m->height;
  const uint32_t bytes = vexo::surface_info(s->type).out_bytes;
  s->pitch = int32_t((s->width * bytes + 3) & ~3u);
  size_t size = size_t(s->pitch) * s->height;
  if (s->type == vexo::SURFACE_YV12) size += 2 * size_t(s->height / 2) * size_t(s->pitch / 2);
  s->pixels.assign(size, 0);
  s->image.assign(size_t(s->width) * s->height * (s->rgba ? 4 : 3), 0);
  if (mkdir(s->dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "vexotool decode: %s: %s\n", s->dir.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

bool png_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PngState*>(sink->state);
  if (s->width == 0 || s->height == 0) return true;
  // Every frame in full, never skipped: the files must show each picture.
  vexo::copy_to_buffer(movie, s->pixels.data(), s->pitch, s->height, s->width, s->height,
                       s->type | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
  expand(s);
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06u.png", ++s->frames);
  return write_png(s, (s->dir + name).c_str());
}

void png_destroy(DecodeSink* sink) { delete static_cast<PngState*>(sink->state); }

}  // namespace

bool make_png_sink(DecodeSink* out, const char* dir, const char* format) {
  int type = -1;
  if (format) {
    type = parse_format(format);
    if (type < 0) {
      std::fprintf(stderr,
                   "vexotool decode: unknown --format '%s' (a number 0-15 or one of rgb332, "
                   "bgr24, rgb24, bgrx32, rgbx32, bgra32, rgba32, argb4444, argb1555, rgb555, "
                   "rgb565, rgb655, rgb664, yuy2, uyvy, yv12)\n",
                   format);
      return false;
    }
  }
  auto* s = new (std::nothrow) PngState{};
  if (!s) return false;
  s->dir = dir;
  s->format = type;
  *out = DecodeSink{s, nullptr, png_open, png_frame, nullptr, png_destroy};
  return true;
}

}  // namespace vexotool
