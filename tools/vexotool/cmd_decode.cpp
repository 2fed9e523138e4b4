// vexotool decode: decodes every frame once, in order, through the engine's
// own frame cycle, and hands each finished frame to the chosen outputs.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "tools/vexotool/commands.h"
#include "tools/vexotool/decode_sink.h"
#include "tools/vexotool/input_file.h"
#include "tools/vexotool/progress.h"

namespace vexotool {
namespace {

// The default for --max-pixels is spelled out in this text, while Options takes it from
// kDefaultMaxPixels, so a changed default has to be made in both places.
const char kDecodeHelp[] =
    "usage: vexotool decode FILE [OUTPUT]... [--start N] [--count M] [--split]\n"
    "                            [--offset N] [--max-pixels N]\n"
    "\n"
    "Decodes the frames of FILE once, in order, and writes the chosen outputs.\n"
    "\n"
    "Outputs (any number; at least one):\n"
    "  --planes OUT        the decoded planes of each frame: the whole luma plane,\n"
    "                      then the first and second chroma planes (row by row,\n"
    "                      plane size rounded up to 8, no padding)\n"
    "  --alpha             with --planes: also the alpha plane, when the movie has one\n"
    "  --y4m OUT           the visible picture as YUV4MPEG2 (C420jpeg)\n"
    "  --png DIR           each frame as DIR/frame_NNNNNN.png (RGBA with alpha)\n"
    "  --format TYPE       with --png: the pixel format converted through\n"
    "  --pcm TRACK OUT     raw 16-bit PCM of the audio track at index TRACK\n"
    "  --wav TRACK OUT     the same samples as a WAV file\n"
    "\n"
    "Range (all frames by default):\n"
    "  --start N           begin with frame N (frames count from 1)\n"
    "  --count M           write M frames (fewer where the movie ends)\n"
    "  --start-time S      begin with the first frame shown at or after S seconds\n"
    "  --duration S        write the frames shown within S seconds\n"
    "                      (the sound outputs get the audio parts of those frames)\n"
    "\n"
    "Options:\n"
    "  --split             decode each frame on two decode threads\n"
    "  --offset N          the movie starts N bytes into FILE\n"
    "  --max-pixels N      refuse pictures larger than N pixels (default 64000000,\n"
    "                      0: no limit)\n"
    "  --help              show this text\n"
    "\n"
    "FILE may be - for standard input, or a FIFO. One OUT may be - for standard output.\n"
    "A regular file appears only when complete (a failure or an interruption leaves\n"
    "the old one); a device or a FIFO is written as it is. A file cut short gives\n"
    "its complete frames and a warning.\n";

// The strings point into argv and are not copied. Several fields use a value no valid argument can
// give as "not given": null for the paths, 0 for start and count, a negative number for the times.
// parse() therefore refuses 0 for --start and --count.
struct Options {
  const char* file = nullptr;
  bool split = false;
  bool alpha = false;
  uint64_t offset = 0;
  bool has_offset = false;
  uint64_t max_pixels = kDefaultMaxPixels;
  const char* planes = nullptr;
  const char* y4m = nullptr;
  const char* png = nullptr;
  const char* format = nullptr;
  struct Pcm {
    uint32_t track;
    const char* path;
    bool wav;
  };
  std::vector<Pcm> pcm;
  uint64_t start = 0, count = 0;          // 0: not given (from frame 1, to the end)
  double start_time = -1, duration = -1;  // seconds; negative: not given
};

// A non-negative number of seconds.
bool parse_seconds(const char* text, double* out) {
  // On failure *out keeps its old value, so a negative "not given" time is never replaced by a bad
  // one.
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // Written as !(v >= 0) so that the "nan" strtod accepts is refused too, which v < 0 would let
  // through. "inf" falls to the upper bound, and trailing text such as "5s" leaves *end non-zero.
  if (errno || *end || !(v >= 0) || v > 1e9) return false;
  *out = v;
  return true;
}

// Status 2 marks a bad command line; cmd_decode returns 1 when the decoding itself fails.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "vexotool decode: %s (see vexotool decode --help)\n", what.c_str());
  return 2;
}

// Returns -1 when decoding should go on, otherwise the exit status: 0 after --help, 2 after a
// usage error. Checks that depend on the order of two options sit in the loop; those about missing
// or unmatched options wait until everything has been read.
int parse(int argc, char** argv, Options* o) {
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // Takes the following argument as the option's value and steps i past it, so the loop does not
    // read it as an option. Values are taken as they come, even when they begin with a dash, which
    // lets "-" name standard output.
    auto next = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(kDecodeHelp, stdout);
      return 0;
    } else if (!std::strcmp(a, "--split")) {
      o->split = true;
    } else if (!std::strcmp(a, "--alpha")) {
      o->alpha = true;
    } else if (!std::strcmp(a, "--planes")) {
      if (!next(&o->planes)) return usage_error("--planes needs a file name");
    } else if (!std::strcmp(a, "--y4m")) {
      if (!next(&o->y4m)) return usage_error("--y4m needs a file name");
    } else if (!std::strcmp(a, "--png")) {
      if (!next(&o->png)) return usage_error("--png needs a folder");
    } else if (!std::strcmp(a, "--format")) {
      if (!next(&o->format)) return usage_error("--format needs a pixel format");
    } else if (!std::strcmp(a, "--pcm") || !std::strcmp(a, "--wav")) {
      const char *track = nullptr, *path = nullptr;
      uint64_t t = 0;
      if (!next(&track) || !next(&path) || !parse_count(track, &t) || t > 0xFFFFFFFFu)
        return usage_error("--pcm and --wav need a track index and a file name");
      // The third character tells the two spellings apart: 'w' in --wav, 'p' in --pcm. The option
      // may be repeated, and each use adds one output.
      o->pcm.push_back({uint32_t(t), path, a[2] == 'w'});
    } else if (!std::strcmp(a, "--offset")) {
      const char* v = nullptr;
      if (!next(&v) || !parse_count(v, &o->offset))
        return usage_error("--offset needs a byte count");
      o->has_offset = true;
    } else if (!std::strcmp(a, "--start") || !std::strcmp(a, "--count")) {
      // 's' for --start, 'c' for --count; the branch below tells --start-time from --duration in
      // the same way.
      const bool start = a[2] == 's';
      const char* v = nullptr;
      uint64_t n = 0;
      if (!next(&v) || !parse_count(v, &n) || n == 0 || n > 0xFFFFFFFFu)
        return usage_error(start ? "--start needs a frame number from 1"
                                 : "--count needs a positive number");
      *(start ? &o->start : &o->count) = n;
      // Tested after storing, and again from the other side in the --start-time and --duration
      // branch, so a conflict is found whichever option comes first. A start in frames with a
      // length in seconds, or the reverse, is allowed.
      if (start && o->start_time >= 0)
        return usage_error("--start and --start-time exclude each other");
      if (!start && o->duration >= 0)
        return usage_error("--count and --duration exclude each other");
    } else if (!std::strcmp(a, "--start-time") || !std::strcmp(a, "--duration")) {
      const bool start = a[2] == 's';
      const char* v = nullptr;
      if (!next(&v) || !parse_seconds(v, start ? &o->start_time : &o->duration))
        return usage_error(std::string(a) + " needs a number of seconds");
      if (start && o->start) return usage_error("--start and --start-time exclude each other");
      if (!start && o->count) return usage_error("--count and --duration exclude each other");
      // Zero is fine as a start time, where it means frame 1, but a zero duration would select
      // nothing.
      if (!start && o->duration == 0)
        return usage_error("--duration needs a positive number of seconds");
    } else if (!std::strcmp(a, "--max-pixels")) {
      const char* v = nullptr;
      if (!next(&v) || !parse_count(v, &o->max_pixels))
        return usage_error("--max-pixels needs a number");
    } else if (a[0] == '-' && a[1]) {  // "-" alone is standard input
      std::fprintf(stderr, "vexotool decode: unknown option '%s' (see vexotool decode --help)\n",
                   a);
      return 2;
    } else if (!o->file) {
      o->file = a;
    } else {
      return usage_error("more than one input file");
    }
  }
  if (!o->file) return usage_error("no input file");
  if (!o->planes && !o->y4m && !o->png && o->pcm.empty()) return usage_error("no output chosen");
  if (o->alpha && !o->planes) return usage_error("--alpha goes with --planes");
  if (o->format && !o->png) return usage_error("--format goes with --png");
  // Two outputs on one stream would mix their bytes. Here the comparisons count as 0 or 1; --png
  // is left out because it names a folder.
  uint32_t on_stdout =
      (o->planes && !std::strcmp(o->planes, "-")) + (o->y4m && !std::strcmp(o->y4m, "-"));
  for (const auto& p : o->pcm) on_stdout += !std::strcmp(p.path, "-");
  if (on_stdout > 1) return usage_error("only one output can go to standard output");
  return -1;
}

