// --planes and --y4m outputs of `vexotool decode`.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <vexo/vexo.h>

#include "sdk/decode/movie.h"
#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

using vexo::DecodedPlanes;
using vexo::Movie;
using vexo::PlaneSlot;

struct PlaneFile {
  OutputFile out;
  bool with_alpha;
};

// Writes width bytes of each of rows rows of a plane.
bool write_rows(OutputFile* out, const PlaneSlot& slot, uint32_t width, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y)
    if (!output_write(out, slot.pixels + size_t(y) * slot.pitch, width)) return false;
  return true;
}

const DecodedPlanes* planes_of(vexo::MovieHandle* movie, const char* path) {
  const DecodedPlanes* p = vexo::movie_of(movie)->frame_buffers;
  if (!p) std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", path);
  return p;
}

bool planes_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  const DecodedPlanes* p = planes_of(movie, s->out.path);
  if (!p) return false;
  const auto& set = p->sets[p->current].planes;
  bool ok = write_rows(&s->out, set[vexo::PLANE_LUMA], p->luma_width, p->luma_height) &&
            write_rows(&s->out, set[vexo::PLANE_CHROMA_FIRST], p->chroma_width, p->chroma_height) &&
            write_rows(&s->out, set[vexo::PLANE_CHROMA_SECOND], p->chroma_width, p->chroma_height);
  if (ok && s->with_alpha && set[vexo::PLANE_ALPHA].present)
    ok = write_rows(&s->out, set[vexo::PLANE_ALPHA], p->luma_width, p->luma_height);
  return ok;
}

bool y4m_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  const Movie* m = vexo::movie_of(movie);
  char header[128];
  const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n",
                              m->stored_width, m->stored_height, m->rate_dividend,
                              m->rate_divider);
  return output_write(&s->out, header, uint32_t(n));
}

bool y4m_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  const Movie* m = vexo::movie_of(movie);
  const DecodedPlanes* p = planes_of(movie, s->out.path);
  if (!p) return false;
  const auto& set = p->sets[p->current].planes;
  // The first chroma plane is Cr, except for revisions 'f' and 'g'.
  const bool swapped = (m->open_flags & vexo::OPEN_REVISION_PRE_H) != 0;
  const PlaneSlot& cb = set[swapped ? vexo::PLANE_CHROMA_FIRST : vexo::PLANE_CHROMA_SECOND];
  const PlaneSlot& cr = set[swapped ? vexo::PLANE_CHROMA_SECOND : vexo::PLANE_CHROMA_FIRST];
  const uint32_t cw = (m->stored_width + 1) / 2, ch = (m->stored_height + 1) / 2;
  return output_write(&s->out, "FRAME\n", 6) &&
         write_rows(&s->out, set[vexo::PLANE_LUMA], m->stored_width, m->stored_height) &&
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
  *out = DecodeSink{s, nullptr, on_open, on_frame, file_finish, file_destroy};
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
