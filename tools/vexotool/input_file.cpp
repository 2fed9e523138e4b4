/*
 * Gives a command its movie either by file name or as a memory image. input_prepare decides which:
 * a regular file is only checked for access, while other inputs are read whole by read_all, with
 * the bytes before the offset removed. From then on a non-null image tells input_open and
 * input_read which source to use, and input_release frees what was taken.
 */
#include "tools/vexotool/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/vexo.h>

namespace vexotool {

// On success the caller owns the block and must free it; on failure data and size are left
// untouched.
bool read_all(int fd, uint8_t** data, uint64_t* size, uint64_t limit) {
  uint64_t capacity = 1 << 16, used = 0;
  auto* p = static_cast<uint8_t*>(std::malloc(capacity));
  if (!p) return errno = ENOMEM, false;
  for (;;) {
    // Tested after each read, so exactly limit bytes pass and one more fails, though up to a
    // buffer's worth may have been read by then.
    if (used > limit) {
      std::free(p);
      return errno = EFBIG, false;
    }
    // Growing a full block keeps the requested length above 0, so a read that returns 0 can only
    // mean the end of the input.
    if (used == capacity) {
      auto* q = static_cast<uint8_t*>(std::realloc(p, capacity * 2));
      if (!q) {
        std::free(p);
        return errno = ENOMEM, false;
      }
      p = q;
      capacity *= 2;
    }
    const ssize_t n = read(fd, p + used, capacity - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because free may change errno.
      const int err = errno;
      std::free(p);
      return errno = err, false;
    }
    used += uint64_t(n);
  }
  *data = p;
  *size = used;
  return true;
}

namespace {

bool fail(const char* command, const char* name, const char* why) {
  std::fprintf(stderr, "vexotool %s: %s: %s\n", command, name, why);
  return false;
}

}  // namespace

// Overwrites the struct without freeing what it held, so release a used one first. The name and
// command pointers are kept, not copied, and must outlive it.
bool input_prepare(MovieInput* in, const char* name, uint64_t offset, bool has_offset,
                   const char* command) {
  *in = MovieInput{name, nullptr, 0, offset, has_offset, command};
  int fd = STDIN_FILENO;
  const bool standard_input = !std::strcmp(name, "-");
  if (!standard_input) {
    struct stat st;
    // Regular files, folders and missing names go to the engine, which says
    // what it makes of them.
    if (stat(name, &st) != 0) return fail(command, name, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(command, name, std::strerror(EISDIR));
    if (S_ISREG(st.st_mode)) {
      // The engine's own message would not say why the file cannot be read.
      fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return fail(command, name, std::strerror(errno));
      // The open was only a test; image stays null, which sends later calls to the file by name.
      close(fd);
      return true;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(command, name, std::strerror(errno));
    const int fl = fcntl(fd, F_GETFL);
    // Blocking mode is restored so that read_all waits for a slow writer instead of failing with
    // EAGAIN.
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      const int err = errno;
      close(fd);
      return fail(command, name, std::strerror(err));
    }
  }
  uint8_t* data = nullptr;
  uint64_t size = 0;
  // A container describes at most 4 GB; an endless device stops there.
  const bool ok = read_all(fd, &data, &size, offset + kMaxMovieBytes);
  const int err = errno;
  if (!standard_input) close(fd);
  if (!ok) return fail(command, name, std::strerror(err));
  if (has_offset) {
    // An offset equal to size passes here, leaves 0 bytes and is refused by the empty check below.
    if (offset > size) {
      std::free(data);
      char why[96];
      std::snprintf(why, sizeof why, "the offset %llu lies past its end (%llu bytes)",
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size));
      return fail(command, name, why);
    }
    // The engine reads a memory image from its first byte.
    std::memmove(data, data + offset, size - offset);
    size -= offset;
  }
  if (size == 0) {
    std::free(data);
    return fail(command, name, "no data (nothing was written to it)");
  }
  in->image = data;
  in->size = size;
  return true;
}

vexo::MovieHandle* input_open(const MovieInput* in, uint32_t flags) {
  const void* name = in->name;
  // The image already starts at the movie, so the offset is applied only when opening by name.
  if (in->image) {
    vexo::set_memory_size(in->size);
    name = in->image;
    flags |= vexo::OPEN_FROM_MEMORY;
  } else if (in->has_offset) {
    vexo::set_file_offset(in->offset);
    flags |= vexo::OPEN_FILE_OFFSET;
  }
  vexo::MovieHandle* m = vexo::open_movie(name, flags);
  if (!m) std::fprintf(stderr, "%s\n", vexo::get_last_error());
  return m;
}

bool input_read(MovieInput* in, uint64_t at, void* data, uint32_t bytes) {
  if (in->image) {
    // Testing at first keeps the subtraction from wrapping. With size 100, at 90 and 20 bytes
    // wanted, 10 remain and the read fails.
    if (at > in->size || in->size - at < bytes) return fail(in->command, in->name, "cut short");
    std::memcpy(data, in->image + at, bytes);
    return true;
  }
  // Opened once and kept for later reads until input_release.
  if (in->fd < 0) {
    in->fd = open(in->name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in->fd < 0) return fail(in->command, in->name, std::strerror(errno));
  }
  const uint64_t base = in->has_offset ? in->offset : 0;
  auto* p = static_cast<uint8_t*>(data);
  for (uint32_t done = 0; done < bytes;) {
    // Short reads continue where they stopped: with base 1000, at 16 and 300 bytes done, the next
    // starts at 1316.
    const ssize_t n = pread(in->fd, p + done, bytes - done, off_t(base + at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(in->command, in->name, n < 0 ? std::strerror(errno) : "cut short");
    done += uint32_t(n);
  }
  return true;
}

// Resetting both fields makes a second call harmless.
void input_release(MovieInput* in) {
  std::free(in->image);
  in->image = nullptr;
  if (in->fd >= 0) close(in->fd);
  in->fd = -1;
}

}  // namespace vexotool