// The frame of a time: the first one shown at or after it. Frame k (from 1)
// is shown at (k - 1) * divider / dividend seconds.
uint64_t frames_in(double seconds, const vexo::MovieHandle* m) {
  // Gives the number of frames shown before the time, so a caller wanting a frame number adds 1.
  // At 25 fps, 2.2 s is 55 frames, and frame 56 is the one shown at 55 / 25 = 2.2 s. The product
  // can come out a hair above 55, which a bare ceil would turn into 56; the subtracted millionth
  // of a frame prevents that. For 0 s the result is 0.
  const double frames = seconds * m->rate_dividend / m->rate_divider;
  // A time written to the frame (2.2 s at 25 fps) is not rounded up past it.
  return uint64_t(std::ceil(frames - 1e-6));
}

// Posts the decoding of the current frame to the engine's decode threads.
// False with a message naming the file and the frame.
bool start_decode(vexo::MovieHandle* movie, uint32_t frame, const Options& o) {
  // The second argument selects the split over two threads. It relies on cmd_decode having started
  // thread 1, which it does under the same option. After true, wait_async_decode must follow
  // before the movie is closed.
  if (vexo::start_async_decode(movie, o.split ? 1 : 0)) return true;
  // A failed read is told from a decoding error by the movie's own flag, since get_last_error() is
  // consulted for the second kind alone.
  if (movie->read_error)
    std::fprintf(stderr, "vexotool decode: %s: read error at frame %u\n", o.file, frame);
  else
    std::fprintf(stderr, "vexotool decode: %s: frame %u: %s\n", o.file, frame,
                 vexo::get_last_error());
  return false;
}

