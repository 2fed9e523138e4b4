// Part of the public interface; include <vexo/vexo.h>.
//
// Opening and closing movies, the settings consumed by the next open, the
// input-provider record through which all movie data arrives, and the
// process-wide last-error text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexo/export.h"

namespace vexo VEXO_API_NS {

// Open flags (argument of open_movie, kept in MovieHandle::open_flags together
// with the bits that open adds).
constexpr uint32_t OPEN_FILE_OFFSET = 0x20;         // movie starts at set_file_offset's offset
constexpr uint32_t OPEN_KEEP_THREADS = 0x40;        // keep IO/sound threads after the last close
constexpr uint32_t PLAY_LOOPING = 0x80;             // caller will play again from frame 1
constexpr uint32_t OPEN_NO_FRAME_BUFFERS = 0x400;   // no planes: video is never decoded
constexpr uint32_t OPEN_FRAME_RATE = 0x1000;        // use set_frame_rate's rate
constexpr uint32_t OPEN_PRELOAD = 0x2000;           // read all frame data at open, close the input
constexpr uint32_t OPEN_SOUND_TRACKS = 0x4000;      // use set_sound_tracks' list
constexpr uint32_t OPEN_REVISION_PRE_I = 0x8000;    // set by open for revisions f, g, h
constexpr uint32_t OPEN_REVISION_PRE_H = 0x10000;   // set by open for revisions f, g
constexpr uint32_t OPEN_GRAYSCALE = 0x20000;        // luma only (also set from the header)
constexpr uint32_t OPEN_NO_SKIP = 0x80000;          // never skip a frame's copy
constexpr uint32_t OPEN_ALPHA = 0x100000;           // decode alpha (dropped if the file has none)
constexpr uint32_t OPEN_NO_FILL = 0x200000;         // do not fill the read-ahead ring at open
constexpr uint32_t OPEN_SIMULATE = 0x400000;        // throttle reads to set_simulated_rate's rate
constexpr uint32_t OPEN_FILE_HANDLE = 0x800000;     // name is an open file descriptor
constexpr uint32_t OPEN_IO_SIZE = 0x1000000;        // use set_io_buffer_size's size
constexpr uint32_t OPEN_IO_PROVIDER = 0x2000000;    // use set_io_provider's provider
constexpr uint32_t OPEN_FROM_MEMORY = 0x4000000;    // name points to a whole container image
constexpr uint32_t OPEN_NO_IO_THREAD = 0x8000000;   // read on the caller's thread only
constexpr uint32_t OPEN_DISPLAY_MODE = 0x70000000;  // scaling mode 0..7 in bits 28..30
constexpr uint32_t OPEN_DISPLAY_MODE_SHIFT = 28;

// Header video_flags bits.
constexpr uint32_t VIDEO_FLAG_GRAYSCALE = 0x20000;
constexpr uint32_t VIDEO_FLAG_ALPHA = 0x100000;
constexpr uint32_t VIDEO_SCALE_MODE = 0x70000000;  // bits 28..30
constexpr uint32_t VIDEO_SCALE_MODE_SHIFT = 28;

// Audio track rate_and_flags bits (bits 0..15 are the sample rate).
constexpr uint32_t AUDIO_RATE_MASK = 0xFFFF;
constexpr uint32_t AUDIO_FLAG_VARIANT_B = 0x10000000;
constexpr uint32_t AUDIO_FLAG_STEREO = 0x20000000;
constexpr uint32_t AUDIO_FLAG_16BIT = 0x40000000;
constexpr uint32_t AUDIO_FLAG_VARIANT_A = 0x80000000;

// A file descriptor passed as open_movie's name with OPEN_FILE_HANDLE.
inline const void* file_handle_name(int fd) {
  return reinterpret_cast<const void*>(static_cast<intptr_t>(fd));
}

struct MovieHandle;

// The record of input operations embedded in every streaming movie. A
// provider's open function fills the seven operations and whatever fields it
// needs; the engine fills owner and the hooks. The engine reads read_error,
// busy, buffered, target_fill and the counters directly, so a provider keeps
// them current.
struct InputProvider {
  // Provider operations.
  uint32_t (*read_header)(InputProvider* io, uint32_t offset, void* destination, uint32_t size);
  uint32_t (*read_frame)(InputProvider* io, uint32_t frame_number, uint32_t offset,
                         void* destination, uint32_t size);
  uint32_t (*get_buffer_size)(InputProvider* io, uint32_t requested);
  void (*set_info)(InputProvider* io, void* memory, uint32_t size, uint32_t file_size,
                   uint32_t simulated_rate);
  uint32_t (*background_read)(InputProvider* io);  // bytes, 0, or 0xFFFFFFFF when busy
  void (*close)(InputProvider* io);
  uint32_t (*control)(InputProvider* io, uint32_t command);  // 1 if suspended

