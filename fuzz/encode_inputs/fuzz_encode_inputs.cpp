// The input readers of `vexotool encode`. The first byte chooses the reader
// (0 YUV4MPEG2, 1 WAV, 2 PNG), the rest is the file. WAV is parsed from
// memory; the YUV4MPEG2 reader takes a path, so it reads an anonymous memory
// file through /proc/self/fd; PNG frames are read from a folder, so the
// bytes are written to one file in a private temporary folder, removed at exit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/encode/wav_reader.h"
#include "sdk/encode/y4m_reader.h"
#include "tools/vexotool/png_input.h"

namespace {

constexpr int kMaxPictures = 4;

std::string g_folder;  // holds frame.png

void remove_folder() {
  if (g_folder.empty()) return;
  std::remove((g_folder + "/frame.png").c_str());
  rmdir(g_folder.c_str());
}

void read_y4m(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz.y4m", 0);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != ssize_t(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  vexo::Y4mReader r;
  std::string err;
  if (vexo::y4m_open(r, path.c_str(), err)) {
    vexo::Picture420 pic;
    for (int i = 0; i < kMaxPictures && vexo::y4m_read(r, pic, err) == 1; ++i) {
    }
    vexo::y4m_close(r);
  }
  close(fd);
}

void read_wav(const uint8_t* data, size_t size) {
  vexo::WavAudio audio;
  std::string err;
  vexo::parse_wav(data, size, "fuzz.wav", audio, err);
}

void read_png(const uint8_t* data, size_t size) {
  const std::string file = g_folder + "/frame.png";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  vexotool::PngSequence s;
  std::string err;
  if (vexotool::png_sequence_open(s, g_folder, err)) {
    vexo::Picture420 pic;
    std::vector<uint8_t> alpha;
    vexotool::png_sequence_read(s, pic, s.alpha ? &alpha : nullptr, err);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-fuzz-png-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  g_folder = pattern;
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      read_y4m(data + 1, size - 1);
      break;
    case 1:
      read_wav(data + 1, size - 1);
      break;
    default:
      read_png(data + 1, size - 1);
      break;
  }
  return 0;
}
