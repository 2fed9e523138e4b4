// The movie a command reads. A regular file is opened by the engine under its
// name; "-" (standard input), a FIFO, a pipe or a device is read to its end
// into memory first and opened from there with its length, so a reader never
// waits for a writer that does not come and never seeks where it cannot.
#pragma once

#include <cstdint>

namespace vexo {
struct MovieHandle;
}

namespace vexotool {

struct MovieInput {
  const char* name;  // as given, for messages
  uint8_t* image;    // the whole content read into memory, or null
  uint64_t size;
  uint64_t offset;  // where the movie starts in the file
  bool has_offset;
  const char* command;  // for messages
  int fd = -1;          // the file itself, opened by input_read on first use
};

// Reads a stream input into memory. False, with a message naming the input
// and the system's reason, when it cannot be read.
bool input_prepare(MovieInput* in, const char* name, uint64_t offset, bool has_offset,
                   const char* command);

// Opens the movie (the offset and the memory image's length applied). Null,
// with the engine's text printed alone on stderr, on failure.
vexo::MovieHandle* input_open(const MovieInput* in, uint32_t flags);

// Reads bytes at an offset from the movie's first byte, from the memory image
// or the file itself. False, with a message naming the input and the reason,
// when they cannot all be read.
bool input_read(MovieInput* in, uint64_t at, void* data, uint32_t bytes);

void input_release(MovieInput* in);

// The most a movie can hold: its header counts bytes in 32 bits.
constexpr uint64_t kMaxMovieBytes = uint64_t(1) << 32;

// Reads all of descriptor fd into a new malloc'd block: false with errno
// (EFBIG past limit bytes).
bool read_all(int fd, uint8_t** data, uint64_t* size, uint64_t limit = kMaxMovieBytes);

}  // namespace vexotool
