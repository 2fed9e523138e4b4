// vexotool info FILE [--offset N] [--max-pixels N]: the movie's header, audio
// tracks and highest data rate, as the engine sees them when it opens the file.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vexo/vexo.h>

#include "tools/vexotool/commands.h"
#include "tools/vexotool/input_file.h"

namespace vexotool {
namespace {

// Parses the command line, opens the movie without frame buffers and prints a plain listing,
// per-frame lines or one JSON object. cmd_info owns the input and the movie handle. The print
// functions borrow them, so both stay open until the report is finished. The header values come
// from a MovieInfo filled once after the open, the rest straight from the handle. With --json the
// object is written in stages: print_json opens it, print_frames may add an array, and cmd_info
// closes it.
void print_info_help(FILE* to) {
  std::fprintf(to,
               "usage: vexotool info FILE [--json] [--frames] [--offset N] [--max-pixels N]\n\n"
               "Opens FILE as a VXO movie and prints, one per line: signature, frame_count,\n"
               "largest_frame_size, index_capacity, width, height, frame_rate, video_flags,\n"
               "audio_track_count, one 'track K:' line per audio track (id, sample rate,\n"
               "channels, bits, codec, buffer_bytes), highest_rate (bytes in the busiest\n"
               "second) and highest_rate_frame (the frame where that second starts); for a\n"
               "file shorter than its index says, complete_frames (the frames whose bytes\n"
               "are all there). If the engine refuses the file its error text goes to\n"
               "stderr (exit 1). FILE may be - for standard input, or a FIFO.\n\n"
               "Options:\n"
               "  --json          one JSON object instead: the same values, the tracks as\n"
               "                  an array, complete_frames and keyframes always\n"
               "  --frames        one line per complete frame instead: its number (from 1),\n"
               "                  offset and size in bytes, keyframe (1 or 0) and the bytes\n"
               "                  of each audio part; with --json a \"frames\" array\n"
               "  --offset N      the movie starts N bytes into FILE\n"
               "  --max-pixels N  refuse pictures larger than N pixels (default %" PRIu64
               ", 0: no limit)\n"
               "  --help          show this text\n",
               kDefaultMaxPixels);
}

// VARIANT_A is tested first, so a track with both bits set reports "dft". A track with neither bit
// is still listed, as "none".
const char* codec_name(uint32_t flags) {
  if (flags & vexo::AUDIO_FLAG_VARIANT_A) return "dft";
  if (flags & vexo::AUDIO_FLAG_VARIANT_B) return "dct";
  return "none";
}

// The most audio tracks a header may declare.
constexpr uint32_t kMaxTracks = 256;

void print_plain(vexo::MovieHandle* handle, const vexo::MovieInfo& m, const char* signature) {
  std::printf("signature: %s\n", signature);
  std::printf("frame_count: %" PRIu32 "\n", m.frame_count);
  std::printf("largest_frame_size: %" PRIu32 "\n", m.largest_frame_size);
  std::printf("index_capacity: %" PRIu32 "\n", m.index_capacity);
  std::printf("width: %" PRIu32 "\n", m.stored_width);
  std::printf("height: %" PRIu32 "\n", m.stored_height);
  std::printf("frame_rate: %" PRIu32 "/%" PRIu32 "\n", m.stored_rate_dividend,
              m.stored_rate_divider);
  // Fixed at eight hex digits, so flags of 0x1A print as 0x0000001A. The JSON report gives the
  // same value in decimal, because JSON has no hexadecimal numbers.
  std::printf("video_flags: 0x%08" PRIX32 "\n", handle->video_flags);
  std::printf("audio_track_count: %" PRIu32 "\n", handle->audio_track_count);
  for (uint32_t k = 0; k < handle->audio_track_count; ++k) {
    vexo::TrackInfo t;
    vexo::get_track_info(handle, k, &t);
    // One word packs the sample rate together with the stereo, 16-bit and codec flags, so the rate
    // must be masked out before it is printed.
    const uint32_t f = t.rate_and_flags;
    std::printf("track %" PRIu32 ": id=%" PRIu32 " rate=%" PRIu32
                " channels=%d bits=%d codec=%s"
                " buffer_bytes=%" PRIu32 "\n",
                k, t.id, f & vexo::AUDIO_RATE_MASK, (f & vexo::AUDIO_FLAG_STEREO) ? 2 : 1,
                (f & vexo::AUDIO_FLAG_16BIT) ? 16 : 8, codec_name(f), t.buffer_bytes);
  }
  std::printf("highest_rate: %" PRIu32 "\n", handle->highest_rate);
  std::printf("highest_rate_frame: %" PRIu32 "\n", handle->highest_rate_frame);
  // The line appears only when frames are missing: 40 complete frames out of 100 print it, 100 out
  // of 100 do not.
  const uint32_t complete = vexo::get_complete_frames(handle);
  if (complete < m.frame_count) std::printf("complete_frames: %" PRIu32 "\n", complete);
}

// Opens the JSON object and writes every field of the plain listing; the
// caller closes it.
void print_json(vexo::MovieHandle* handle, const vexo::MovieInfo& m, const char* signature) {
  const uint32_t complete = vexo::get_complete_frames(handle);
  std::printf("{\n  \"signature\": \"%s\",\n", signature);
  std::printf("  \"frame_count\": %" PRIu32 ",\n", m.frame_count);
  std::printf("  \"largest_frame_size\": %" PRIu32 ",\n", m.largest_frame_size);
  std::printf("  \"index_capacity\": %" PRIu32 ",\n", m.index_capacity);
  std::printf("  \"width\": %" PRIu32 ",\n  \"height\": %" PRIu32 ",\n", m.stored_width,
              m.stored_height);
  std::printf("  \"frame_rate\": {\"dividend\": %" PRIu32 ", \"divider\": %" PRIu32 "},\n",
              m.stored_rate_dividend, m.stored_rate_divider);
  std::printf("  \"video_flags\": %" PRIu32 ",\n", handle->video_flags);
  std::printf("  \"audio_track_count\": %" PRIu32 ",\n  \"tracks\": [", handle->audio_track_count);
  for (uint32_t k = 0; k < handle->audio_track_count; ++k) {
    vexo::TrackInfo t;
    vexo::get_track_info(handle, k, &t);
    const uint32_t f = t.rate_and_flags;
    // The comma goes before each element except the first, so the last one needs no special case
    // and no trailing comma is left.
    std::printf(
        "%s\n    {\"index\": %" PRIu32 ", \"id\": %" PRIu32 ", \"rate\": %" PRIu32
        ", \"channels\": %d, \"bits\": %d, \"codec\": \"%s\", \"buffer_bytes\": %" PRIu32 "}",
        k ? "," : "", k, t.id, f & vexo::AUDIO_RATE_MASK, (f & vexo::AUDIO_FLAG_STEREO) ? 2 : 1,
        (f & vexo::AUDIO_FLAG_16BIT) ? 16 : 8, codec_name(f), t.buffer_bytes);
  }
  // With no tracks the bracket closes at once and gives an empty []; otherwise it goes on a line
  // of its own.
  std::printf("%s],\n", handle->audio_track_count ? "\n  " : "");
  std::printf("  \"highest_rate\": %" PRIu32 ",\n", handle->highest_rate);
  std::printf("  \"highest_rate_frame\": %" PRIu32 ",\n", handle->highest_rate_frame);
  std::printf("  \"complete_frames\": %" PRIu32 ",\n", complete);
  // Ends without a comma or newline, because either the frames array or the closing brace can
  // follow.
  std::printf("  \"keyframes\": %" PRIu32, vexo::count_keyframes(handle, complete));
}

// One line (or JSON object) per complete frame, the audio part sizes read
// from the packet itself.
bool print_frames(vexo::MovieHandle* handle, MovieInput* in, bool json) {
  const uint32_t complete = vexo::get_complete_frames(handle);
  const uint32_t tracks = handle->audio_track_count;
  // get_audio_part_sizes is told the track count but not the length of this array, so it is sized
  // for the largest count a header may declare.
  uint32_t sizes[kMaxTracks];
  std::vector<uint8_t> packet;  // grows to the largest packet read
  if (json) std::printf(",\n  \"frames\": [");
  // Frame numbers start at 1, and the loop stops at the last complete frame because later ones
  // lack bytes to read.
  for (uint32_t i = 1; i <= complete; ++i) {
    vexo::FrameEntry e;
    vexo::get_frame_entry(handle, i, &e);
    // Only ever grows: packets of 500, 300 and 800 bytes resize it for the first and third. The
    // buffer can therefore be longer than the packet, and the calls below pass e.size instead.
    if (packet.size() < e.size) packet.resize(e.size);
    if (!input_read(in, e.offset, packet.data(), e.size)) return false;
    // sizes is not cleared between frames, so only its first parts entries belong to this packet,
    // and the loops below stop there.
    const uint32_t parts = vexo::get_audio_part_sizes(packet.data(), e.size, tracks, sizes);
    if (json) {
      std::printf("%s\n    {\"frame\": %" PRIu32 ", \"offset\": %" PRIu32 ", \"size\": %" PRIu32
                  ", \"keyframe\": %s, \"audio\": [",
                  i > 1 ? "," : "", i, e.offset, e.size, e.keyframe ? "true" : "false");
      for (uint32_t k = 0; k < parts; ++k) std::printf("%s%" PRIu32, k ? ", " : "", sizes[k]);
      std::printf("]}");
    } else {
      std::printf("frame %" PRIu32 ": offset=%" PRIu32 " size=%" PRIu32 " keyframe=%u", i, e.offset,
                  e.size, e.keyframe);
      // Depends on the movie's tracks, so a silent movie has no audio field. Two parts of 1200 and
      // 1180 bytes print as audio=1200,1180.
      if (tracks) std::printf(" audio=");
      for (uint32_t k = 0; k < parts; ++k) std::printf("%s%" PRIu32, k ? "," : "", sizes[k]);
      std::printf("\n");
    }
  }
  if (json) std::printf("%s]", complete ? "\n  " : "");
  return true;
}

}  // namespace

bool parse_count(const char* text, uint64_t* out) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  // strtoull reports overflow through errno, since its overflow result is also a valid number. A
  // value left by an earlier call would look like a failure.
  errno = 0;
  // The base is chosen here because base 0 would read a leading zero as octal: 010 means ten, not
  // eight.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long v = std::strtoull(text, &end, hex ? 16 : 10);
  // Anything left after the digits is refused, so "12k", "abc" and a bare "0x" all fail, and *out
  // keeps its old value.
  if (errno || *end) return false;
  *out = v;
  return true;
}