  // Filled by the engine.
  MovieHandle* owner;
  void (*lock)(InputProvider* io);
  uint32_t (*try_lock)(InputProvider* io);
  void (*unlock)(InputProvider* io);
  void (*wait_unlocked)(InputProvider* io);
  uint32_t (*throttle)(InputProvider* io, uint32_t bytes, uint32_t start_time);
  uint32_t (*timer)();
  void (*data_read)(void* destination, uint32_t bytes);    // caller's, optional
  int32_t (*atomic_add)(uint32_t* target, int32_t delta);  // returns the previous value

  // Kept current by the provider.
  uint32_t read_error;  // sticky: a device read returned fewer bytes than asked
  uint32_t reading;     // 1 while a read-ahead device read is in progress
  uint32_t bytes_read;
  uint32_t busy;  // set by the engine while it prepares/fetches/finishes a frame
  uint32_t read_ms;
  uint32_t frame_read_ms;
  uint32_t idle_background_ms;
  uint32_t busy_background_ms;

  // Read-ahead ring.
  uint32_t ring_size;
  uint32_t max_buffered;
  uint32_t target_fill;
  uint32_t buffered;
  uint32_t suspended;
  uint64_t base_offset;  // file offset of the movie's first byte
  intptr_t file;         // file descriptor
  uint32_t logical_position;
  uint8_t* ring_start;
  uint8_t* ring_end;
  uint32_t keep_open;  // the descriptor is the caller's and stays open
  uint32_t file_size;
  uint32_t ring_read_offset;
  uint32_t device_position;
  uint32_t free;
  uint8_t* ring_write;
  uint32_t loop_seek_done;

  // Room that belongs to the provider.
  alignas(16) uint8_t provider_data[256];
};

// Installs a provider into io: nonzero on success. May call set_last_error
// on failure; open then keeps that text.
using InputProviderOpen = uint32_t (*)(InputProvider* io, const void* name, uint32_t flags);

struct MovieRect {
  uint32_t x, y, width, height;
};

// The open movie. These leading fields are public and stable; the engine
// keeps the rest of its state behind them.
struct MovieHandle {
  uint32_t width, height;  // output size (stored size doubled per scaling mode)
  uint32_t frame_count;    // complete frames (see get_complete_frames)
  uint32_t current_frame;  // from 1
  uint32_t last_frame;
  uint32_t rate_dividend, rate_divider;
  uint32_t read_error;
  uint32_t open_flags;
  uint32_t video_flags;
  uint32_t file_size_minus_8;
  uint32_t changed_percent;
  uint32_t audio_track_count;
  int32_t rect_count;  // -1 when not computed for the current frame
  MovieRect rects[8];
  uint64_t file_offset;
  uint32_t highest_rate;        // highest one-second data rate, bytes
  uint32_t highest_rate_frame;  // frame (from 0) at which that second starts
};

// Pre-open settings: each applies to the next open_movie that passes its flag.
void set_file_offset(uint64_t offset);
void set_frame_rate(uint32_t dividend, uint32_t divider);
void set_io_buffer_size(uint32_t bytes);
void set_simulated_rate(uint32_t bytes_per_second);
void set_sound_tracks(uint32_t count, const uint32_t* identifiers);  // count at most 32
void set_io_provider(InputProviderOpen open);
// Length of the image for the next open_movie, which consumes it; only an
// OPEN_FROM_MEMORY open uses it. 0 (the default): unknown, the image is
// trusted to hold everything its header promises. With a length every read
// stays inside it: an image without its whole header and tables is refused,
// one cut inside its frames plays its complete frames (get_complete_frames).
void set_memory_size(uint64_t bytes);

// The limit vexotool and the player set unless told otherwise: 64 megapixels.
constexpr uint64_t PROGRAM_PICTURE_AREA_LIMIT = 64000000;

// Largest picture (stored width times height) that open_movie accepts; a
// larger movie is refused with a text naming both. Process-wide, kept until
// changed; 0 (the default) sets no limit.
void set_max_picture_area(uint64_t pixels);

// name: a zero-terminated path, a descriptor (OPEN_FILE_HANDLE, see
// file_handle_name) or a container image (OPEN_FROM_MEMORY). Null on failure,
// with the reason in get_last_error().
MovieHandle* open_movie(const void* name, uint32_t flags);
void close_movie(MovieHandle* movie);  // null is ignored

// Leading frames whose bytes are all present: the header's frame count for a
// whole file, fewer for a file or image cut short. A movie is what is present
// of it: MovieHandle::frame_count holds this number too, so playback ends
// after the last complete frame exactly as at the end of a whole movie
// (next_frame then starts again at frame 1). Null movie: 0.
uint32_t get_complete_frames(const MovieHandle* movie);

const char* get_last_error();
void set_last_error(const char* text);  // keeps at most 254 characters

}  // namespace VEXO_API_NS
