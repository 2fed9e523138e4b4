// A whole movie from memory through the engine: the first kControlBytes
// bytes choose how it is opened, played and copied, the rest is the container
// image, which lies exactly at the end of libFuzzer's buffer and is given its
// length, so any read past it is caught. Every complete frame (up to a cap) is
// decoded on the decode threads with its sound tracks feeding the fake audio
// device, then copied in a format, scale mode and flags that change from frame
// to frame, into a buffer of exactly the size the copy needs.
#include <vexo/vexo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/os/audio_host.h"
#include "tests/support/fake_audio.h"
#include "sdk/decode/playback/movie.h"

namespace {

constexpr size_t kControlBytes = 4;
constexpr uint32_t kMaxFrames[4] = {2, 8, 24, 64};
constexpr uint32_t kCopyCap = 1024;  // output pixels per side

constexpr vexo::SoundOutputOpener kBackends[3] = {
    vexo::open_waveout_output, vexo::open_dsound_output, vexo::open_xaudio2_output};
constexpr uint32_t kTracks[4] = {0, 1, 2, 3};

// Bytes per pixel of the first plane of each surface type.
constexpr uint32_t kBytesPerPixel[vexo::SURFACE_TYPE_COUNT] = {1, 3, 3, 4, 4, 4, 4, 2,
                                                               2, 2, 2, 2, 2, 2, 2, 1};

uint32_t open_flags_from(uint8_t a, uint8_t b) {
  using namespace vexo;
  uint32_t f = OPEN_KEEP_THREADS | OPEN_FROM_MEMORY;
  if (a & 1) f |= OPEN_ALPHA;
  if (a & 2) f |= OPEN_GRAYSCALE;
  if (a & 4) f |= OPEN_NO_IO_THREAD;
  if (a & 8) f |= OPEN_PRELOAD;
  if (a & 16) f |= OPEN_NO_FILL;
  if (a & 32) f |= OPEN_IO_SIZE;
  f |= OPEN_SOUND_TRACKS;
  f |= uint32_t(b & 7) << OPEN_DISPLAY_MODE_SHIFT;
  return f;
}

// The buffer one copy writes: rows and pitch for the effective scale mode,
// two chroma planes after the luma plane for YV12.
struct CopyShape {
  uint32_t pitch, rows;
  size_t bytes;
};

CopyShape copy_shape(const vexo::Movie* m, uint32_t copy_w, uint32_t copy_h, uint32_t flags) {
  const uint32_t w =
      uint32_t(std::min<uint64_t>(uint64_t(copy_w) * m->stored_width / m->width, m->stored_width));
  const uint32_t h = uint32_t(
      std::min<uint64_t>(uint64_t(copy_h) * m->stored_height / m->height, m->stored_height));
  const uint32_t mode = ((flags | m->open_flags) >> vexo::COPY_SCALE_MODE_SHIFT) & 7;
  const uint32_t cols = w * ((mode >= 3 && mode <= 5) ? 2 : 1);
  const uint32_t rows = h * ((mode == 1 || mode == 2 || mode == 4 || mode == 5) ? 2 : 1);
  const uint32_t type = flags & vexo::SURFACE_TYPE_MASK;
  CopyShape s{};
  if (type == vexo::SURFACE_YV12) {
    // Chroma rows take half the pitch and pair the rows: both even.
    s.pitch = (cols + 1) & ~1u;
    s.rows = (rows + 1) & ~1u;
    s.bytes = size_t(s.pitch) * s.rows + size_t(s.rows / 2) * (s.pitch / 2) * 2;
  } else {
    const uint32_t pairs =
        (type == vexo::SURFACE_YUY2 || type == vexo::SURFACE_UYVY) ? (cols + 1) & ~1u : cols;
    s.pitch = pairs * kBytesPerPixel[type];
    s.rows = rows;
    s.bytes = size_t(s.pitch) * s.rows;
  }
  return s;
}

void copy_frame(vexo::MovieHandle* h, uint32_t frame, uint8_t format_seed, uint8_t flag_seed,
                bool may_skip, std::vector<uint8_t>& dest) {
  using namespace vexo;
  const Movie* m = movie_of(h);
  if (!h->width || !h->height) return;  // nothing to copy; the call refuses
  const uint32_t rot = frame * 7u;
  uint32_t flags = (format_seed + rot) % SURFACE_TYPE_COUNT;
  const uint32_t bits = uint32_t(flag_seed) ^ (frame * 0x35u);
  if (bits & 1) flags |= COPY_SHOW_ALPHA;
  if (bits & 2) flags |= COPY_SWAP_CHROMA;
  if (bits & 4) flags |= COPY_GRAYSCALE;
  if (bits & 8) flags |= COPY_FULL;
  if (!may_skip || (bits & 0x100)) flags |= COPY_NO_SKIP;
  flags |= ((bits >> 4) & 7) << COPY_SCALE_MODE_SHIFT;
  // Mostly the whole picture; sometimes a corner, sometimes more than the picture.
  uint32_t copy_w = std::min(h->width, kCopyCap), copy_h = std::min(h->height, kCopyCap);
  switch ((bits >> 7) + frame % 3) {
    case 1:
      copy_w = (copy_w + 1) / 2;
      copy_h = (copy_h + 2) / 3;
      break;
    case 2:
      if (h->width < kCopyCap) copy_w = h->width + 5;
      break;
    default:
      break;
  }
  const CopyShape s = copy_shape(m, copy_w, copy_h, flags);
  if (s.bytes == 0) return;
  dest.assign(s.bytes, 0xA5);
  // A bottom-up buffer is passed by its lowest address, like any other.
  const int32_t pitch = (bits & 0x40) ? -int32_t(s.pitch) : int32_t(s.pitch);
  copy_to_buffer(h, dest.data(), pitch, s.rows, copy_w, copy_h, flags);
  get_rects(h, flags);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vexo::test::fake_audio_install(44100, 2, 0);
  vexo::set_max_picture_area(uint64_t(64) << 20);
  vexo::start_async_thread(0);
  vexo::start_async_thread(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexo;
  // A length of 0 would mean an image trusted to be whole.
  if (size <= kControlBytes) return 0;
  const uint8_t c0 = data[0], c1 = data[1], c2 = data[2], c3 = data[3];
  const uint8_t* image = data + kControlBytes;
  const size_t image_size = size - kControlBytes;

  // Sound: one of the three back-ends, or none of the tracks played.
  const uint32_t backend = (c1 >> 3) & 3;
  if (backend < 3) set_sound_output(kBackends[backend]);
  set_sound_tracks(backend < 3 ? 1u + (c0 >> 6) : 0u, kTracks);
  set_io_buffer_size(uint32_t(c3) * 97u);  // rings from tiny to a few frames
  set_memory_size(image_size);
  MovieHandle* h = open_movie(image, open_flags_from(c0, c1));
  if (!h) return 0;

  const bool playing = c1 & 32;  // with the clock running, copies may be skipped
  if (!playing) pause_movie(h, 1);
  const uint32_t second = (c0 & 128) ? 1 : 0;
  const uint32_t frames = std::min(get_complete_frames(h), kMaxFrames[c1 >> 6]);
  std::vector<uint8_t> dest;
  for (uint32_t k = 1; k <= frames; ++k) {
    if (!start_async_decode(h, second)) break;
    wait_async_decode(h);
    copy_frame(h, k, c2, c3, playing, dest);
    test::fake_audio_advance(40);
    if (k < frames) next_frame(h);
  }
  PlaybackSummary summary;
  get_summary(h, &summary);
  close_movie(h);
  test::fake_audio_clear_output();  // what the device heard is not looked at
  return 0;
}
