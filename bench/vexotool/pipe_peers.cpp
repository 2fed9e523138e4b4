// The two yardsticks of `vexotool decode` into a pipe, as programs timed the
// same way as the tool:
//   pipe_peers decode FILE [--split]   decodes every frame through the engine's
//                                      decode threads as the tool does, and
//                                      writes nothing
//   pipe_peers write BYTES FRAMES      writes FRAMES frames of BYTES bytes to
//                                      standard output, one write per frame
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vexo/vexo.h>

namespace {

int decode_only(const char* path, bool split) {
  vexo::set_max_picture_area(0);
  vexo::start_async_thread(0);
  if (split) vexo::start_async_thread(1);
  vexo::MovieHandle* movie = vexo::open_movie(path, vexo::OPEN_NO_SKIP);
  if (!movie) {
    std::fprintf(stderr, "pipe_peers: %s: %s\n", path, vexo::get_last_error());
    return 1;
  }
  vexo::pause_movie(movie, 1);
  const uint32_t frames = vexo::get_complete_frames(movie);
  for (uint32_t i = 1; i <= frames; ++i) {
    if (!vexo::start_async_decode(movie, split ? 1 : 0)) {
      std::fprintf(stderr, "pipe_peers: %s: frame %u: %s\n", path, i, vexo::get_last_error());
      vexo::close_movie(movie);
      return 1;
    }
    vexo::wait_async_decode(movie);
    if (i < frames) vexo::next_frame(movie);
  }
  vexo::close_movie(movie);
  return 0;
}

int write_only(size_t bytes, uint64_t frames) {
  std::vector<uint8_t> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = uint8_t(i * 31 + 7);
  for (uint64_t f = 0; f < frames; ++f) {
    for (size_t done = 0; done < bytes;) {
      const ssize_t n = write(STDOUT_FILENO, frame.data() + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "pipe_peers: write: %s\n", std::strerror(errno));
        return 1;
      }
      done += size_t(n);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "decode"))
    return decode_only(argv[2], argc > 3 && !std::strcmp(argv[3], "--split"));
  if (argc == 4 && !std::strcmp(argv[1], "write"))
    return write_only(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
  std::fprintf(stderr,
               "usage: pipe_peers decode FILE [--split]\n"
               "       pipe_peers write BYTES FRAMES\n");
  return 2;
}
