/*
 * Reads a YUV4MPEG2 stream front to back and delivers every picture as 4:2:0. y4m_open parses the
 * header line into the reader, and its size and chroma format then fix how many bytes y4m_read
 * takes for each frame. A failed open closes the file itself, while an error from y4m_read leaves
 * it open for the caller to close.
 */
#include "sdk/encode/y4m_reader.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vexo {
namespace {

// Succeeds only if a newline is found, and leaves it out of the line. Text cut off by the end of
// the file fails, as does a line longer than limit, which keeps a binary file from being gathered
// into memory.
bool read_line(FILE* f, std::string& line, size_t limit) {
  line.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
    if (line.size() > limit) return false;
  }
  return false;
}

// Size of both chroma planes together, with odd dimensions rounded up: a 5 × 3 picture has 12
// bytes in 4:2:0, 18 in 4:2:2 and 30 in 4:4:4.
size_t chroma_bytes(const Y4mReader& r) {
  size_t w = r.width, h = r.height;
  switch (r.chroma) {
    case Y4M_420:
      return 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case Y4M_422:
      return 2 * ((w + 1) / 2) * h;
    case Y4M_444:
      return 2 * w * h;
    default:
      return 0;
  }
}

}  // namespace

bool y4m_parse_header(const std::string& line, Y4mReader& r, std::string& err) {
  const std::string& p = r.path;
  if (line.compare(0, 10, "YUV4MPEG2 ") != 0 && line != "YUV4MPEG2") {
    err = p + ": not a YUV4MPEG2 file";
    return false;
  }
  // Skips the nine characters of the signature; a bare signature leaves an empty string and fails
  // below for want of a size.
  std::istringstream in(line.substr(9));
  std::string tok;
  bool have_w = false, have_h = false;
  while (in >> tok) {
    char k = tok[0];
    std::string v = tok.substr(1);
    char* end = nullptr;
    if (k == 'W' || k == 'H') {
      unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // A character left after the digits refuses the value. strtoul accepts a minus sign, but the
      // wrapped result is then over the limit.
      if (v.empty() || *end || n == 0 || n > 1000000) {
        err = p + ": bad picture size '" + tok + "'";
        return false;
      }
      (k == 'W' ? r.width : r.height) = static_cast<uint32_t>(n);
      (k == 'W' ? have_w : have_h) = true;
    } else if (k == 'F') {
      // The denominator stays 0 when there is no colon, so F25 is refused like F25:0, while
      // F30000:1001 passes.
      unsigned long a = std::strtoul(v.c_str(), &end, 10), b = 0;
      if (*end == ':') b = std::strtoul(end + 1, &end, 10);
      if (*end || !a || !b || a > 0xFFFFFFFFul || b > 0xFFFFFFFFul) {
        err = p + ": bad frame rate '" + tok + "'";
        return false;
      }
      r.rate_num = static_cast<uint32_t>(a);
      r.rate_den = static_cast<uint32_t>(b);
    } else if (k == 'C') {
      // The 4:2:0 variants are read alike, without regard to where their chroma samples sit. A
      // header without this tag keeps the reader's 4:2:0 default.
      if (v == "420jpeg" || v == "420paldv" || v == "420mpeg2" || v == "420")
        r.chroma = Y4M_420;
      else if (v == "422")
        r.chroma = Y4M_422;
      else if (v == "444")
        r.chroma = Y4M_444;
      else if (v == "mono")
        r.chroma = Y4M_MONO;
      else {
        err = p + ": unsupported colour space '" + v + "' (8-bit 420, 422, 444 or mono)";
        return false;
      }
    } else if (k == 'I') {
      // An absent or unknown interlacing mode is taken as progressive. Tags with other letters are
      // skipped.
      if (v != "p" && v != "?") {
        err = p + ": interlaced pictures are not supported";
        return false;
      }
    }
  }
  if (!have_w || !have_h) {
    err = p + ": the header gives no picture size";
    return false;
  }
  return true;
}

