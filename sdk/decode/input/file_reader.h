// The engine's own input provider: reads a movie through a file descriptor
// (opened by name, or the caller's), keeping a read-ahead ring.
#pragma once

#include <cstdint>

#include <vexo/movie.h>

namespace vexo {

constexpr uint32_t POSITION_CURRENT = 0xFFFFFFFF;  // read_header/read_frame: no seek

// Kept in the provider's room of the record.
struct FileReaderState {
  uint32_t last_frame_number;  // previous read_frame's frame, to notice loops
  uint32_t repositions;        // device seeks made by read_frame
  uint32_t device_reads;       // device reads of any kind
  uint32_t loop_touches;       // reads of the bytes before the first frame
  uint8_t scratch[32];
};

inline FileReaderState* file_reader_state(InputProvider* io) {
  static_assert(sizeof(FileReaderState) <= sizeof(io->provider_data));
  return reinterpret_cast<FileReaderState*>(io->provider_data);
}

// InputProviderOpen of the file reader.
uint32_t file_reader_open(InputProvider* io, const void* name, uint32_t flags);

// One device read at the movie offset position (from the movie's first
// byte); loops over short transfers. Returns the bytes read.
uint32_t device_read(InputProvider* io, uint64_t position, void* destination, uint32_t size);

// Ring operations (read_ahead.cpp).
uint32_t ring_get_buffer_size(InputProvider* io, uint32_t requested);
void ring_set_info(InputProvider* io, void* memory, uint32_t size, uint32_t file_size,
                   uint32_t simulated_rate);
uint32_t ring_read_frame(InputProvider* io, uint32_t frame_number, uint32_t offset,
                         void* destination, uint32_t size);
uint32_t ring_background_read(InputProvider* io);

}  // namespace vexo
