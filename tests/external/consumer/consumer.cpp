// A program outside the Vexo tree that only decodes, linked with libvexo
// alone: opens one movie from a file, from an open descriptor at an offset,
// and from memory, reads the public fields and the track table, then decodes
// every frame and copies it into a buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/vexo.h>

// A failed check adds one here and the run goes on, so one run reports several mismatches; main
// turns a nonzero count into exit code 1.
static int failures = 0;

static void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

// A null handle counts as one failure and returns before any field is read.
static void check(vexo::MovieHandle* m, const char* source) {
  if (!m) {
    std::fprintf(stderr, "consumer: open from %s failed: %s\n", source, vexo::get_last_error());
    ++failures;
    return;
  }
  expect(m->width == 176 && m->height == 144, "picture size");
  expect(m->frame_count == 30, "frame count");
  expect(vexo::get_complete_frames(m) == 30, "complete frames");
  expect(m->current_frame == 1, "current frame");
  expect(m->rate_dividend == 25 && m->rate_divider == 1, "frame rate");
  expect(m->highest_rate > 0 && m->highest_rate_frame < 30, "data rate");
  expect(m->audio_track_count == 1, "tracks");
  vexo::MovieInfo info{};
  expect(vexo::get_movie_info(m, &info) && info.stored_width == 176 && info.stored_height == 144 &&
             info.stored_rate_dividend == 25 && info.largest_frame_size > 0,
         "movie info");
  vexo::TrackInfo track{};
  expect(vexo::get_track_info(m, 0, &track) && track.id == 5 &&
             (track.rate_and_flags & vexo::AUDIO_RATE_MASK) == 22050,
         "track table");
  // The movie has one track, so index 1 is the first past the table and the call must return zero.
  expect(!vexo::get_track_info(m, 1, &track), "a track past the table");
  std::printf("%s: %ux%u, %u frames, %u bytes/s\n", source, m->width, m->height, m->frame_count,
              m->highest_rate);
}

// Every frame decoded and copied: each is flat grey, brighter than the one before.
static void decode_all(vexo::MovieHandle* m) {
  if (!m) return;
  // Three bytes per pixel without row padding: 528 bytes a row, 76032 for the whole picture.
  const int32_t pitch = 176 * 3;
  std::vector<unsigned char> rgb(size_t(pitch) * 144);
  int previous = -1;
  for (uint32_t i = 1; i <= m->frame_count; ++i) {
    expect(vexo::start_async_decode(m, 0) == 1, "decode posted");
    vexo::wait_async_decode(m);
    vexo::FramePlanes planes{};
    expect(vexo::get_frame_planes(m, &planes) == 1, "decoded planes");
    if (planes.luma.pixels) {
      // One sample near the middle of the picture, row 70 and column 90, stepped by the plane's
      // own pitch, which may exceed the width.
      const int luma = planes.luma.pixels[planes.luma.pitch * 70 + 90];
      // Frame 1 gives 16 and frame 30 gives 16 + 6 * 29 = 190; the check allows 2 either way.
      const int want = 16 + 6 * int(i - 1);
      expect(luma >= want - 2 && luma <= want + 2, "decoded luma");
    }
    vexo::copy_to_buffer(m, rgb.data(), pitch, 144, 176, 144,
                         vexo::SURFACE_RGB24 | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
    bool flat = true;
    // Each byte is compared with the same channel of the first pixel, so the three channels may
    // differ from one another.
    for (size_t k = 0; k < rgb.size(); ++k) flat = flat && rgb[k] == rgb[k % 3];
    expect(flat, "a flat picture");
    // Green is the middle byte of the three. Starting from -1 lets the first frame pass even with
    // green 0.
    expect(int(rgb[1]) > previous, "each frame brighter");
    previous = rgb[1];
    if (i < m->frame_count) vexo::next_frame(m);
  }
  std::printf("decoded %u frames, last green %d\n", m->frame_count, previous);
}

int main(int argc, char** argv) {
  // Arguments: the movie, a file that holds the movie at an offset, and that offset in decimal.
  if (argc != 4) return 2;
  char version[32];
  const uint32_t n = vexo::vexo_version_number();
  // Minor and patch take eight bits each, with major above them: 0x010203 prints as 1.2.3.
  std::snprintf(version, sizeof version, "%u.%u.%u", n >> 16, (n >> 8) & 0xFF, n & 0xFF);
  expect(std::string(version) == vexo::vexo_version(), "the version number and text differ");
  // Without libvexo-sdl there is no sound device: back-ends refuse.
  expect(vexo::audio_host_device() == nullptr, "a sound device without libvexo-sdl");
  expect(vexo::set_sound_output(vexo::open_dsound_output) == 0, "the ring back-end installed");
  expect(vexo::start_async_thread(0) == 1, "decode thread");
  vexo::MovieHandle* file = vexo::open_movie(argv[1], vexo::OPEN_NO_SKIP);
  check(file, "file");
  decode_all(file);
  vexo::close_movie(file);

  int fd = open(argv[2], O_RDONLY);
  // open_movie has no offset parameter, so the offset is set beforehand and OPEN_FILE_OFFSET asks
  // for it.
  vexo::set_file_offset(std::strtoull(argv[3], nullptr, 10));
  vexo::MovieHandle* descriptor =
      vexo::open_movie(vexo::file_handle_name(fd), vexo::OPEN_FILE_HANDLE | vexo::OPEN_FILE_OFFSET);
  check(descriptor, "descriptor");
  vexo::close_movie(descriptor);
  // The caller still owns the descriptor after close_movie; had the library closed it, this close
  // would fail.
  expect(close(fd) == 0, "descriptor left open");

  FILE* f = std::fopen(argv[1], "rb");
  std::vector<unsigned char> image;
  if (f) {
    int c;
    while ((c = std::fgetc(f)) != EOF) image.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  // open_movie gets only a pointer, so the size must be set first. The vector is left untouched
  // until the movie is closed.
  vexo::set_memory_size(image.size());
  vexo::MovieHandle* memory =
      vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY | vexo::OPEN_NO_SKIP);
  check(memory, "memory");
  decode_all(memory);
  vexo::close_movie(memory);

  expect(vexo::open_movie("/nonexistent.vxo", 0) == nullptr, "missing file opened");
  return failures ? 1 : 0;
}