bool y4m_open(Y4mReader& r, const char* path, std::string& err) {
  // This overwrites the file pointer, so a reader that is still open has to be closed first.
  r = Y4mReader();
  r.path = path;
  r.file = std::fopen(path, "rb");
  if (!r.file) {
    err = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  if (!read_line(r.file, line, 4096)) {
    err = r.path + ": not a YUV4MPEG2 file (no header line)";
    y4m_close(r);
    return false;
  }
  if (!y4m_parse_header(line, r, err)) {
    y4m_close(r);
    return false;
  }
  return true;
}

int y4m_read(Y4mReader& r, Picture420& pic, std::string& err) {
  std::string line;
  // Looks one byte ahead, so that a stream ending between frames returns 0 and not a
  // missing-header error.
  int c = std::fgetc(r.file);
  if (c == EOF) return 0;
  std::ungetc(c, r.file);
  // Only the first five characters are compared; parameters after FRAME are ignored.
  if (!read_line(r.file, line, 4096) || line.compare(0, 5, "FRAME") != 0) {
    err = r.path + ": frame " + std::to_string(r.frames_read + 1) + " has no FRAME header";
    return -1;
  }
  const size_t w = r.width, h = r.height, luma = w * h;
  const size_t total = luma + chroma_bytes(r);
  r.raw.resize(total);
  if (std::fread(r.raw.data(), 1, total, r.file) != total) {
    err = r.path + ": frame " + std::to_string(r.frames_read + 1) + " is truncated";
    return -1;
  }
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  pic.width = r.width;
  pic.height = r.height;
  pic.y.assign(r.raw.begin(), r.raw.begin() + luma);
  pic.cb.resize(cw * ch);
  pic.cr.resize(cw * ch);
  const uint8_t* u = r.raw.data() + luma;
  switch (r.chroma) {
    case Y4M_420:
      std::memcpy(pic.cb.data(), u, cw * ch);
      std::memcpy(pic.cr.data(), u + cw * ch, cw * ch);
      break;
    case Y4M_422:
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* s = u + plane * cw * h;
        uint8_t* d = plane ? pic.cr.data() : pic.cb.data();
        for (size_t y = 0; y < ch; ++y) {
          // With an odd height the last row is averaged with itself: for 5 rows, the third output
          // row uses row 4 twice. The added 1 below rounds halves up, so 10 and 11 give 11.
          size_t y1 = std::min(2 * y + 1, h - 1);
          for (size_t x = 0; x < cw; ++x)
            d[y * cw + x] = static_cast<uint8_t>((s[2 * y * cw + x] + s[y1 * cw + x] + 1) / 2);
        }
      }
      break;
    case Y4M_444:
      for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* s = u + plane * luma;
        uint8_t* d = plane ? pic.cr.data() : pic.cb.data();
        for (size_t y = 0; y < ch; ++y)
          for (size_t x = 0; x < cw; ++x) {
            // Averages a 2 × 2 block, repeating the last column or row where the size is odd. The
            // added 2 rounds to nearest: 10, 10, 11 and 11 sum to 42 and give 11.
            size_t x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
            d[y * cw + x] = static_cast<uint8_t>((s[2 * y * w + 2 * x] + s[2 * y * w + x1] +
                                                  s[y1 * w + 2 * x] + s[y1 * w + x1] + 2) /
                                                 4);
          }
      }
      break;
    case Y4M_MONO:
      // 128 is neutral chroma, so a monochrome picture stays gray.
      std::memset(pic.cb.data(), 128, cw * ch);
      std::memset(pic.cr.data(), 128, cw * ch);
      break;
  }
  // Counted only after success, which is why the error messages above add 1 to name the failing
  // frame.
  ++r.frames_read;
  return 1;
}

void y4m_close(Y4mReader& r) {
  if (r.file) std::fclose(r.file);
  // Clearing the pointer makes a second close do nothing.
  r.file = nullptr;
}

}  // namespace vexo
