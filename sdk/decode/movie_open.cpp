// open_movie: validates the container, takes the pre-open settings, allocates
// the handle, frame planes and read-ahead memory, fetches frame 1 and
// registers the movie with the background threads.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/timer.h"
#include "sdk/decode/container.h"
#include "sdk/decode/engine_locks.h"
#include "sdk/decode/file_reader.h"
#include "sdk/decode/frame_fetch.h"
#include "sdk/decode/input_provider.h"
#include "sdk/decode/io_thread.h"
#include "sdk/decode/last_error.h"
#include "sdk/decode/movie.h"
#include "sdk/decode/movie_release.h"
#include "sdk/decode/preopen.h"
#include "sdk/decode/read_ahead.h"
#include "sdk/decode/sound_tracks.h"
#include "sdk/popmal/handle_alloc.h"
#include <vexo/sound.h>

namespace vexo {
namespace {

constexpr const char* OUT_OF_MEMORY = "Out of memory.";
constexpr uint32_t FIRST_READ_POSITION = 0xF0000000;  // frame 1 is always left to the IO thread
constexpr uint32_t PRELOAD_EXTRA = 1024;
// Largest single allocation the 32-bit allocator is asked for.
constexpr uint64_t ALLOC_LIMIT = 0xF0000000u;

std::atomic<uint32_t> g_instance_counter{0};

// Takes the global IO lock itself, so the caller must not hold it. The null test matters for a
// provider rejected because it left operations unset.
void close_provider(InputProvider* io) {
  if (!io->close) return;
  lock_global_io();
  io->close(io);
  unlock_global_io();
}

uint32_t display_mode(uint32_t flags, uint32_t video_flags) {
  uint32_t caller = (flags & OPEN_DISPLAY_MODE) >> OPEN_DISPLAY_MODE_SHIFT;
  // Mode 7 from the caller forces mode 0 even if the file asks for scaling; 0 leaves the choice to
  // the file, and other values override it.
  if (caller == 7) return 0;
  return caller ? caller : (video_flags & VIDEO_SCALE_MODE) >> VIDEO_SCALE_MODE_SHIFT;
}

// A provider must fill all seven operations.
bool provider_complete(const InputProvider& io) {
  return io.read_header && io.read_frame && io.get_buffer_size && io.set_info &&
         io.background_read && io.close && io.control;
}

bool usable(uint32_t preopen_value) { return preopen_value != PREOPEN_NONE && preopen_value != 0; }

// Planes: the description followed by every present plane of every set,
// luma and alpha black (0), chroma neutral (128).
bool allocate_frame_buffers(Movie* m) {
  DecodedPlanes d = describe_frame_buffers(m->stored_width, m->stored_height, m->frame_count,
                                           m->open_flags);
  AllocationList list{};
  uint64_t total = sizeof(DecodedPlanes);
  uint8_t* pixels[2][PLANE_COUNT] = {};
  for (uint32_t s = 0; s < d.set_count; ++s)
    for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
      if (!d.sets[s].planes[p].present) continue;
      uint64_t bytes = static_cast<uint64_t>(plane_alloc_pitch(d, p)) * plane_alloc_rows(d, p);
      total += bytes + 2 * ALLOC_ALIGN * 32;  // sub-block padding at most
      // Checked in 64 bits after each plane, before the size is narrowed to 32 bits for the list.
      if (total > ALLOC_LIMIT) return false;
      list_push(&list, static_cast<uint32_t>(bytes), &pixels[s][p]);
    }
  void* block = VEXO_HANDLE_ALLOC(m, &list, sizeof(DecodedPlanes));
  if (!block) return false;
  DecodedPlanes* planes = new (block) DecodedPlanes(d);
  for (uint32_t s = 0; s < d.set_count; ++s)
    for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
      PlaneSlot& slot = planes->sets[s].planes[p];
      if (!slot.present) continue;
      slot.pixels = pixels[s][p];
      slot.pitch = plane_alloc_pitch(d, p);
      bool chroma = p == PLANE_CHROMA_FIRST || p == PLANE_CHROMA_SECOND;
      std::memset(slot.pixels, chroma ? 128 : 0,
                  static_cast<size_t>(slot.pitch) * plane_alloc_rows(d, p));
    }
  m->frame_buffers = planes;
  m->frame_buffer_block = block;
  return true;
}

