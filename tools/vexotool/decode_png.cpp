// --png DIR [--format TYPE] of `vexotool decode`: every frame goes through
// copy_to_buffer in the chosen pixel format and is written as
// DIR/frame_000001.png, ... (RGBA when the movie has an alpha plane and the
// format carries alpha, else RGB).
#include <png.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/temp_registry.h"

namespace vexotool {
namespace {

const char* const kFormatNames[16] = {
    "rgb332",   "bgr24",  "rgb24",  "bgrx32", "rgbx32", "bgra32", "rgba32", "argb4444",
    "argb1555", "rgb555", "rgb565", "rgb655", "rgb664", "yuy2",   "uyvy",   "yv12"};

// Where each pixel format keeps its channels: bytes per pixel, then the
// lowest bit and the bit count of red, green, blue and alpha (0 bits: none).
struct FormatLayout {
  uint8_t bytes;
  uint8_t shift[4];
  uint8_t bits[4];
};

const FormatLayout kLayouts[16] = {
    {1, {0, 3, 6, 0}, {3, 3, 2, 0}},   {3, {16, 8, 0, 0}, {8, 8, 8, 0}},
    {3, {0, 8, 16, 0}, {8, 8, 8, 0}},  {4, {16, 8, 0, 0}, {8, 8, 8, 0}},
    {4, {0, 8, 16, 0}, {8, 8, 8, 0}},  {4, {16, 8, 0, 24}, {8, 8, 8, 8}},
    {4, {0, 8, 16, 24}, {8, 8, 8, 8}}, {2, {8, 4, 0, 12}, {4, 4, 4, 4}},
    {2, {10, 5, 0, 15}, {5, 5, 5, 1}}, {2, {10, 5, 0, 0}, {5, 5, 5, 0}},
    {2, {11, 5, 0, 0}, {5, 6, 5, 0}},  {2, {10, 5, 0, 0}, {6, 5, 5, 0}},
    {2, {10, 4, 0, 0}, {6, 6, 4, 0}},  {2, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {2, {0, 0, 0, 0}, {0, 0, 0, 0}},   {1, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// A format name (case-insensitive) or its number 0-15; -1 if neither.
int parse_format(const char* text) {
  for (int i = 0; i < 16; ++i)
    if (strcasecmp(text, kFormatNames[i]) == 0) return i;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end != text && *end == 0 && v >= 0 && v < 16) return int(v);
  return -1;
}

// Frames are written into a temporary folder beside DIR and moved into DIR
// when the last one is done, so a failure or a signal leaves no frames.
struct PngState {
  std::string dir;
  std::string temp;  // the temporary folder, empty until open
  int32_t temp_slot = -1;
  int format;  // -1: chosen at open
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

inline void put_rgb(uint8_t* out, uint32_t y, uint32_t cb, uint32_t cr) {
  const uint32_t v = vexo::sample_to_rgb(y, cb, cr);
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
}

// Turns copy_to_buffer's bytes into 8-bit channels.
void expand(PngState* s) {
  const uint32_t ch = s->rgba ? 4 : 3;
  const uint32_t w = s->width, h = s->height, t = s->type;
  const FormatLayout& l = kLayouts[t];
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* src = s->pixels.data() + size_t(r) * s->pitch;
    uint8_t* dst = s->image.data() + size_t(r) * w * ch;
    for (uint32_t x = 0; x < w; ++x, dst += ch) {
      if (t == vexo::SURFACE_YUY2 || t == vexo::SURFACE_UYVY) {
        const uint8_t* pair = src + (x & ~1u) * 2;
        const uint32_t yo = t == vexo::SURFACE_YUY2 ? 0 : 1, co = 1 - yo;
        const bool lone = (x | 1) >= w;
        // A lone last unit carries Cb only.
        put_rgb(dst, pair[(x & 1) * 2 + yo], pair[co], lone ? pair[co] : pair[2 + co]);
      } else if (t == vexo::SURFACE_YV12) {
        // The chroma planes hold h / 2 rows: an odd last row reuses the one above.
        const uint32_t rows = h / 2;
        const size_t plane = size_t(s->pitch / 2) * rows;
        const uint8_t* crp = s->pixels.data() + size_t(s->pitch) * h;
        const uint32_t cr_row = rows ? (r / 2 < rows ? r / 2 : rows - 1) : 0;
        const size_t at = size_t(cr_row) * (s->pitch / 2) + x / 2;
        if (rows)
          put_rgb(dst, src[x], (crp + plane)[at], crp[at]);
        else
          put_rgb(dst, src[x], 128, 128);
      } else {
        uint32_t v = 0;
        std::memcpy(&v, src + size_t(x) * l.bytes, l.bytes);
        for (uint32_t c = 0; c < 3; ++c)
          dst[c] = widen((v >> l.shift[c]) & ((1u << l.bits[c]) - 1), l.bits[c]);
        if (s->rgba) dst[3] = widen((v >> l.shift[3]) & ((1u << l.bits[3]) - 1), l.bits[3]);
      }
      if (s->rgba && l.bits[3] == 0) dst[3] = 255;
    }
  }
}

// libpng's output, keeping the reason of a failed write for the message.
struct PngWriter {
  FILE* file;
  int error;
};

void png_write_bytes(png_structp png, png_bytep data, size_t size) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, w->file) != size) {
    w->error = errno ? errno : EIO;
    png_error(png, "write");
  }
}

void png_flush_bytes(png_structp png) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  if (std::fflush(w->file) != 0) {
    w->error = errno ? errno : EIO;
    png_error(png, "flush");
  }
}

