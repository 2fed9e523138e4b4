// A program outside the Vexo tree: opens one movie from a file, from an open
// descriptor at an offset, and from memory, and reads the public fields.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <vexo/vexo.h>

static int failures = 0;

static void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

static void check(vexo::MovieHandle* m, const char* source) {
  if (!m) {
    std::fprintf(stderr, "consumer: open from %s failed: %s\n", source, vexo::get_last_error());
    ++failures;
    return;
  }
  expect(m->width == 176 && m->height == 144, "picture size");
  expect(m->frame_count == 30, "frame count");
  expect(m->current_frame == 1, "current frame");
  expect(m->rate_dividend == 25 && m->rate_divider == 1, "frame rate");
  expect(m->highest_rate > 0 && m->highest_rate_frame < 30, "data rate");
  expect(m->audio_track_count == 0, "tracks");
  std::printf("%s: %ux%u, %u frames, %u bytes/s\n", source, m->width, m->height, m->frame_count,
              m->highest_rate);
  vexo::close_movie(m);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  check(vexo::open_movie(argv[1], 0), "file");

  int fd = open(argv[2], O_RDONLY);
  vexo::set_file_offset(std::strtoull(argv[3], nullptr, 10));
  check(vexo::open_movie(vexo::file_handle_name(fd),
                         vexo::OPEN_FILE_HANDLE | vexo::OPEN_FILE_OFFSET),
        "descriptor");
  expect(close(fd) == 0, "descriptor left open");

  FILE* f = std::fopen(argv[1], "rb");
  std::vector<unsigned char> image;
  if (f) {
    int c;
    while ((c = std::fgetc(f)) != EOF) image.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  check(vexo::open_movie(image.data(), vexo::OPEN_FROM_MEMORY), "memory");

  expect(vexo::open_movie("/nonexistent.vxo", 0) == nullptr, "missing file opened");
  return failures ? 1 : 0;
}