// Decodes one frame through the engine's cycle.
bool decode_one(vexo::MovieHandle* movie, uint32_t frame, const Options& o) {
  if (!start_decode(movie, frame, o)) return false;
  vexo::wait_async_decode(movie);
  return true;
}

// Makes `first` the frame the next decode gives, writing nothing for the
// frames before it. Pictures alone: the engine seeks to the frame before it.
// With sound, decoding forward from frame 1 with the sinks muted keeps the
// audio decoders' state exactly as a full decode leaves it, which a seek's
// lead-in would not.
bool go_to_frame(vexo::MovieHandle* movie, uint32_t first, const Options& o,
                 std::vector<DecodeSink>& sinks) {
  // A newly opened movie already stands on frame 1, so there is nothing to skip.
  if (first <= 1) return true;
  if (o.pcm.empty()) {
    // The seek ends on the frame before the wanted one, and next_frame then steps onto it, which
    // leaves the caller to decode `first` itself just as it would frame 1.
    if (!vexo::seek_movie(movie, first - 1)) {
      std::fprintf(stderr, "vexotool decode: %s: frame %u: %s\n", o.file, first - 1,
                   vexo::get_last_error());
      return false;
    }
    vexo::next_frame(movie);
    return true;
  }
  for (auto& k : sinks)
    if (k.set_muted) k.set_muted(&k, true);
  bool ok = true;
  // Each decoded frame is followed by a step, so the loop ends standing on `first`, still
  // undecoded. For first = 4 it decodes frames 1, 2 and 3 and steps three times.
  for (uint32_t i = 1; ok && i < first; ++i) {
    ok = decode_one(movie, i, o);
    if (ok) vexo::next_frame(movie);
  }
  // Unmuted even after a failed decode, so the sinks leave this function in the state they entered
  // it.
  for (auto& k : sinks)
    if (k.set_muted) k.set_muted(&k, false);
  return ok;
}

}  // namespace

