// Reading YUV4MPEG2 files: 8-bit 4:2:0 variants directly, 4:4:4, 4:2:2 and
// monochrome converted to 4:2:0. Every failure names the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexo {

struct Picture420 {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;  // chroma (w + 1) / 2 × (h + 1) / 2
};

enum Y4mChroma : uint32_t { Y4M_420, Y4M_422, Y4M_444, Y4M_MONO };

struct Y4mReader {
  FILE* file = nullptr;
  std::string path;
  uint32_t width = 0, height = 0;
  uint32_t rate_num = 25, rate_den = 1;
  Y4mChroma chroma = Y4M_420;
  uint32_t frames_read = 0;
  std::vector<uint8_t> raw;
};

// Opens and parses the stream header. False with err set on failure.
bool y4m_open(Y4mReader& r, const char* path, std::string& err);

// Reads the next picture: 1 read, 0 end of stream, -1 error (err set).
int y4m_read(Y4mReader& r, Picture420& pic, std::string& err);

void y4m_close(Y4mReader& r);

// Parses a stream held in memory (for tests): the same checks as a file.
bool y4m_parse_header(const std::string& line, Y4mReader& r, std::string& err);

}  // namespace vexo