// Reads all frame data into memory and closes the input.
bool preload(Movie* m) {
  uint64_t end = static_cast<uint64_t>(m->file_size_minus_8) + 8;
  uint32_t first = first_frame_offset(m);
  uint64_t data = end > first ? end - first : 0;
  if (data + PRELOAD_EXTRA > ALLOC_LIMIT) return false;
  uint8_t* buffer = static_cast<uint8_t*>(
      VEXO_HANDLE_ALLOC(m, nullptr, static_cast<uint32_t>(data + PRELOAD_EXTRA)));
  if (!buffer) return false;
  m->open_flags |= OPEN_PRELOAD | OPEN_NO_IO_THREAD;
  InputProvider* io = &m->io;
  // A null ring of size 0 makes the file reader fetch the data directly from the device, while
  // still telling it the file size.
  io->set_info(io, nullptr, 0, end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end),
               m->simulated_rate);
  uint32_t n = io->read_frame(io, 0, first, buffer, static_cast<uint32_t>(data));
  // Whatever was not read (and the slack after the data) reads as zero.
  std::memset(buffer + n, 0, static_cast<size_t>(data - n) + PRELOAD_EXTRA);
  close_provider(io);
  // The time spent loading the whole movie is not to show up as frame reading time.
  io->frame_read_ms = 0;
  m->preloaded_data = buffer;
  return true;
}

bool allocate_ring(Movie* m) {
  // Ring and staging buffer share one block: the ring comes first, and the staging buffer behind
  // it holds the largest frame plus STAGING_EXTRA.
  uint64_t total = static_cast<uint64_t>(m->io_buffer_size) + m->largest_frame_size + STAGING_EXTRA;
  if (total > ALLOC_LIMIT) return false;
  m->io_ring = static_cast<uint8_t*>(VEXO_HANDLE_ALLOC(m, nullptr, static_cast<uint32_t>(total)));
  if (!m->io_ring) return false;
  m->staging_buffer = m->io_ring + m->io_buffer_size;
  uint64_t end = static_cast<uint64_t>(m->file_size_minus_8) + 8;
  // The end is clamped because a file_size_minus_8 close to the 32-bit limit would otherwise wrap
  // to a tiny file size.
  m->io.set_info(&m->io, m->io_ring, m->io_buffer_size,
                 end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end), m->simulated_rate);
  return true;
}

}  // namespace

