// open_movie: validates the container, takes the pre-open settings, allocates
// the handle, frame planes and read-ahead memory, fetches frame 1 and
// registers the movie with the background threads.
#include <atomic>
#include <cstring>
#include <new>

#include "platform/timer.h"
#include "sdk/decode/input/container.h"
#include "sdk/decode/playback/engine_locks.h"
#include "sdk/decode/input/file_reader.h"
#include "sdk/decode/playback/frame_clock.h"
#include "sdk/decode/playback/frame_fetch.h"
#include "sdk/decode/input/input_provider.h"
#include "sdk/decode/input/io_thread.h"
#include "sdk/decode/playback/last_error.h"
#include "sdk/decode/playback/movie.h"
#include "sdk/decode/playback/movie_release.h"
#include "sdk/decode/playback/preopen.h"
#include "sdk/decode/input/read_ahead.h"
#include "sdk/decode/feed/sound_tracks.h"
#include "platform/memory/handle_alloc.h"
#include <vexo/sound.h>

namespace vexo {
namespace {

constexpr const char* OUT_OF_MEMORY = "Out of memory.";
constexpr const char* NOT_A_VEXO_FILE = "Not a Vexo file.";
constexpr const char* HEADER_READ_ERROR = "Error reading Vexo header.";
constexpr const char* NO_COMPLETE_FRAME = "The file doesn't contain any compressed frames yet.";
constexpr uint32_t FIRST_READ_POSITION = 0xF0000000;  // frame 1 is always left to the IO thread
constexpr uint32_t PRELOAD_EXTRA = 1024;
// Largest single allocation the 32-bit allocator is asked for.
constexpr uint64_t ALLOC_LIMIT = 0xF0000000u;
// The movie's length when neither the provider nor the caller knows it.
constexpr uint64_t SIZE_UNKNOWN = ~0ull;

std::atomic<uint32_t> g_instance_counter{0};

// What open gathers before the handle exists, and what its one failure path
// has to undo.
struct OpenState {
  PreOpenSettings pre;
  uint32_t flags;
  uint32_t start_time;
  uint32_t track_count;
  const uint32_t* track_ids;
  uint32_t default_track;
  const uint8_t* image;  // OPEN_FROM_MEMORY's image, else null
  uint64_t present;      // bytes of the movie that exist, or SIZE_UNKNOWN
  bool provider_open;    // the provider has to be closed on failure
  bool header_read_error;
  ContainerHeader header;
  uint8_t* table_buffer;  // in the handle's allocation when the tables are copied
  MovieHandle local;      // carries file_offset and the flags to the provider's open
  InputProvider io;       // until the handle exists
};

uint32_t saturate_u32(uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void close_provider(InputProvider* io) {
  if (!io->close) return;
  lock_global_io();
  io->close(io);
  unlock_global_io();
}

uint32_t display_mode(uint32_t flags, uint32_t video_flags) {
  uint32_t caller = (flags & OPEN_DISPLAY_MODE) >> OPEN_DISPLAY_MODE_SHIFT;
  if (caller == 7) return 0;
  return caller ? caller : (video_flags & VIDEO_SCALE_MODE) >> VIDEO_SCALE_MODE_SHIFT;
}

// A provider must fill all seven operations.
bool provider_complete(const InputProvider& io) {
  return io.read_header && io.read_frame && io.get_buffer_size && io.set_info &&
         io.background_read && io.close && io.control;
}

bool usable(uint32_t preopen_value) { return preopen_value != PREOPEN_NONE && preopen_value != 0; }

// A memory image's tables are used in place unless they cannot be read as
// aligned words; a file's are always read into the handle's allocation.
bool copies_tables(const OpenState& s) {
  return !s.image || reinterpret_cast<uintptr_t>(s.image) % 4 != 0;
}

// The statistics rings hold one second of frames, but never more slots than
// the movie has frames (plus the one before the first): a window can never
// reach further back, so a longer ring would only cost memory.
uint32_t stats_ring_length_for(const ContainerHeader& h) {
  uint32_t length = rounded_frame_rate(h.frame_rate_dividend, h.frame_rate_divider);
  return length > h.frame_count + 1 ? h.frame_count + 1 : length;
}

void begin_open(OpenState* s, const void* name, uint32_t flags) {
  s->pre = take_preopen_settings();
  s->flags = flags;
  s->track_count = 1;
  s->track_ids = &s->default_track;
  if (flags & OPEN_SOUND_TRACKS) {
    s->track_count = s->pre.track_count;
    s->track_ids = s->pre.track_ids;
  }
  clear_last_error();
  s->start_time = timer_read();
  s->image = (flags & OPEN_FROM_MEMORY) ? static_cast<const uint8_t*>(name) : nullptr;
  s->present = SIZE_UNKNOWN;
  s->local.open_flags = flags;
  s->io.file = -1;
  s->io.owner = &s->local;
}

// The 44 header bytes of a memory image; only those within its given length
// are read.
bool read_memory_header(OpenState* s) {
  if (!s->image) {
    set_last_error(NOT_A_VEXO_FILE);
    return false;
  }
  if (s->pre.memory_size) s->present = s->pre.memory_size;
  uint8_t bytes[HEADER_BYTES] = {};
  uint64_t n = s->present < HEADER_BYTES ? s->present : HEADER_BYTES;
  std::memcpy(bytes, s->image, static_cast<size_t>(n));
  s->header_read_error = n < HEADER_BYTES;
  s->header = parse_header(bytes);
  return true;
}

// Opens the input provider and reads the header through it. A provider that
// knows its length reports it in file_size.
bool read_provider_header(OpenState* s, const void* name) {
  InputProviderOpen opener =
      (s->flags & OPEN_IO_PROVIDER) ? s->pre.io_provider_open : file_reader_open;
  if (!opener) {
    set_last_error("No file IO provider installed.");
    return false;
  }
  init_engine_globals();
  if (s->flags & OPEN_FILE_OFFSET) s->local.file_offset = s->pre.file_offset;
  lock_global_io();
  uint32_t opened = opener(&s->io, name, s->flags);
  unlock_global_io();
  if (opened && !provider_complete(s->io)) {
    close_provider(&s->io);
    opened = 0;
  }
  if (!opened) {
    if (!last_error_is_set()) set_last_error("Error opening file.");
    return false;
  }
  s->provider_open = true;
  uint8_t bytes[HEADER_BYTES] = {};
  uint32_t n = s->io.read_header(&s->io, 0, bytes, HEADER_BYTES);
  s->header_read_error = s->io.read_error || n < HEADER_BYTES;
  s->header = parse_header(bytes);
  if (s->io.file_size) s->present = s->io.file_size;
  return true;
}

// The container's checks, the caller's picture limit (only where planes are
// allocated) and whether the tables lie within what is present.
bool accept_header(OpenState* s) {
  const ContainerHeader& h = s->header;
  const char* error = check_header(h, s->header_read_error);
  if (!error && !(s->flags & OPEN_NO_FRAME_BUFFERS))
    error = check_picture_area(h, max_picture_area());
  if (!error && HEADER_BYTES + table_bytes(h) > s->present) error = HEADER_READ_ERROR;
  if (error) set_last_error(error);
  return !error;
}

// The handle, statistics rings, sound records, track list and (when copied)
// the table buffer in one allocation.
Movie* allocate_handle(OpenState* s) {
  const ContainerHeader& h = s->header;
  const uint32_t ring_length = stats_ring_length_for(h);
  uint32_t record_count =
      h.audio_track_count > s->track_count ? h.audio_track_count : s->track_count;
  if (record_count == 0)
    record_count = 1;  // a track may be selected twice, and one record always exists
  const uint64_t table = table_bytes(h);
  const bool copy_tables = copies_tables(*s);
  uint64_t estimate = sizeof(Movie) + 7ull * 4 * ring_length + record_count * sizeof(SoundOutput) +
                      4ull * record_count + (copy_tables ? table + 256 : 0) + 10 * 2048;
  if (estimate > ALLOC_LIMIT) {
    set_last_error(OUT_OF_MEMORY);
    return nullptr;
  }
  uint32_t* rings[STAT_RING_COUNT] = {};
  SoundOutput* sound_records = nullptr;
  uint32_t* played = nullptr;
  AllocationList list{};
  for (uint32_t r = 0; r < STAT_RING_COUNT; ++r) list_push(&list, 4 * ring_length, &rings[r]);
  list_push(&list, record_count * static_cast<uint32_t>(sizeof(SoundOutput)), &sound_records);
  list_push(&list, 4 * record_count, &played);
  if (copy_tables) list_push(&list, static_cast<uint32_t>(table + 256), &s->table_buffer);
  const uint32_t list_total = list.total;
  void* block = VEXO_POPMAL(&list, sizeof(Movie));
  if (!block) {
    set_last_error(OUT_OF_MEMORY);
    return nullptr;
  }
  Movie* m = new (block) Movie{};
  static_cast<MovieHandle&>(*m) = s->local;
  m->memory_allocated = static_cast<uint32_t>(sizeof(Movie)) + list_total;
  m->io = s->io;
  m->io.owner = m;
  m->stats_ring_length = ring_length;
  for (uint32_t r = 0; r < STAT_RING_COUNT; ++r) {
    m->stat_rings[r] = rings[r];
    std::memset(rings[r], 0, 4ull * ring_length);
  }
  m->sound_tracks = sound_records;
  for (uint32_t k = 0; k < record_count; ++k) new (&sound_records[k]) SoundOutput{};
  m->played_tracks = played;
  return m;
}

// Flags, output size, frame rate and the header copies in the handle.
void describe_movie(const OpenState& s, Movie* m) {
  const ContainerHeader& h = s.header;
  uint32_t open_flags = (s.flags | (h.video_flags & VIDEO_FLAG_GRAYSCALE)) & ~OPEN_DISPLAY_MODE;
  if (!(h.video_flags & VIDEO_FLAG_ALPHA)) open_flags &= ~OPEN_ALPHA;
  const uint32_t mode = display_mode(s.flags, h.video_flags);
  open_flags |= mode << OPEN_DISPLAY_MODE_SHIFT;
  open_flags |= revision_open_flags(h.signature);
  m->open_flags = open_flags;
  m->width = h.width;
  m->height = h.height;
  if (mode == 1 || mode == 2 || mode == 4 || mode == 5) m->height *= 2;
  if (mode == 3 || mode == 4 || mode == 5) m->width *= 2;
  m->rate_dividend = h.frame_rate_dividend;
  m->rate_divider = h.frame_rate_divider;
  if ((s.flags & OPEN_FRAME_RATE) && s.pre.rate_dividend != PREOPEN_NONE) {
    m->rate_dividend = s.pre.rate_dividend;
    m->rate_divider = s.pre.rate_divider;
  }
  m->frame_count = m->stored_frame_count = h.frame_count;
  m->video_flags = h.video_flags;
  m->file_size_minus_8 = h.file_size_minus_8;
  m->audio_track_count = h.audio_track_count;
  m->rect_count = -1;
  m->largest_frame_size = m->staging_size = h.largest_frame_size;
  m->index_capacity = h.index_capacity;
  m->stored_width = h.width;
  m->stored_height = h.height;
  m->stored_rate_dividend = h.frame_rate_dividend;
  m->stored_rate_divider = h.frame_rate_divider;
  m->signature = h.signature;
  // Changed-block masks: one byte per 16-pixel block.
  m->mask_pitch = ((h.width + 15) / 16 + 15) & ~15u;
  m->mask_size = m->mask_pitch * ((m->height + 15) / 16);
  m->bundle_sizes = compute_bundle_sizes(m->width);
}

// Points the handle at the track table and index (in place, copied, or read
// keeping the file's alignment of 44 modulo 128) and checks the index.
bool load_tables(OpenState* s, Movie* m) {
  const uint64_t table = table_bytes(s->header);
  const uint32_t* tables;
  if (s->image && !s->table_buffer) {
    tables = reinterpret_cast<const uint32_t*>(s->image + HEADER_BYTES);
  } else if (s->image) {
    std::memcpy(s->table_buffer, s->image + HEADER_BYTES, table);
    tables = reinterpret_cast<const uint32_t*>(s->table_buffer);
  } else {
    uintptr_t at = reinterpret_cast<uintptr_t>(s->table_buffer);
    at += (HEADER_BYTES - at % 128 + 128) % 128;
    uint8_t* dest = reinterpret_cast<uint8_t*>(at);
    uint32_t n = m->io.read_header(&m->io, POSITION_CURRENT, dest, static_cast<uint32_t>(table));
    if (m->io.read_error || n < table) {
      set_last_error(HEADER_READ_ERROR);
      return false;
    }
    tables = reinterpret_cast<const uint32_t*>(dest);
  }
  const uint32_t t = m->audio_track_count;
  m->track_buffer_sizes = tables;
  m->track_flags = tables + t;
  m->track_ids = tables + 2 * t;
  m->frame_index = tables + 3 * t;
  if (!check_index(m->frame_index, m->stored_frame_count, m->stored_rate_dividend,
                   m->stored_rate_divider, &m->highest_rate, &m->highest_rate_frame)) {
    set_last_error("This file has bad frame size data.");
    return false;
  }
  return true;
}

// The movie is what is present of it: frames up to the first one cut off.
// Its data end is never beyond the container's own end. The staging buffer
// need not be larger than the largest frame present.
bool keep_complete_frames(Movie* m, uint64_t present) {
  const uint64_t container_end = static_cast<uint64_t>(m->file_size_minus_8) + 8;
  m->data_end = present < container_end ? present : container_end;
  uint32_t largest = 0;
  m->frame_count =
      count_complete_frames(m->frame_index, m->stored_frame_count, m->data_end, &largest);
  if (largest < m->largest_frame_size) m->staging_size = largest;
  if (m->frame_count == 0) {
    set_last_error(NO_COMPLETE_FRAME);
    return false;
  }
  return true;
}

// Planes: the description followed by every present plane of every set,
// luma and alpha black (0), chroma neutral (128).
bool allocate_frame_buffers(Movie* m) {
  DecodedPlanes d =
      describe_frame_buffers(m->stored_width, m->stored_height, m->frame_count, m->open_flags);
  AllocationList list{};
  uint64_t total = sizeof(DecodedPlanes);
  uint8_t* pixels[2][PLANE_COUNT] = {};
  for (uint32_t s = 0; s < d.set_count; ++s)
    for (uint32_t p = 0; p < PLANE_COUNT; ++p) {
      if (!d.sets[s].planes[p].present) continue;
      uint64_t bytes = static_cast<uint64_t>(plane_alloc_pitch(d, p)) * plane_alloc_rows(d, p);
      total += bytes + 2 * ALLOC_ALIGN * 32;  // sub-block padding at most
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

bool set_up_frame_buffers(Movie* m) {
  if ((m->open_flags & OPEN_NO_FRAME_BUFFERS) || allocate_frame_buffers(m)) return true;
  set_last_error(OUT_OF_MEMORY);
  return false;
}

// Reads all frame data present into memory and closes the input. A provider
// that delivers less than it promised cuts the movie where its data ends.
bool preload(OpenState* s, Movie* m) {
  const uint32_t first = first_frame_offset(m);
  const uint64_t data = m->data_end > first ? m->data_end - first : 0;
  if (data + PRELOAD_EXTRA > ALLOC_LIMIT) {
    set_last_error(OUT_OF_MEMORY);
    return false;
  }
  uint8_t* buffer = static_cast<uint8_t*>(
      VEXO_HANDLE_ALLOC(m, nullptr, static_cast<uint32_t>(data + PRELOAD_EXTRA)));
  if (!buffer) {
    set_last_error(OUT_OF_MEMORY);
    return false;
  }
  m->open_flags |= OPEN_PRELOAD | OPEN_NO_IO_THREAD;
  InputProvider* io = &m->io;
  io->set_info(io, nullptr, 0, saturate_u32(m->data_end), m->simulated_rate);
  uint32_t n = io->read_frame(io, 0, first, buffer, static_cast<uint32_t>(data));
  // Whatever was not read (and the slack after the data) reads as zero.
  std::memset(buffer + n, 0, static_cast<size_t>(data - n) + PRELOAD_EXTRA);
  close_provider(io);
  s->provider_open = false;
  io->frame_read_ms = 0;
  m->preloaded_data = buffer;
  if (n == data) return true;
  io->read_error = 0;  // the frames that arrived are whole; the rest is not part of the movie
  return keep_complete_frames(m, static_cast<uint64_t>(first) + n);
}

// The ring followed by the staging buffer, in one allocation.
bool allocate_ring(Movie* m) {
  uint64_t total = static_cast<uint64_t>(m->io_buffer_size) + m->staging_size + STAGING_EXTRA;
  if (total <= ALLOC_LIMIT)
    m->io_ring = static_cast<uint8_t*>(VEXO_HANDLE_ALLOC(m, nullptr, static_cast<uint32_t>(total)));
  if (!m->io_ring) {
    set_last_error(OUT_OF_MEMORY);
    return false;
  }
  m->staging_buffer = m->io_ring + m->io_buffer_size;
  m->io.set_info(&m->io, m->io_ring, m->io_buffer_size, saturate_u32(m->data_end),
                 m->simulated_rate);
  return true;
}

// Frame data in place (memory image), preloaded, or streamed through a ring
// of about one second of the busiest part of the movie. A ring that would
// hold (nearly) everything present makes the movie preloaded instead.
bool set_up_data_access(OpenState* s, Movie* m) {
  m->io_buffer_size = (s->flags & OPEN_IO_SIZE) && usable(s->pre.io_buffer_size)
                          ? s->pre.io_buffer_size
                          : m->highest_rate;
  m->simulated_rate =
      (s->flags & OPEN_SIMULATE) && usable(s->pre.simulated_rate) ? s->pre.simulated_rate : 0;
  if (s->image) {
    m->open_flags |= OPEN_NO_IO_THREAD;
    m->preloaded_data = s->image + first_frame_offset(m);
    return true;
  }
  uint32_t size = m->io.get_buffer_size(&m->io, m->io_buffer_size);
  const uint64_t held = m->data_end > 8 ? m->data_end - 8 : 0;
  bool whole = (m->open_flags & OPEN_PRELOAD) != 0;
  if (static_cast<uint64_t>(size) + RING_CHUNK >= held)
    whole = true;
  else if (size >= (held / 10) * 9)
    size = saturate_u32(held + 16);
  m->io_buffer_size = size;
  return whole ? preload(s, m) : allocate_ring(m);
}

// Locks the background threads may take exist before the movie is listed.
bool create_priority_lock(Movie* m) {
  if (create_lock(&m->priority_io_lock, LOCK_KIND_MUTEX)) return true;
  set_last_error(OUT_OF_MEMORY);
  return false;
}

void init_playback_state(const OpenState& s, Movie* m) {
  m->current_frame = 0xFFFFFFFF;
  m->skip_threshold_ms = skip_threshold(m->rate_dividend, m->rate_divider);
  m->decode_video = 1;
  m->open_ms = timer_read() - s.start_time;
  m->sound_tracks[0].clock_speed = CLOCK_SPEED_ONE;
}

// The IO thread serves a streaming movie once it is listed; without it the
// caller's thread reads.
void join_io_thread(Movie* m) {
  install_io_hooks(m);
  if ((m->open_flags & OPEN_NO_IO_THREAD) || m->preloaded_data) return;
  bool locked = create_lock(&m->instance_io_lock, LOCK_KIND_MUTEX) != 0;
  if (locked && start_io_thread()) {
    add_movie(m);
    return;
  }
  if (locked) destroy_lock(&m->instance_io_lock);
  m->open_flags |= OPEN_NO_IO_THREAD;
}

// Fills the ring before the first frame is wanted, serving this movie first.
void fill_ring(Movie* m) {
  if (m->preloaded_data) return;
  const bool threaded = !(m->open_flags & OPEN_NO_IO_THREAD);
  if (!(m->open_flags & OPEN_NO_FILL)) {
    if (threaded) {
      lock_list();
      g_engine.priority_movie = m;
      unlock_list();
    }
    while (m->io.background_read(&m->io) != 0) {
    }
  }
  if (threaded) wake_io_thread();
}

MovieHandle* abandon_open(OpenState* s, Movie* m) {
  if (s->provider_open) close_provider(m ? &m->io : &s->io);
  if (m) release_movie_memory(m);
  return nullptr;
}

}  // namespace

MovieHandle* open_movie(const void* name, uint32_t flags) {
  OpenState s{};
  begin_open(&s, name, flags);
  const bool header =
      (flags & OPEN_FROM_MEMORY) ? read_memory_header(&s) : read_provider_header(&s, name);
  if (!header || !accept_header(&s)) return abandon_open(&s, nullptr);
  Movie* m = allocate_handle(&s);
  if (!m) return abandon_open(&s, nullptr);
  describe_movie(s, m);
  if (!load_tables(&s, m) || !keep_complete_frames(m, s.present) || !set_up_frame_buffers(m) ||
      !set_up_data_access(&s, m) || !create_priority_lock(m))
    return abandon_open(&s, m);
  init_playback_state(s, m);

  // The track list applies to this open only.
  open_sound_tracks(m, s.track_count, s.track_ids);
  reset_preopen_tracks();
  join_io_thread(m);
  fill_ring(m);
  m->read_position = FIRST_READ_POSITION;
  fetch_frame(m, 1);
  wake_sound_for(m);
  m->instance_number = g_instance_counter.fetch_add(1);
  return m;
}

}  // namespace vexo