// Errors are reported by the caller; libpng's own text would only repeat them.
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// Writes one frame into path; messages name shown_as, where it will end up.
bool write_png(PngState* s, const char* path, const std::string& shown_as) {
  PngWriter w{std::fopen(path, "wbx"), 0};
  if (!w.file) {
    std::fprintf(stderr, "vexotool decode: cannot create %s: %s\n", shown_as.c_str(),
                 std::strerror(errno));
    return false;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(w.file);
    std::fprintf(stderr, "vexotool decode: cannot write %s: %s\n", shown_as.c_str(),
                 w.error ? std::strerror(w.error) : "the PNG library failed");
    return false;
  }
  png_set_write_fn(png, &w, png_write_bytes, png_flush_bytes);
  png_set_IHDR(png, info, s->width, s->height, 8,
               s->rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = size_t(s->width) * (s->rgba ? 4 : 3);
  for (uint32_t r = 0; r < s->height; ++r) png_write_row(png, s->image.data() + r * row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  errno = 0;
  const bool flushed = std::fflush(w.file) == 0;
  const int err = errno;
  if (std::fclose(w.file) != 0 || !flushed) {
    std::fprintf(stderr, "vexotool decode: cannot write %s: %s\n", shown_as.c_str(),
                 std::strerror(flushed ? errno : err));
    return false;
  }
  return true;
}

// The temporary folder: exclusive, with the permissions a plain mkdir gives.
bool make_temp_folder(PngState* s) {
  std::string base = s->dir;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::vector<char> name(base.begin(), base.end());
  const char suffix[] = ".partXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  {
    TempGuard guard;
    if (!mkdtemp(name.data())) {
      std::fprintf(stderr, "vexotool decode: cannot create %s: %s\n", s->dir.c_str(),
                   std::strerror(errno));
      return false;
    }
    s->temp_slot = temp_register(name.data(), TEMP_FRAME_FOLDER);
  }
  s->temp = name.data();
  if (s->temp_slot < 0) {
    std::fprintf(stderr, "vexotool decode: %s: name too long\n", s->dir.c_str());
    rmdir(s->temp.c_str());
    s->temp.clear();
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  chmod(s->temp.c_str(), 0777 & ~mask);
  return true;
}

// Moves the finished frames into DIR: the whole folder when DIR does not
// exist, else frame by frame (replacing frames of an earlier run).
bool move_frames(PngState* s) {
  struct stat st;
  if (lstat(s->dir.c_str(), &st) != 0 && errno == ENOENT) {
    if (std::rename(s->temp.c_str(), s->dir.c_str()) == 0) return true;
  }
  if (stat(s->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? errno : ENOTDIR;
    std::fprintf(stderr, "vexotool decode: %s: %s\n", s->dir.c_str(), std::strerror(err));
    return false;
  }
  std::vector<char> from(s->temp.size() + 32), to(s->dir.size() + 32);
  for (uint32_t n = 1; n <= s->frames; ++n) {
    frame_file_name(from.data(), uint32_t(from.size()), s->temp.c_str(), n);
    frame_file_name(to.data(), uint32_t(to.size()), s->dir.c_str(), n);
    if (std::rename(from.data(), to.data()) != 0) {
      std::fprintf(stderr, "vexotool decode: cannot write %s: %s\n", to.data(),
                   std::strerror(errno));
      return false;
    }
  }
  rmdir(s->temp.c_str());
  return true;
}

bool png_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PngState*>(sink->state);
  vexo::FramePlanes planes;
  if (!vexo::get_frame_planes(movie, &planes)) {
    std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", s->dir.c_str());
    return false;
  }
  const bool alpha = planes.alpha.pixels != nullptr;
  s->type =
      s->format >= 0 ? uint32_t(s->format) : (alpha ? vexo::SURFACE_RGBA32 : vexo::SURFACE_RGB24);
  s->rgba = alpha && kLayouts[s->type].bits[3] != 0;
  s->width = movie->width;
  s->height = movie->height;
  s->pitch = int32_t((s->width * kLayouts[s->type].bytes + 3) & ~3u);
  size_t size = size_t(s->pitch) * s->height;
  if (s->type == vexo::SURFACE_YV12) size += 2 * size_t(s->height / 2) * size_t(s->pitch / 2);
  s->pixels.assign(size, 0);
  s->image.assign(size_t(s->width) * s->height * (s->rgba ? 4 : 3), 0);
  return true;
}

bool png_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PngState*>(sink->state);
  if (s->width == 0 || s->height == 0) return true;
  // Every frame in full, never skipped: the files must show each picture.
  vexo::copy_to_buffer(movie, s->pixels.data(), s->pitch, s->height, s->width, s->height,
                       s->type | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
  expand(s);
  std::vector<char> name(s->temp.size() + 32), shown(s->dir.size() + 32);
  // Counted before the file exists, so a signal while it is written removes it too.
  temp_set_frames(s->temp_slot, ++s->frames);
  frame_file_name(name.data(), uint32_t(name.size()), s->temp.c_str(), s->frames);
  frame_file_name(shown.data(), uint32_t(shown.size()), s->dir.c_str(), s->frames);
  return write_png(s, name.data(), shown.data());
}

bool png_finish(DecodeSink* sink, vexo::MovieHandle*) {
  auto* s = static_cast<PngState*>(sink->state);
  if (!move_frames(s)) return false;
  temp_release(s->temp_slot);
  s->temp_slot = -1;
  s->temp.clear();
  return true;
}

void png_destroy(DecodeSink* sink) {
  auto* s = static_cast<PngState*>(sink->state);
  if (!s->temp.empty()) {
    remove_frame_folder(s->temp.c_str(), s->frames);
    temp_release(s->temp_slot);
  }
  delete s;
}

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
  // Made before any decode thread runs, so the signal mask covers the whole
  // process while the folder is made and registered.
  if (!make_temp_folder(s)) {
    delete s;
    return false;
  }
  *out = DecodeSink{s, nullptr, png_open, png_frame, png_finish, png_destroy, nullptr, nullptr};
  return true;
}

}  // namespace vexotool
