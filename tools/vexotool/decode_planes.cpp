// --planes and --y4m outputs of `vexotool decode`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <vexo/vexo.h>

#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

struct PlaneFile {
  OutputFile out;
  bool with_alpha;
};

// Writes width bytes of each of rows rows of a plane.
bool write_rows(OutputFile* out, const vexo::PlaneView& plane, uint32_t width, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y)
    if (!output_write(out, plane.pixels + size_t(y) * plane.pitch, width)) return false;
  return true;
}

bool planes_of(vexo::MovieHandle* movie, const char* path, vexo::FramePlanes* planes) {
  if (vexo::get_frame_planes(movie, planes)) return true;
  std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", path);
  return false;
}

bool write_plane(OutputFile* out, const vexo::PlaneView& plane) {
  return write_rows(out, plane, plane.width, plane.height);
}

bool planes_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  bool ok = write_plane(&s->out, p.luma) && write_plane(&s->out, p.first_chroma) &&
            write_plane(&s->out, p.second_chroma);
  if (ok && s->with_alpha && p.alpha.pixels) ok = write_plane(&s->out, p.alpha);
  return ok;
}

bool y4m_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::MovieInfo info;
  vexo::get_movie_info(movie, &info);
  char header[128];
  const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n",
                              info.stored_width, info.stored_height, movie->rate_dividend,
                              movie->rate_divider);
  return output_write(&s->out, header, uint32_t(n));
}

bool y4m_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::MovieInfo info;
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  vexo::get_movie_info(movie, &info);
  const vexo::PlaneView& cb = p.first_chroma_is_cb ? p.first_chroma : p.second_chroma;
  const vexo::PlaneView& cr = p.first_chroma_is_cb ? p.second_chroma : p.first_chroma;
  const uint32_t w = info.stored_width, h = info.stored_height;
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  return output_write(&s->out, "FRAME\n", 6) && write_rows(&s->out, p.luma, w, h) &&
         write_rows(&s->out, cb, cw, ch) && write_rows(&s->out, cr, cw, ch);
}

bool file_finish(DecodeSink* sink, vexo::MovieHandle*) {
  return output_commit(&static_cast<PlaneFile*>(sink->state)->out);
}

void file_destroy(DecodeSink* sink) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  output_abandon(&s->out);
  delete s;
}

bool make_file_sink(DecodeSink* out, const char* path, bool with_alpha,
                    bool (*on_open)(DecodeSink*, vexo::MovieHandle*),
                    bool (*on_frame)(DecodeSink*, vexo::MovieHandle*)) {
  auto* s = new (std::nothrow) PlaneFile{};
  if (!s || !output_open(&s->out, path)) {
    delete s;
    return false;
  }
  s->with_alpha = with_alpha;
  *out = DecodeSink{s, nullptr, on_open, on_frame, file_finish, file_destroy, nullptr};
  return true;
}

}  // namespace

bool make_planes_sink(DecodeSink* out, const char* path, bool with_alpha) {
  return make_file_sink(out, path, with_alpha, nullptr, planes_frame);
}

bool make_y4m_sink(DecodeSink* out, const char* path) {
  return make_file_sink(out, path, false, y4m_open, y4m_frame);
}

}  // namespace vexotool