// Returns null on failure, with the reason in the last error text. Each failing exit undoes what
// exists by then: the provider is closed unless the movie comes from memory or was preloaded, and
// the movie's memory is released once it has been allocated. After the priority lock is created
// nothing fails the open any more; trouble with the IO thread only moves reading to the caller's
// thread.
MovieHandle* open_movie(const void* name, uint32_t flags) {
  // 1. Settings for this open, a clean error text, the start time.
  PreOpenSettings pre = take_preopen_settings();
  uint32_t track_count = 1;
  uint32_t default_track = 0;
  const uint32_t* track_ids = &default_track;
  if (flags & OPEN_SOUND_TRACKS) {
    track_count = pre.track_count;
    track_ids = pre.track_ids;
  }
  clear_last_error();
  uint32_t start = timer_read();

  // 2. The header, from memory or through the input provider.
  const bool from_memory = (flags & OPEN_FROM_MEMORY) != 0;
  const uint8_t* image = from_memory ? static_cast<const uint8_t*>(name) : nullptr;
  MovieHandle local{};
  local.open_flags = flags;
  InputProvider io{};
  io.file = -1;
  io.owner = &local;  // until the handle exists: carries file_offset and the flags
  ContainerHeader h{};
  bool header_error = false;
  if (from_memory) {
    if (!image) {
      set_last_error("Not a Vexo file.");
      return nullptr;
    }
    h = parse_header(image);
  } else {
    InputProviderOpen opener = (flags & OPEN_IO_PROVIDER) ? pre.io_provider_open : file_reader_open;
    if (!opener) {
      set_last_error("No file IO provider installed.");
      return nullptr;
    }
    init_engine_globals();
    if (flags & OPEN_FILE_OFFSET) local.file_offset = pre.file_offset;
    lock_global_io();
    uint32_t opened = opener(&io, name, flags);
    unlock_global_io();
    // A provider that opened but lacks an operation is closed and treated as if opening had
    // failed, so later code can call all seven without tests.
    if (opened && !provider_complete(io)) {
      close_provider(&io);
      opened = 0;
    }
    if (!opened) {
      // A text set by the provider itself is kept, as it is more specific.
      if (!last_error_is_set()) set_last_error("Error opening file.");
      return nullptr;
    }
    uint8_t bytes[HEADER_BYTES] = {};
    uint32_t n = io.read_header(&io, 0, bytes, HEADER_BYTES);
    // The buffer starts out zeroed, so a short read still parses; header_error tells check_header
    // that the bytes are incomplete.
    header_error = io.read_error || n < HEADER_BYTES;
    h = parse_header(bytes);
  }

  // 3. Header checks.
  if (const char* error = check_header(h, header_error)) {
    set_last_error(error);
    if (!from_memory) close_provider(&io);
    return nullptr;
  }
  if (const char* error = check_picture_area(h, max_picture_area())) {
    set_last_error(error);
    if (!from_memory) close_provider(&io);
    return nullptr;
  }

  // 4. Effective flags and output size.
  uint32_t open_flags = (flags | (h.video_flags & VIDEO_FLAG_GRAYSCALE)) & ~OPEN_DISPLAY_MODE;
  if (!(h.video_flags & VIDEO_FLAG_ALPHA)) open_flags &= ~OPEN_ALPHA;
  uint32_t mode = display_mode(flags, h.video_flags);
  open_flags |= mode << OPEN_DISPLAY_MODE_SHIFT;
  open_flags |= revision_open_flags(h.signature);
  uint32_t width = h.width, height = h.height;
  // Modes 1 and 2 double the height, 3 the width, 4 and 5 both: 640x360 becomes 1280x720 in mode 4
  // and 1280x360 in mode 3. The planes are still sized from the stored dimensions.
  if (mode == 1 || mode == 2 || mode == 4 || mode == 5) height *= 2;
  if (mode == 3 || mode == 4 || mode == 5) width *= 2;

  // 5. Frame rate.
  uint32_t rate_dividend = h.frame_rate_dividend, rate_divider = h.frame_rate_divider;
  if ((flags & OPEN_FRAME_RATE) && pre.rate_dividend != PREOPEN_NONE) {
    rate_dividend = pre.rate_dividend;
    rate_divider = pre.rate_divider;
  }
  // Follows the file's own rate, not the caller's override, as does the index check further down.
  uint32_t ring_length = rounded_frame_rate(h.frame_rate_dividend, h.frame_rate_divider);

  // 7. Handle, statistics rings, sound records, track list and (from a file)
  // the table buffer in one allocation.
  const uint32_t t = h.audio_track_count;
  uint32_t record_count = t > track_count ? t : track_count;  // a track may be selected twice
  // At least one record must exist even for a silent movie, since sound_tracks[0] is written
  // below.
  if (record_count == 0) record_count = 1;
  uint64_t table = table_bytes(h);
  // A memory image's tables are used in place unless they cannot be read as
  // aligned words.
  const bool copy_tables = !from_memory || reinterpret_cast<uintptr_t>(image) % 4 != 0;
  // Summed in 64 bits so that oversized header values are refused before the 32-bit sizes passed
  // to list_push could wrap.
  uint64_t estimate = sizeof(Movie) + 7ull * 4 * ring_length + record_count * sizeof(SoundOutput) +
                      4ull * record_count + (copy_tables ? table + 256 : 0) + 10 * 2048;
  Movie* m = nullptr;
  uint32_t* rings[STAT_RING_COUNT] = {};
  SoundOutput* sound_records = nullptr;
  uint32_t* played = nullptr;
  uint8_t* table_buffer = nullptr;
  AllocationList list{};
  void* block = nullptr;
  if (estimate <= ALLOC_LIMIT) {
    for (uint32_t r = 0; r < STAT_RING_COUNT; ++r) list_push(&list, 4 * ring_length, &rings[r]);
    list_push(&list, record_count * static_cast<uint32_t>(sizeof(SoundOutput)), &sound_records);
    list_push(&list, 4 * record_count, &played);
    // The 256 spare bytes leave room to shift the tables by up to 127 bytes for alignment.
    if (copy_tables) list_push(&list, static_cast<uint32_t>(table + 256), &table_buffer);
    uint32_t list_total = list.total;
    block = VEXO_POPMAL(&list, sizeof(Movie));
    if (block) {
      m = new (block) Movie{};
      m->memory_allocated = static_cast<uint32_t>(sizeof(Movie)) + list_total;
    }
  }
  if (!m) {
    set_last_error(OUT_OF_MEMORY);
    if (!from_memory) close_provider(&io);
    return nullptr;
  }
  static_cast<MovieHandle&>(*m) = local;
  m->io = io;
  // The copied record still points at local, which ends with this function, so the owner must be
  // redirected before the provider is called again.
  m->io.owner = m;
  m->width = width;
  m->height = height;
  m->frame_count = h.frame_count;
  m->complete_frames = h.frame_count;
  m->rate_dividend = rate_dividend;
  m->rate_divider = rate_divider;
  m->open_flags = open_flags;
  m->video_flags = h.video_flags;
  m->file_size_minus_8 = h.file_size_minus_8;
  m->audio_track_count = t;
  m->rect_count = -1;
  m->largest_frame_size = h.largest_frame_size;
  m->index_capacity = h.index_capacity;
  m->stored_width = h.width;
  m->stored_height = h.height;
  m->stored_rate_dividend = h.frame_rate_dividend;
  m->stored_rate_divider = h.frame_rate_divider;
  m->signature = h.signature;
  m->stats_ring_length = ring_length;
  for (uint32_t r = 0; r < STAT_RING_COUNT; ++r) {
    m->stat_rings[r] = rings[r];
    std::memset(rings[r], 0, 4ull * ring_length);
  }
  m->sound_tracks = sound_records;
  for (uint32_t k = 0; k < record_count; ++k) new (&sound_records[k]) SoundOutput{};
  m->played_tracks = played;
  // 6. Changed-block masks: one byte per 16-pixel block.
  m->mask_pitch = ((h.width + 15) / 16 + 15) & ~15u;
  m->mask_size = m->mask_pitch * ((height + 15) / 16);
  m->bundle_sizes = compute_bundle_sizes(width);

  // 8. Track table and index.
  const uint32_t* tables;
  if (from_memory && !copy_tables) {
    tables = reinterpret_cast<const uint32_t*>(image + HEADER_BYTES);
  } else if (from_memory) {
    std::memcpy(table_buffer, image + HEADER_BYTES, table);
    tables = reinterpret_cast<const uint32_t*>(table_buffer);
  } else {
    // Same alignment in memory as in the file (offset 44 modulo 128).
    uintptr_t at = reinterpret_cast<uintptr_t>(table_buffer);
    // An address with remainder 100 moves up by 72 and one with remainder 16 by 28; both end at
    // remainder 44.
    at += (HEADER_BYTES - at % 128 + 128) % 128;
    uint8_t* dest = reinterpret_cast<uint8_t*>(at);
    // Continues right behind the header just read, so the provider need not seek.
    uint32_t n = m->io.read_header(&m->io, POSITION_CURRENT, dest, static_cast<uint32_t>(table));
    if (m->io.read_error || n < table) {
      set_last_error("Error reading Vexo header.");
      // The provider is closed before the memory goes, because its record lies inside the movie.
      close_provider(&m->io);
      release_movie_memory(m);
      return nullptr;
    }
    tables = reinterpret_cast<const uint32_t*>(dest);
  }
  // Three tables of t words each are followed by the frame index: with two tracks, sizes start at
  // word 0, flags at 2, ids at 4 and the index at 6.
  m->track_buffer_sizes = tables;
  m->track_flags = tables + t;
  m->track_ids = tables + 2 * t;
  m->frame_index = tables + 3 * t;
  // Besides validating the index, this yields highest_rate, the default read-ahead size below.
  if (!check_index(m->frame_index, h.frame_count, h.frame_rate_dividend, h.frame_rate_divider,
                   &m->highest_rate, &m->highest_rate_frame)) {
    set_last_error("This file has bad frame size data.");
    if (!from_memory) close_provider(&m->io);
    release_movie_memory(m);
    return nullptr;
  }

  // 9. Frame buffers.
  if (!(open_flags & OPEN_NO_FRAME_BUFFERS) && !allocate_frame_buffers(m)) {
    set_last_error(OUT_OF_MEMORY);
    if (!from_memory) close_provider(&m->io);
    release_movie_memory(m);
    return nullptr;
  }

  // 10. Read-ahead size and simulated device speed.
  m->io_buffer_size = (flags & OPEN_IO_SIZE) && usable(pre.io_buffer_size) ? pre.io_buffer_size
                                                                            : m->highest_rate;
  m->simulated_rate = (flags & OPEN_SIMULATE) && usable(pre.simulated_rate) ? pre.simulated_rate : 0;

  // 11. Data access: in place, preloaded, or streamed through the ring.
  if (from_memory) {
    m->open_flags |= OPEN_NO_IO_THREAD;
    // Frames are used straight from the caller's image, which therefore has to outlive the movie.
    m->preloaded_data = image + first_frame_offset(m);
  } else {
    uint32_t size = m->io.get_buffer_size(&m->io, m->io_buffer_size);
    uint64_t fsm8 = h.file_size_minus_8;
    bool whole = (m->open_flags & OPEN_PRELOAD) != 0;
    // A ring within one chunk of the file's size gains nothing over loading it all: a request of
    // 266240 plus 131072 covers a file of 390000, so that file is preloaded.
    if (static_cast<uint64_t>(size) + RING_CHUNK >= fsm8)
      whole = true;
    else if (size >= (h.file_size_minus_8 / 10) * 9)
      size = fsm8 + 16 > 0xFFFFFFFFu ? 0xFFFFFFFFu : h.file_size_minus_8 + 16;
    m->io_buffer_size = size;
    if (!(whole ? preload(m) : allocate_ring(m))) {
      set_last_error(OUT_OF_MEMORY);
      close_provider(&m->io);
      release_movie_memory(m);
      return nullptr;
    }
  }

  // 12, 13.
  m->current_frame = 0xFFFFFFFF;
  // The length of two frames in milliseconds, rounded down: 30000/1001 gives 66. A zero dividend
  // falls back to 2000 instead of dividing by zero.
  uint64_t threshold = rate_dividend ? 2000ull * rate_divider / rate_dividend : 2000;
  m->skip_threshold_ms = threshold > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(threshold);
  m->decode_video = 1;
  // Taken here, so sound setup, the ring fill and the first frame are not included.
  m->open_ms = timer_read() - start;
  m->sound_tracks[0].clock_speed = 0x10000;

  // Locks the background threads may take exist before the movie is listed.
  if (!create_lock(&m->priority_io_lock, LOCK_KIND_MUTEX)) {
    set_last_error(OUT_OF_MEMORY);
    // With preloaded_data set, the provider was either closed by preload or never opened.
    if (!m->preloaded_data) close_provider(&m->io);
    release_movie_memory(m);
    return nullptr;
  }

  // 14, 15. Sound tracks; the track list applies to this open only.
  open_sound_tracks(m, track_count, track_ids);
  reset_preopen_tracks();

  // 16, 17. Provider hooks, then the IO thread.
  install_io_hooks(m);
  if (!(m->open_flags & OPEN_NO_IO_THREAD) && !m->preloaded_data) {
    bool locked = create_lock(&m->instance_io_lock, LOCK_KIND_MUTEX) != 0;
    if (locked && start_io_thread()) {
      add_movie(m);
    } else {
      if (locked) destroy_lock(&m->instance_io_lock);
      // With this flag set the lock hooks return at once, so the lock that was destroyed or never
      // created is not touched.
      m->open_flags |= OPEN_NO_IO_THREAD;
    }
  }

  // 19. Fill the ring before the first frame is wanted.
  if (!m->preloaded_data) {
    bool threaded = !(m->open_flags & OPEN_NO_IO_THREAD);
    if (!(m->open_flags & OPEN_NO_FILL)) {
      if (threaded) {
        lock_list();
        g_engine.priority_movie = m;
        unlock_list();
      }
      // Ends when a read returns 0: no free chunk, end of file or a read error. A busy lock
      // returns 0xFFFFFFFF and simply leads to another try.
      while (m->io.background_read(&m->io) != 0) {
      }
    }
    if (threaded) wake_io_thread();
  }

  // 20. Frame 1.
  m->read_position = FIRST_READ_POSITION;
  fetch_frame(m, 1);
  wake_sound_for(m);
  // Numbers start at 0 and follow the order in which opens finish; the atomic add keeps parallel
  // opens from sharing one.
  m->instance_number = g_instance_counter.fetch_add(1);
  return m;
}

}  // namespace vexo
