// vexotool info FILE [--offset N]: the movie's header, audio tracks and
// highest data rate, as the engine sees them when it opens the file.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexo/vexo.h>

#include "sdk/decode/movie.h"
#include "tools/vexotool/commands.h"

namespace vexotool {
namespace {

void print_info_help(FILE* to) {
  std::fprintf(to,
               "usage: vexotool info FILE [--offset N]\n\n"
               "Opens FILE as a VXO movie and prints, one per line: signature, frame_count,\n"
               "largest_frame_size, index_capacity, width, height, frame_rate, video_flags,\n"
               "audio_track_count, one 'track K:' line per audio track (id, sample rate,\n"
               "channels, bits, codec, buffer_bytes), highest_rate (bytes in the busiest\n"
               "second) and highest_rate_frame (the frame where that second starts).\n"
               "If the engine refuses the file its error text goes to stderr (exit 1).\n\n"
               "Options:\n"
               "  --offset N  the movie starts N bytes into FILE\n"
               "  --help      show this text\n");
}

const char* codec_name(uint32_t flags) {
  if (flags & vexo::AUDIO_FLAG_VARIANT_A) return "dft";
  if (flags & vexo::AUDIO_FLAG_VARIANT_B) return "dct";
  return "none";
}

bool parse_offset(const char* text, uint64_t* out) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno || *end) return false;
  *out = v;
  return true;
}

}  // namespace

int cmd_info(int argc, char** argv) {
  const char* path = nullptr;
  uint64_t offset = 0;
  bool with_offset = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_info_help(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--offset")) {
      if (i + 1 >= argc || !parse_offset(argv[i + 1], &offset)) {
        std::fprintf(stderr, "vexotool info: --offset needs a byte count\n");
        return 2;
      }
      with_offset = true;
      ++i;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fprintf(stderr, "vexotool info: unexpected argument '%s' (see vexotool info --help)\n",
                   argv[i]);
      return 2;
    }
  }
  if (!path) {
    print_info_help(stderr);
    return 2;
  }

  // The tool decodes nothing: no planes, so huge pictures open quickly.
  uint32_t flags = vexo::OPEN_NO_FRAME_BUFFERS;
  if (with_offset) {
    vexo::set_file_offset(offset);
    flags |= vexo::OPEN_FILE_OFFSET;
  }
  vexo::MovieHandle* handle = vexo::open_movie(path, flags);
  if (!handle) {
    std::fprintf(stderr, "%s\n", vexo::get_last_error());
    return 1;
  }
  const vexo::Movie* m = vexo::movie_of(handle);
  char signature[5];
  std::memcpy(signature, &m->signature, 4);
  signature[4] = 0;
  std::printf("signature: %s\n", signature);
  std::printf("frame_count: %" PRIu32 "\n", m->frame_count);
  std::printf("largest_frame_size: %" PRIu32 "\n", m->largest_frame_size);
  std::printf("index_capacity: %" PRIu32 "\n", m->index_capacity);
  std::printf("width: %" PRIu32 "\n", m->stored_width);
  std::printf("height: %" PRIu32 "\n", m->stored_height);
  std::printf("frame_rate: %" PRIu32 "/%" PRIu32 "\n", m->stored_rate_dividend,
              m->stored_rate_divider);
  std::printf("video_flags: 0x%08" PRIX32 "\n", m->video_flags);
  std::printf("audio_track_count: %" PRIu32 "\n", m->audio_track_count);
  for (uint32_t k = 0; k < m->audio_track_count; ++k) {
    uint32_t f = m->track_flags[k];
    std::printf("track %" PRIu32 ": id=%" PRIu32 " rate=%" PRIu32 " channels=%d bits=%d codec=%s"
                " buffer_bytes=%" PRIu32 "\n",
                k, m->track_ids[k], f & vexo::AUDIO_RATE_MASK,
                (f & vexo::AUDIO_FLAG_STEREO) ? 2 : 1, (f & vexo::AUDIO_FLAG_16BIT) ? 16 : 8,
                codec_name(f), m->track_buffer_sizes[k]);
  }
  std::printf("highest_rate: %" PRIu32 "\n", m->highest_rate);
  std::printf("highest_rate_frame: %" PRIu32 "\n", m->highest_rate_frame);
  vexo::close_movie(handle);
  return 0;
}

}  // namespace vexotool