// Returns 2 for a bad command line, 1 when the movie cannot be opened, read or reported, and 0 on
// success.
int cmd_info(int argc, char** argv) {
  const char* path = nullptr;
  uint64_t offset = 0, max_pixels = kDefaultMaxPixels;
  bool with_offset = false, json = false, frames = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_info_help(stdout);
      return 0;
    }
    const bool is_offset = !std::strcmp(argv[i], "--offset");
    if (is_offset || !std::strcmp(argv[i], "--max-pixels")) {
      if (i + 1 >= argc || !parse_count(argv[i + 1], is_offset ? &offset : &max_pixels)) {
        std::fprintf(stderr, "vexotool info: %s needs a number\n", argv[i]);
        return 2;
      }
      // Kept apart from the value, because --offset 0 is a valid request that the number alone
      // could not tell from no option.
      with_offset |= is_offset;
      ++i;
    } else if (!std::strcmp(argv[i], "--json")) {
      json = true;
    } else if (!std::strcmp(argv[i], "--frames")) {
      frames = true;
    } else if (!path && (argv[i][0] != '-' || !std::strcmp(argv[i], "-"))) {
      // Only the first such argument is the file; a second one falls through to the error below.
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

  MovieInput in;
  if (!input_prepare(&in, path, offset, with_offset, "info")) return 1;
  vexo::set_max_picture_area(max_pixels);
  // The tool decodes nothing: no planes, so huge pictures open quickly.
  vexo::MovieHandle* handle = input_open(&in, vexo::OPEN_NO_FRAME_BUFFERS);
  if (!handle) {
    input_release(&in);
    return 1;
  }
  vexo::MovieInfo m;
  vexo::get_movie_info(handle, &m);
  // Nothing is decoded here, so the engine sets no limit; the tool still
  // refuses what a decode of the pictures would refuse.
  const uint64_t area = uint64_t(m.stored_width) * m.stored_height;
  bool ok = true;
  // The area is computed in 64 bits, since 65536x65536 would wrap to 0 in 32. A picture exactly at
  // the limit passes, and a limit of 0 turns the check off.
  if (max_pixels && area > max_pixels) {
    std::fprintf(stderr,
                 "Picture too large: %" PRIu32 "x%" PRIu32 " exceeds the limit of %" PRIu64
                 " pixels.\n",
                 m.stored_width, m.stored_height, max_pixels);
    // Falls through instead of returning, so the movie and the input are still released at the
    // end.
    ok = false;
  }
  char signature[5];
  std::memcpy(signature, &m.signature, 4);
  // The four signature bytes carry no terminator of their own, and %s needs one.
  signature[4] = 0;
  if (ok && json) {
    print_json(handle, m, signature);
    ok = !frames || print_frames(handle, &in, true);
    std::printf("\n}\n");
  } else if (ok) {
    // print_plain returns nothing, so the comma operator supplies true as its result.
    ok = frames ? print_frames(handle, &in, false) : (print_plain(handle, m, signature), true);
  }
  // Output is buffered, so a full disk may show only at this flush. ferror also catches a write
  // that failed earlier, while the report was being printed.
  if (ok && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    std::fprintf(stderr, "vexotool info: cannot write standard output: %s\n", std::strerror(errno));
    ok = false;
  }
  // The movie was opened from this input, so it is closed before the input is released.
  vexo::close_movie(handle);
  input_release(&in);
  return ok ? 0 : 1;
}

}  // namespace vexotool
