// --planes and --y4m outputs of `vexotool decode`. Each frame is packed into
// one buffer and written whole by the output's writer thread while the next
// frame decodes.
#include <cstdio>
#include <cstring>
#include <new>

#include <vexo/vexo.h>

#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/frame_writer.h"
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

const char kY4mFrameMark[] = "FRAME\n";

struct PlaneFile {
  OutputFile out;
  bool with_alpha;
  bool y4m;
  Piece pieces[4];
  uint32_t piece_count;
  size_t frame_bytes;
  FrameWriter writer;
};

bool planes_of(vexo::MovieHandle* movie, const char* path, vexo::FramePlanes* planes) {
  if (vexo::get_frame_planes(movie, planes)) return true;
  std::fprintf(stderr, "vexotool decode: %s: the movie has no decoded planes\n", path);
  return false;
}

const vexo::PlaneView& view_of(const vexo::FramePlanes& p, PieceSource s) {
  switch (s) {
    case FROM_LUMA: return p.luma;
    case FROM_FIRST_CHROMA: return p.first_chroma;
    case FROM_SECOND_CHROMA: return p.second_chroma;
    default: return p.alpha;
  }
}

void add_piece(PlaneFile* s, PieceSource source, uint32_t width, uint32_t rows) {
  s->pieces[s->piece_count++] = Piece{source, width, rows};
  s->frame_bytes += size_t(width) * rows;
}

// The frame's layout is fixed for the movie; the writer gets buffers of its size.
bool file_open(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  s->piece_count = 0;
  s->frame_bytes = 0;
  if (s->y4m) {
    vexo::MovieInfo info;
    vexo::get_movie_info(movie, &info);
    const uint32_t w = info.stored_width, h = info.stored_height;
    char header[128];
    const int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n",
                                w, h, movie->rate_dividend, movie->rate_divider);
    if (!output_write(&s->out, header, uint32_t(n))) return false;
    s->frame_bytes = sizeof kY4mFrameMark - 1;
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    add_piece(s, FROM_LUMA, w, h);
    add_piece(s, p.first_chroma_is_cb ? FROM_FIRST_CHROMA : FROM_SECOND_CHROMA, cw, ch);
    add_piece(s, p.first_chroma_is_cb ? FROM_SECOND_CHROMA : FROM_FIRST_CHROMA, cw, ch);
  } else {
    for (PieceSource src : {FROM_LUMA, FROM_FIRST_CHROMA, FROM_SECOND_CHROMA, FROM_ALPHA}) {
      const vexo::PlaneView& v = view_of(p, src);
      if (src == FROM_ALPHA && !(s->with_alpha && v.pixels)) continue;
      add_piece(s, src, v.width, v.height);
    }
  }
  return frame_writer_start(&s->writer, &s->out, s->frame_bytes);
}

// Copies the frame's rows into one buffer, pitch dropped.
uint8_t* pack_frame(const PlaneFile* s, const vexo::FramePlanes& p, uint8_t* at) {
  if (s->y4m) {
    std::memcpy(at, kY4mFrameMark, sizeof kY4mFrameMark - 1);
    at += sizeof kY4mFrameMark - 1;
  }
  for (uint32_t i = 0; i < s->piece_count; ++i) {
    const Piece& piece = s->pieces[i];
    const vexo::PlaneView& v = view_of(p, piece.source);
    if (!v.pixels) {  // a plane the movie does not decode shows as neutral
      std::memset(at, 128, size_t(piece.width) * piece.rows);
      at += size_t(piece.width) * piece.rows;
      continue;
    }
    for (uint32_t y = 0; y < piece.rows; ++y, at += piece.width)
      std::memcpy(at, v.pixels + size_t(y) * v.pitch, piece.width);
  }
  return at;
}

bool file_frame(DecodeSink* sink, vexo::MovieHandle* movie) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  vexo::FramePlanes p;
  if (!planes_of(movie, s->out.path, &p)) return false;
  uint8_t* buffer = frame_writer_next(&s->writer);
  if (!buffer) return false;
  return frame_writer_send(&s->writer, size_t(pack_frame(s, p, buffer) - buffer));
}

bool file_finish(DecodeSink* sink, vexo::MovieHandle*) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  const bool written = frame_writer_drain(&s->writer);
  frame_writer_stop(&s->writer);
  return written && output_commit(&s->out);
}

void file_destroy(DecodeSink* sink) {
  auto* s = static_cast<PlaneFile*>(sink->state);
  frame_writer_stop(&s->writer);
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
  *out = DecodeSink{s, nullptr, file_open, file_frame, file_finish, file_destroy, nullptr};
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