// Builds the sinks, opens the movie, works out the frame range and runs the decode loop. A failure
// clears `ok`, which skips the later steps but still reaches the clean-up at the end, so new steps
// should test `ok` instead of returning early.
int cmd_decode(int argc, char** argv) {
  Options o;
  if (int rc = parse(argc, argv, &o); rc >= 0) return rc;

  std::vector<DecodeSink> sinks;
  // Only a sink that was made successfully enters the list, and the list is what gets destroyed at
  // the end. push_back copies the struct and `s` is then reused for the next one, so a sink must
  // not keep the address its make function was given; the callbacks receive the address of the
  // copy.
  auto add = [&](bool made, DecodeSink& s) {
    if (made) sinks.push_back(s);
    return made;
  };
  bool ok = true;
  DecodeSink s{};
  if (o.planes) ok = ok && add(make_planes_sink(&s, o.planes, o.alpha), s);
  if (ok && o.y4m) ok = add(make_y4m_sink(&s, o.y4m), s);
  if (ok && o.png) ok = add(make_png_sink(&s, o.png, o.format), s);
  for (const auto& p : o.pcm)
    if (ok) ok = add(make_pcm_sink(&s, p.track, p.path, p.wav), s);

  // Zeroed because input_release() runs at the end even when a sink failed and input_prepare() was
  // skipped.
  MovieInput in{};
  if (ok) ok = input_prepare(&in, o.file, o.offset, o.has_offset, "decode");
  // Set ahead of both opens below, so the limit is in force for the probe as well as for the real
  // movie.
  vexo::set_max_picture_area(o.max_pixels);
  auto open = [&](uint32_t flags) { return input_open(&in, flags); };

  // Some sinks have to look at the movie before it is opened for decoding. They get a light handle
  // without frame buffers, filling or I/O thread, which is closed again before the real open. The
  // same prepared input is then opened twice, also when it is standard input.
  bool probing = false;
  for (auto& k : sinks) probing |= k.before_open != nullptr;
  if (ok && probing) {
    vexo::MovieHandle* probe =
        open(vexo::OPEN_NO_FRAME_BUFFERS | vexo::OPEN_NO_FILL | vexo::OPEN_NO_IO_THREAD);
    ok = probe != nullptr;
    for (auto& k : sinks)
      if (ok && k.before_open) ok = k.before_open(&k, probe);
    vexo::close_movie(probe);
  }
  if (ok && !o.pcm.empty()) ok = select_pcm_tracks();

  vexo::MovieHandle* movie = nullptr;
  if (ok) {
    // Thread 0 always; thread 1 for the split. Already running is fine.
    vexo::start_async_thread(0);
    if (o.split) vexo::start_async_thread(1);
    // Planes, alpha and sound are requested according to the chosen outputs. PNG output asks for
    // alpha without --alpha, which belongs to --planes.
    uint32_t flags = vexo::OPEN_NO_SKIP;
    // Sound alone needs no planes, however large the picture.
    if (!o.planes && !o.y4m && !o.png) flags |= vexo::OPEN_NO_FRAME_BUFFERS;
    if (o.alpha || o.png) flags |= vexo::OPEN_ALPHA;
    if (!o.pcm.empty()) flags |= vexo::OPEN_SOUND_TRACKS;
    movie = open(flags);
    ok = movie != nullptr;
  }
  // The frames written: a file cut short ends after its last complete one.
  uint32_t complete = 0, first = 1, last = 0;
  if (ok) {
    complete = vexo::get_complete_frames(movie);
    // Kept in 64 bits until checked against the movie's length, since a start time converted to
    // frames can exceed 32 bits.
    uint64_t from = o.start ? o.start : 1, count = o.count;
    if (o.start_time >= 0) from = frames_in(o.start_time, movie) + 1;
    // At least one frame, because a duration under a millionth of a frame would round to 0, and a
    // count of 0 means "to the end".
    if (o.duration >= 0) count = std::max<uint64_t>(1, frames_in(o.duration, movie));
    // Also catches a movie without a single complete frame, as `from` is at least 1. Past this
    // check the range holds one frame or more.
    if (from > complete) {
      std::fprintf(
          stderr,
          "vexotool decode: %s: the movie has %u complete frames; frame %llu is past them\n",
          o.file, complete, static_cast<unsigned long long>(from));
      ok = false;
    }
    first = uint32_t(from);
    // Clamps the range to the complete frames. With 12 complete frames and from = 10, three
    // remain: a count of 2 ends at frame 11, a count of 5 at frame 12. Comparing the count with
    // what remains avoids adding a huge count to `from`.
    last = count && count <= uint64_t(complete) - from + 1 ? uint32_t(from + count - 1) : complete;
  }
  // Paused, the movie's clock and sound never resynchronise or skip: every
  // frame and every audio part is decoded exactly once, as fast as it goes.
  if (ok) vexo::pause_movie(movie, 1);
  for (auto& k : sinks)
    if (ok && k.on_open) ok = k.on_open(&k, movie);

  if (ok) {
    const uint32_t total = last - first + 1;
    ok = go_to_frame(movie, first, o, sinks);
    Progress progress;
    progress_start(&progress, "Decoded", movie->rate_dividend, movie->rate_divider);
    // The first frame is decoded ahead of the loop. At the top of each pass frame i is finished
    // and no decode is running, and the wait near the bottom restores that for i + 1.
    if (ok) ok = decode_one(movie, first, o);
    for (uint32_t i = first, done = 1; ok && i <= last; ++i, ++done) {
      // Sinks must take what they need from the movie here, because it moves on to the next frame
      // before write_frame runs. on_frame is called without a null test, so each sink has to
      // provide it, unlike the optional callbacks.
      for (auto& k : sinks)
        if (ok) ok = k.on_frame(&k, movie);
      // The next frame decodes while this one is written: a frame costs the
      // longer of the two, not their sum.
      bool decoding = false, next_ok = true;
      if (ok && i < last) {
        vexo::next_frame(movie);
        decoding = next_ok = start_decode(movie, i + 1, o);
      }
      // Runs while the decode threads work on frame i + 1, which is why write_frame is given the
      // sink and no movie handle.
      for (auto& k : sinks)
        if (ok && k.write_frame) ok = k.write_frame(&k);
      // Waited for even when a write has just failed, otherwise close_movie below could run with
      // the decode threads still busy.
      if (decoding) vexo::wait_async_decode(movie);
      if (ok) progress_update(&progress, done, total, i == last);
      // A failure to start frame i + 1 is applied this late so that frame i, which is good, still
      // gets written and counted.
      ok = ok && next_ok;
    }
    // The warning is for ranges that run into the cut. If --count or --duration ends the range
    // earlier, the missing frames were not asked for and nothing is printed.
    vexo::MovieInfo info;
    if (ok && vexo::get_movie_info(movie, &info) && complete < info.frame_count && last == complete)
      std::fprintf(stderr, "%s: cut short: %u of %u frames are complete\n", o.file, complete,
                   info.frame_count);
    // Finishing is skipped after a failure, whereas destroy below runs for all sinks; a sink that
    // is destroyed without on_finish has to treat its output as incomplete.
    for (auto& k : sinks)
      if (ok && k.on_finish) ok = k.on_finish(&k, movie);
  }
  // The movie goes first because it was opened from the input, which is released last.
  if (movie) vexo::close_movie(movie);
  for (auto& k : sinks) k.destroy(&k);
  input_release(&in);
  return ok ? 0 : 1;
}

}  // namespace vexotool
