// Movies made in code for the container, open and IO tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/encode/container_writer.h"

namespace vexo_test {

// A file under the temporary directory, removed when the object goes.
struct TempFile {
  std::string path;
  explicit TempFile(const char* tag);
  TempFile(const char* tag, const std::vector<uint8_t>& bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void write(const std::vector<uint8_t>& bytes) const;
};

// Packet bytes that differ per frame and position, so a misplaced copy shows.
std::vector<uint8_t> patterned_bytes(uint32_t frame, uint32_t size);

// A revision-'i' movie of the given packet sizes (frame 1 is a keyframe),
// width × height at rate_dividend / rate_divider.
vexo::MovieLayout patterned_movie(const std::vector<uint32_t>& sizes, uint32_t width = 64,
                                  uint32_t height = 48, uint32_t rate_dividend = 25,
                                  uint32_t rate_divider = 1);

// Header of a well-formed small movie, to be changed field by field.
vexo::ContainerHeader valid_header();

// Bytes of a container whose header is h, with audio_track_count empty
// tracks (when at most 256) and an index of
// index_capacity + 1 entries starting at the first frame offset, each frame
// two bytes, padded with zeros to file_size_minus_8 + 8 bytes at most
// (limit caps the file's length).
std::vector<uint8_t> container_for_header(const vexo::ContainerHeader& h, size_t limit = 1 << 24);

// Number of open file descriptors of this process.
int open_descriptor_count();

}  // namespace vexo_test
