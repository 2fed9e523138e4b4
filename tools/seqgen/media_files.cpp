/*
 * Writes raw video and 16-bit sound files, and reads a JPEG photo by running djpeg as a child
 * process. A Y4mWriter holds its open file between calls: open writes the stream header, write
 * adds one frame, and close reports whether the file was finished. load_photo reads the child's
 * output through a pipe and turns the RGB into float planes.
 */
#include "tools/seqgen/media_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace seqgen {

const char* const kDefaultPhoto = "/usr/share/backgrounds/mate/nature/Garden.jpg";

bool Y4mWriter::open(const std::string& path, uint32_t w, uint32_t h, uint32_t num, uint32_t den) {
  f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n", w, h, num, den);
  return true;
}

// Needs a successful open first, and a picture of the size given there, since the frame marker
// carries no size.
bool Y4mWriter::write(const Yuv& p) {
  std::fputs("FRAME\n", f);
  std::fwrite(p.y.data(), 1, p.y.size(), f);
  std::fwrite(p.u.data(), 1, p.u.size(), f);
  return std::fwrite(p.v.data(), 1, p.v.size(), f) == p.v.size();
}

bool Y4mWriter::close() {
  // fclose writes out what is still buffered, so a full disk may show only here.
  bool ok = f && std::fclose(f) == 0;
  f = nullptr;
  return ok;
}

bool write_wav(const std::string& path, uint32_t rate, uint32_t channels,
               const std::vector<int16_t>& s) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  uint32_t data = static_cast<uint32_t>(s.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The 36 bytes are the rest of the header: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's own header.
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(static_cast<uint16_t>(channels));
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  std::fwrite(s.data(), 2, s.size(), f);
  return std::fclose(f) == 0;
}

bool load_photo(const std::string& path, Photo& photo, std::string& err) {
  if (access(path.c_str(), R_OK) != 0) {
    err = path +
          ": photo not found (install the Debian package mate-backgrounds, or give --photo FILE)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    err = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  // A copy, because argv needs a char* that is not const.
  std::string p = path;
  char* argv[] = {const_cast<char*>("djpeg"), const_cast<char*>("-pnm"), p.data(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "djpeg", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end, or reading the pipe would never reach the end of the data.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    err = "cannot run djpeg (install libjpeg-turbo-progs)";
    return false;
  }
  FILE* in = fdopen(fds[0], "rb");
  uint32_t w = 0, h = 0, maxv = 0;
  char magic[3] = {};
  bool ok = std::fscanf(in, "%2s %u %u %u", magic, &w, &h, &maxv) == 4 &&
            !std::strcmp(magic, "P6") && maxv == 255;
  // Skips the single whitespace byte between the header and the pixels.
  std::fgetc(in);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  ok = ok && std::fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
  std::fclose(in);
  int status = 0;
  // Waits only after reading: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    err = path + ": djpeg could not decode the photo";
    return false;
  }
  photo.w = w;
  photo.h = h;
  photo.y.resize(size_t(w) * h);
  photo.cb.resize(size_t(w) * h);
  photo.cr.resize(size_t(w) * h);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    float r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    photo.y[i] = 0.299f * r + 0.587f * g + 0.114f * b;
    photo.cb[i] = 128 - 0.168736f * r - 0.331264f * g + 0.5f * b;
    photo.cr[i] = 128 + 0.5f * r - 0.418688f * g - 0.081312f * b;
  }
  return true;
}

}  // namespace seqgen
