#include "tools/vexotool/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vexotool {

bool output_open(OutputFile* out, const char* path) {
  *out = OutputFile{path, nullptr, nullptr, false};
  if (!std::strcmp(path, "-")) {
    out->file = stdout;
    return true;
  }
  const size_t n = std::strlen(path);
  out->temp_path = static_cast<char*>(std::malloc(n + 16));
  if (!out->temp_path) return false;
  std::memcpy(out->temp_path, path, n);
  std::memcpy(out->temp_path + n, ".partXXXXXX", 12);
  const int fd = mkstemp(out->temp_path);
  if (fd >= 0) {
    // mkstemp makes the file private; give it the mode a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  if (fd < 0 || !(out->file = fdopen(fd, "wb"))) {
    std::fprintf(stderr, "vexotool: cannot create %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlink(out->temp_path);
    }
    std::free(out->temp_path);
    out->temp_path = nullptr;
    return false;
  }
  return true;
}

bool output_write(OutputFile* out, const void* data, uint32_t bytes) {
  if (out->failed) return false;
  if (std::fwrite(data, 1, bytes, out->file) == bytes) return true;
  std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(errno));
  out->failed = true;
  return false;
}

bool output_rewrite(OutputFile* out, uint64_t offset, const void* data, uint32_t bytes) {
  if (out->failed) return false;
  if (!out->temp_path) return true;
  const long end = std::ftell(out->file);
  if (end < 0 || std::fseek(out->file, long(offset), SEEK_SET) != 0 ||
      std::fwrite(data, 1, bytes, out->file) != bytes || std::fseek(out->file, end, SEEK_SET) != 0) {
    std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(errno));
    out->failed = true;
    return false;
  }
  return true;
}

bool output_commit(OutputFile* out) {
  if (!out->file) return !out->failed;
  if (!out->temp_path) {
    const bool ok = std::fflush(out->file) == 0 && !out->failed;
    out->file = nullptr;
    return ok;
  }
  bool ok = !out->failed && std::fflush(out->file) == 0;
  ok = (std::fclose(out->file) == 0) && ok;
  out->file = nullptr;
  if (ok && std::rename(out->temp_path, out->path) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(errno));
    unlink(out->temp_path);
    out->failed = true;
  }
  std::free(out->temp_path);
  out->temp_path = nullptr;
  return ok;
}

void output_abandon(OutputFile* out) {
  if (out->file && out->temp_path) {
    std::fclose(out->file);
    unlink(out->temp_path);
  }
  out->file = nullptr;
  std::free(out->temp_path);
  out->temp_path = nullptr;
}

}  // namespace vexotool
