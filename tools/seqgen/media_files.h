// Y4M and WAV writers, and the photo loader (through djpeg).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace seqgen {

struct Yuv {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> y, u, v;  // 4:2:0, chroma (w + 1) / 2 × (h + 1) / 2
  void resize(uint32_t W, uint32_t H) {
    w = W;
    h = H;
    y.assign(size_t(W) * H, 0);
    u.assign(size_t((W + 1) / 2) * ((H + 1) / 2), 128);
    v.assign(u.size(), 128);
  }
};

struct Y4mWriter {
  FILE* f = nullptr;
  bool open(const std::string& path, uint32_t w, uint32_t h, uint32_t num, uint32_t den);
  bool write(const Yuv& pic);
  bool close();
};

bool write_wav(const std::string& path, uint32_t rate, uint32_t channels,
               const std::vector<int16_t>& samples);

// A full-resolution photo in planar YCbCr 4:4:4 (JPEG's full-range matrix).
struct Photo {
  uint32_t w = 0, h = 0;
  std::vector<float> y, cb, cr;
};
bool load_photo(const std::string& path, Photo& photo, std::string& err);

// The photograph the sequences use, from a Debian desktop-background package.
extern const char* const kDefaultPhoto;

}  // namespace seqgen
