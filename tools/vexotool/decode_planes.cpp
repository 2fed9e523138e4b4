// --planes and --y4m outputs of `vexotool decode`. Each frame goes out in one
// gathering write of its rows, straight from the decoded planes, while the
// engine decodes the next frame.
#include <sys/uio.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <vexo/vexo.h>

#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/output_file.h"

namespace vexotool {
namespace {

// Where a frame's bytes come from, in the order they are written.
enum PieceSource : uint32_t { FROM_LUMA, FROM_FIRST_CHROMA, FROM_SECOND_CHROMA, FROM_ALPHA };

// width bytes of each of rows rows of one plane.
struct Piece {
  PieceSource source;
  uint32_t width, rows;
};

char kY4mFrameMark[] = "FRAME\n";

struct PlaneFile {
  OutputFile out;
  bool with_alpha;
  bool y4m;
  Piece pieces[4];
  uint32_t piece_count;
  std::vector<iovec> parts;  // room for every row of a frame
  uint32_t pending;          // parts of the frame on_frame took, not yet written
};

bool no_planes(const char* path) {
  std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", path);
  return false;
}

bool planes_of(vexo::MovieHandle* movie, const char* path, vexo::FramePlanes* planes) {
  return vexo::get_frame_planes(movie, planes) || no_planes(path);
}

const vexo::PlaneView& view_of(const vexo::FramePlanes& p, PieceSource s) {
  switch (s) {
    case FROM_LUMA:
      return p.luma;
    case FROM_FIRST_CHROMA:
      return p.first_chroma;
    case FROM_SECOND_CHROMA:
      return p.second_chroma;
    default:
      return p.alpha;
  }
}

// A frame's layout is fixed for the movie, and so is the room for its parts.
bool file_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  s->piece_count = 0;
  auto add = [s](PieceSource source, uint32_t width, uint32_t rows) {
    s->pieces[s->piece_count++] = Piece{source, width, rows};
  };
  if (s->y4m) {
    vexo::MovieInfo info;
    vexo::get_movie_info(movie, &info);
    const uint32_t w = info.stored_width, h = info.stored_height;
    char header[128];
    const int n =
        std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n", w, h,
                      movie->rate_dividend, movie->rate_divider);
    if (!output_write(&s->out, header, uint32_t(n))) return false;
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    add(FROM_LUMA, w, h);
    add(p.first_chroma_is_cb ? FROM_FIRST_CHROMA : FROM_SECOND_CHROMA, cw, ch);
    add(p.first_chroma_is_cb ? FROM_SECOND_CHROMA : FROM_FIRST_CHROMA, cw, ch);
  } else {
    for (PieceSource src : {FROM_LUMA, FROM_FIRST_CHROMA, FROM_SECOND_CHROMA, FROM_ALPHA}) {
      const vexo::PlaneView& v = view_of(p, src);
      if (src == FROM_ALPHA && !(s->with_alpha && v.pixels)) continue;
      add(src, v.width, v.height);
    }
  }
  size_t rows = 1;  // and the Y4M frame mark
  for (uint32_t i = 0; i < s->piece_count; ++i) rows += s->pieces[i].rows;
  s->parts.assign(rows, iovec{});
  return true;
}

// Takes the rows of the current frame; write_frame writes them.
bool file_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  iovec* at = s->parts.data();
  if (s->y4m) *at++ = iovec{kY4mFrameMark, sizeof kY4mFrameMark - 1};
  for (uint32_t i = 0; i < s->piece_count; ++i) {
    const Piece& piece = s->pieces[i];
    const vexo::PlaneView& v = view_of(p, piece.source);
    if (!piece.rows || !piece.width) continue;
    if (!v.pixels) return no_planes(s->out.path);
    uint8_t* row = const_cast<uint8_t*>(v.pixels);
    if (v.pitch == piece.width) {  // rows that follow each other go as one
      *at++ = iovec{row, size_t(piece.width) * piece.rows};
      continue;
    }
    for (uint32_t y = 0; y < piece.rows; ++y, row += v.pitch) *at++ = iovec{row, piece.width};
  }
  s->pending = uint32_t(at - s->parts.data());
  return true;
}

bool file_write(DecodeSink* sink) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  const uint32_t n = s->pending;
  s->pending = 0;
  return output_write_gather(&s->out, s->parts.data(), n);
}

bool file_finish(DecodeSink* sink, vexo::MovieHandle*) {
  return output_commit(&static_cast<PlaneFile*>(sink->state)->out);
}

void file_destroy(DecodeSink* sink) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  output_abandon(&s->out);
  delete s;
}

bool make_file_sink(DecodeSink* out, const char* path, bool with_alpha, bool y4m) {
  auto* s = new (std::nothrow) PlaneFile{};
  if (!s || !output_open(&s->out, path)) {
    delete s;
    return false;
  }
  s->with_alpha = with_alpha;
  s->y4m = y4m;
  *out =
      DecodeSink{s, nullptr, file_open, file_frame, file_finish, file_destroy, nullptr, file_write};
  return true;
}

}  // namespace

bool make_planes_sink(DecodeSink* out, const char* path, bool with_alpha) {
  return make_file_sink(out, path, with_alpha, false);
}

bool make_y4m_sink(DecodeSink* out, const char* path) {
  return make_file_sink(out, path, false, true);
}

}  // namespace vexotool
