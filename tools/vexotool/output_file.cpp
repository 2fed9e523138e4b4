#include "tools/vexotool/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/vexotool/temp_registry.h"

namespace vexotool {
namespace {

enum TargetKind { TARGET_NEW, TARGET_REGULAR, TARGET_OTHER };

struct Target {
  std::string path;  // symlinks followed
  TargetKind kind;
  mode_t mode;  // permission bits the finished file gets
};

// Follows symlinks one by one so that a link to a file that does not exist
// yet still names where the file goes. False with errno set.
bool resolve(const char* path, Target* t) {
  std::string cur = path;
  for (int hops = 0; hops < 40; ++hops) {
    // An open descriptor named through /proc (/dev/stdout, /dev/fd/N) is the
    // caller's own stream: written as it is, whatever it leads to.
    if (cur.rfind("/proc/", 0) == 0) {
      *t = Target{cur, TARGET_OTHER, 0};
      return true;
    }
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      const mode_t mask = umask(0);
      umask(mask);
      *t = Target{cur, TARGET_NEW, mode_t(0666 & ~mask)};
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *t = Target{cur, S_ISREG(st.st_mode) ? TARGET_REGULAR : TARGET_OTHER,
                  mode_t(st.st_mode & 07777)};
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(cur.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    std::string next(link, size_t(n));
    if (next[0] != '/') {
      const size_t slash = cur.rfind('/');
      next = (slash == std::string::npos ? std::string() : cur.substr(0, slash + 1)) + next;
    }
    cur = next;
  }
  errno = ELOOP;
  return false;
}

char* copy_text(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

bool open_failed(OutputFile* out, int err) {
  std::fprintf(stderr, "vexotool: cannot create %s: %s\n", out->path, std::strerror(err));
  std::free(out->final_path);
  std::free(out->temp_path);
  out->final_path = out->temp_path = nullptr;
  return false;
}

// A temporary beside the target: exclusive, unpredictable, registered for
// removal before any signal can see it unregistered.
bool open_temporary(OutputFile* out, const Target& t) {
  out->final_path = copy_text(t.path);
  out->temp_path = copy_text(t.path + ".partXXXXXX");
  if (!out->final_path || !out->temp_path) return open_failed(out, ENOMEM);
  int fd;
  {
    TempGuard guard;
    fd = mkstemp(out->temp_path);
    if (fd < 0) return open_failed(out, errno);
    out->temp_slot = temp_register(out->temp_path, TEMP_FILE);
  }
  if (out->temp_slot < 0 || fchmod(fd, t.mode) != 0 || !(out->file = fdopen(fd, "wb"))) {
    const int err = out->temp_slot < 0 ? ENAMETOOLONG : errno;
    close(fd);
    unlink(out->temp_path);
    temp_release(out->temp_slot);
    out->temp_slot = -1;
    return open_failed(out, err);
  }
  return true;
}

void drop_temporary(OutputFile* out) {
  unlink(out->temp_path);
  temp_release(out->temp_slot);
  out->temp_slot = -1;
  std::free(out->temp_path);
  std::free(out->final_path);
  out->temp_path = out->final_path = nullptr;
}

bool write_failed(OutputFile* out) {
  std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(errno));
  out->failed = true;
  return false;
}

// Writes at least this large skip the stream's buffer: one system call for
// a whole frame instead of a copy and a call per buffer's worth.
constexpr uint32_t kDirectWrite = 64 * 1024;

// What the stream holds goes first, then parts straight to the descriptor.
bool write_direct(OutputFile* out, iovec* parts, uint32_t count) {
  if (std::fflush(out->file) != 0) return false;
  const int fd = fileno(out->file);
  const uint32_t most = IOV_MAX;
  for (;;) {
    while (count && parts->iov_len == 0) {
      ++parts;
      --count;
    }
    if (!count) return true;
    const ssize_t n = writev(fd, parts, int(count < most ? count : most));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    // Past the parts written whole, into the one written in part.
    for (size_t left = size_t(n); left;) {
      if (left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts;
        --count;
      } else {
        parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
        parts->iov_len -= left;
        left = 0;
      }
    }
  }
}

}  // namespace

bool output_open(OutputFile* out, const char* path) {
  *out = OutputFile{path, nullptr, nullptr, -1, nullptr, false};
  if (!std::strcmp(path, "-")) {
    out->file = stdout;
    return true;
  }
  Target t;
  if (!resolve(path, &t)) return open_failed(out, errno);
  if (t.kind != TARGET_OTHER) return open_temporary(out, t);
  // Devices, FIFOs and the like are written as they are, never replaced.
  const int fd = open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return open_failed(out, errno);
  if (!(out->file = fdopen(fd, "wb"))) {
    const int err = errno;
    close(fd);
    return open_failed(out, err);
  }
  return true;
}

bool output_write(OutputFile* out, const void* data, uint32_t bytes) {
  if (out->failed) return false;
  if (bytes >= kDirectWrite) {
    iovec part{const_cast<void*>(data), bytes};
    return write_direct(out, &part, 1) || write_failed(out);
  }
  return std::fwrite(data, 1, bytes, out->file) == bytes || write_failed(out);
}

bool output_write_gather(OutputFile* out, iovec* parts, uint32_t count) {
  if (out->failed) return false;
  return write_direct(out, parts, count) || write_failed(out);
}

bool output_make_executable(OutputFile* out) {
  if (!out->temp_path || out->failed) return !out->failed;
  struct stat st;
  const int fd = fileno(out->file);
  if (fstat(fd, &st) != 0 || fchmod(fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) != 0)
    return write_failed(out);
  return true;
}

bool output_can_rewrite(const OutputFile* out) { return out->temp_path != nullptr; }

bool output_rewrite(OutputFile* out, uint64_t offset, const void* data, uint32_t bytes) {
  if (out->failed) return false;
  if (!output_can_rewrite(out)) return true;
  // In place, leaving the position alone: large writes bypass the stream, so
  // its idea of the position is not to be trusted.
  if (std::fflush(out->file) != 0 ||
      pwrite(fileno(out->file), data, bytes, off_t(offset)) != ssize_t(bytes))
    return write_failed(out);
  return true;
}

bool output_commit(OutputFile* out) {
  if (!out->file) return !out->failed;
  bool ok = !out->failed && std::fflush(out->file) == 0;
  int err = errno;
  if (out->file != stdout && std::fclose(out->file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  out->file = nullptr;
  if (ok && out->temp_path && std::rename(out->temp_path, out->final_path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok && !out->failed)
    std::fprintf(stderr, "vexotool: cannot write %s: %s\n", out->path, std::strerror(err));
  if (!ok) out->failed = true;
  if (out->temp_path) {
    if (ok) {
      temp_release(out->temp_slot);
      out->temp_slot = -1;
      std::free(out->temp_path);
      std::free(out->final_path);
      out->temp_path = out->final_path = nullptr;
    } else {
      drop_temporary(out);
    }
  }
  return ok;
}

void output_abandon(OutputFile* out) {
  if (out->file && out->file != stdout) std::fclose(out->file);
  out->file = nullptr;
  if (out->temp_path) drop_temporary(out);
}

}  // namespace vexotool
