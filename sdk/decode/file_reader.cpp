/*
 * Serves a movie from a file descriptor, reading at explicit offsets. file_reader_open settles the
 * descriptor, the base offset and the size, in that order, then fills the provider's callbacks:
 * header reads, close and control come from here, frame reads and read-ahead from the ring
 * functions. device_read adds base_offset, so the positions passed to it count from the movie's
 * start.
 */
#include "sdk/decode/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/profiler.h"
#include "sdk/decode/input_provider.h"

namespace vexo {
namespace {

constexpr uint32_t CONTROL_SUSPEND = 1;
constexpr uint32_t CONTROL_RESUME = 2;
constexpr uint32_t CONTROL_NOW = 0x80000000;

int fd_of(InputProvider* io) { return static_cast<int>(io->file); }

// Bytes of a regular file from base on, at most 4 GB - 1 (the container's
// limit); 0 when unknown (a pipe or a device), which open takes as "trust
// the header".
uint32_t present_bytes(int fd, uint64_t base) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A base at or past the end also gives 0, and the subtraction below cannot wrap.
  if (size <= base) return 0;
  return size - base > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size - base);
}

uint32_t reader_read_header(InputProvider* io, uint32_t offset, void* destination, uint32_t size) {
  io_lock(io);
  if (offset != POSITION_CURRENT && offset != io->device_position) io->device_position = offset;
  VEXO_PROFILE_ZONE_BEGIN("%s %s", "Vexo IO", "read header");
  uint32_t n = device_read(io, io->device_position, destination, size);
  profile_zone_end();
  if (n < size) io->read_error = 1;
  io->device_position += n;
  io->logical_position = io->device_position;
  // With file_size 0 (unknown) this wraps to a huge number, so the ring size becomes the target:
  // at position 44, left is 4294967252.
  uint32_t left = io->file_size - io->device_position;
  io->target_fill = left < io->ring_size ? left : io->ring_size;
  io_unlock(io);
  io_data_read(io, destination, n);
  return n;
}

void reader_close(InputProvider* io) {
  io_lock(io);
  if (!io->keep_open && io->file >= 0) ::close(fd_of(io));
  // A negative file makes later calls of device_read return 0 and keeps a second close from
  // closing the descriptor again.
  io->file = -1;
  io_unlock(io);
}

uint32_t reader_control(InputProvider* io, uint32_t command) {
  // Suspend wins if both bits are set, and a command with neither only reports the current state.
  if (command & CONTROL_SUSPEND) {
    if (!io_load(io->suspended)) io_store(io->suspended, 1);
    if (command & CONTROL_NOW) {
      io_lock(io);  // waits for a read-ahead in progress
      io_unlock(io);
    }
  } else if (command & CONTROL_RESUME) {
    io_store(io->suspended, 0);
    if (command & CONTROL_NOW) ring_background_read(io);
  }
  return io_load(io->suspended);
}

}  // namespace

uint32_t device_read(InputProvider* io, uint64_t position, void* destination, uint32_t size) {
  ++file_reader_state(io)->device_reads;
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t done = 0;
  if (io->file < 0) return 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so the loop goes on until size is reached. End of
    // file or an error ends it early, and callers recognise that by a count below size.
    ssize_t n = ::pread(fd_of(io), out + done, size - done,
                        static_cast<off_t>(io->base_offset + position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint32_t file_reader_open(InputProvider* io, const void* name, uint32_t flags) {
  if (flags & OPEN_FILE_HANDLE) {
    // Here name is not a pointer to text but the descriptor number itself, which stays the
    // caller's to close.
    io->file = reinterpret_cast<intptr_t>(name);
    io->keep_open = 1;
    if (io->file < 0) return 0;
    if (!(flags & OPEN_FILE_OFFSET)) {
      // The movie starts where the descriptor stands; reads use explicit
      // offsets, so the caller's position is never moved.
      off_t here = ::lseek(fd_of(io), 0, SEEK_CUR);
      // A descriptor that cannot seek, such as a pipe, is refused here.
      if (here < 0) return 0;
      io->base_offset = static_cast<uint64_t>(here);
    }
  } else {
    if (!name) return 0;
    int fd = ::open(static_cast<const char*>(name), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    io->file = fd;
    io->keep_open = 0;
  }
  // This applies to named files and handles alike. A named file opened without the flag keeps the
  // base_offset already in the provider.
  if (flags & OPEN_FILE_OFFSET) io->base_offset = io->owner ? io->owner->file_offset : 0;
  io->file_size = present_bytes(fd_of(io), io->base_offset);
  io->read_header = reader_read_header;
  io->read_frame = ring_read_frame;
  io->get_buffer_size = ring_get_buffer_size;
  io->set_info = ring_set_info;
  io->background_read = ring_background_read;
  io->close = reader_close;
  io->control = reader_control;
  return 1;
}

}  // namespace vexo
