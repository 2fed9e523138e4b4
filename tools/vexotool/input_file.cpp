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

bool read_all(int fd, uint8_t** data, uint64_t* size, uint64_t limit) {
  uint64_t capacity = 1 << 16, used = 0;
  auto* p = static_cast<uint8_t*>(std::malloc(capacity));
  if (!p) return errno = ENOMEM, false;
  for (;;) {
    if (used > limit) {
      std::free(p);
      return errno = EFBIG, false;
    }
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

bool input_prepare(MovieInput* in, const char* name, uint64_t offset, bool has_offset,
                   const char* command) {
  *in = MovieInput{name, nullptr, 0, offset, has_offset};
  int fd = STDIN_FILENO;
  const bool standard_input = !std::strcmp(name, "-");
  if (!standard_input) {
    struct stat st;
    // Regular files, folders and missing names go to the engine, which says
    // what it makes of them.
    if (stat(name, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(command, name, std::strerror(errno));
    const int fl = fcntl(fd, F_GETFL);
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

void input_release(MovieInput* in) {
  std::free(in->image);
  in->image = nullptr;
}

}  // namespace vexotool
