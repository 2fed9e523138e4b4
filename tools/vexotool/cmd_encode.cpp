// vexotool encode: Y4M pictures or PNG frames (and WAV tracks) to a VXO movie.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/encode/movie_encoder.h"
#include "sdk/encode/wav_reader.h"
#include "sdk/encode/y4m_reader.h"
#include "tools/vexotool/commands.h"
#include "tools/vexotool/input_file.h"
#include "tools/vexotool/output_file.h"
#include "tools/vexotool/png_input.h"
#include "tools/vexotool/progress.h"

namespace vexotool {
namespace {

// The defaults quoted here are set elsewhere: the 10 second keyframe spacing and the 30/1 rate for
// PNGs in open_inputs, the track codec in WavArg. Text and code have to be changed together.
const char kUsage[] =
    "usage: vexotool encode IN [--wav IN.wav [--track-id N] [--codec dft|dct]]...\n"
    "                       [--alpha ALPHA.y4m] [--gray] [--revision i|h|g|f]\n"
    "                       [--quality Q] [--keyframe-interval N] [--rate N/D]\n"
    "                       [--recon OUT.y4m] [--threads N] -o OUT.vxo\n"
    "\n"
    "  IN                   the pictures, one of:\n"
    "    IN.y4m             YUV4MPEG2 (8-bit 4:2:0; 4:2:2, 4:4:4 and mono are converted)\n"
    "    DIR                every *.png in the folder, in name order\n"
    "    frame_%06d.png     numbered PNGs from 1 (or 0 if that file exists) up to the\n"
    "                       first missing number\n"
    "    IN.png             a single PNG picture\n"
    "                       PNGs: 8 or 16 bit, grey, grey+alpha, RGB, RGBA or palette,\n"
    "                       all of one size; an alpha channel that is not fully opaque\n"
    "                       gives the movie an alpha plane (not with --gray)\n"
    "  --wav IN.wav         add an audio track (PCM, 8 or 16 bit, mono or stereo);\n"
    "                       --track-id and --codec apply to the --wav before them\n"
    "  --alpha ALPHA.y4m    Y4M input only: alpha plane from the luma of a second Y4M\n"
    "                       of the same size\n"
    "  --gray               luma only\n"
    "  --revision R         stream revision (default i)\n"
    "  --quality Q          0 (smallest) to 100 (best), default 75\n"
    "  --keyframe-interval N  a keyframe at least every N frames (default: every 10 s;\n"
    "                       0: the first frame and scene cuts only)\n"
    "  --rate N/D           frames per second (default: the Y4M's; 30/1 for PNGs)\n"
    "  --recon OUT.y4m      also write the pictures exactly as a decoder will show them\n"
    "  --threads N          encoding threads, 1 to 64 (default: one per processor);\n"
    "                       the movie is the same for every N\n"
    "\n"
    "One of IN.y4m, ALPHA.y4m and the IN.wav files may be - for standard input (or a\n"
    "FIFO); OUT.vxo or OUT.y4m (not both) may be - for standard output (the result\n"
    "line then goes to standard error). On a terminal a progress line shows frames\n"
    "and speed.\n";

// One --wav with the options that follow it. The track id starts as the position of the --wav on
// the command line, counted from 0, until --track-id replaces it.
struct WavArg {
  std::string path;
  uint32_t track_id;
  vexo::AudioCodec codec = vexo::AUDIO_CODEC_DFT;
};

// Prints the whole usage text and gives status 2, for a command line that cannot be carried out.
// error() below gives 1, for work that failed.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "vexotool encode: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int error(const std::string& why) {
  std::fprintf(stderr, "vexotool encode: %s\n", why.c_str());
  return 1;
}

// Takes a decimal number that fills the whole string, up to and including max. An empty string or
// trailing text such as "30x" is refused, and `out` is then left alone.
bool parse_uint(const char* s, uint32_t max, uint32_t& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 10);
  if (!*s || *end || v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Sum of squared differences over w by h samples. Each plane has its own pitch, as the encoder's
// rows may be longer than the picture's.
double plane_sse(const uint8_t* a, uint32_t ap, const uint8_t* b, uint32_t bp, uint32_t w,
                 uint32_t h) {
  double s = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The bytes are promoted to int before the subtraction, so 10 - 250 gives -240 and not a
      // wrapped byte; its square, 57600, fits easily.
      int d = a[size_t(y) * ap + x] - b[size_t(y) * bp + x];
      s += d * d;
    }
  return s;
}

// One picture of the reconstruction, cropped to the picture size.
bool write_recon(OutputFile* f, const vexo::MovieEncoder* enc, uint32_t w, uint32_t h, bool gray) {
  // Each picture of a Y4M stream starts with this line, followed by luma and the two chroma planes
  // without padding. Rows are written one by one because the pitch of the reconstruction may
  // exceed the picture width.
  if (!output_write(f, "FRAME\n", 6)) return false;
  const vexo::ReconPlane& y = vexo::encoder_recon(enc, vexo::EP_Y);
  for (uint32_t r = 0; r < h; ++r)
    if (!output_write(f, y.pixels.data() + size_t(r) * y.pitch, w)) return false;
  // Chroma is half size rounded up, so a 5 pixel wide picture has 3 chroma samples per row. This
  // must agree with the C420jpeg header run_encode writes.
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The header promises chroma even for a luma-only movie, so neutral rows of 128 stand in for
  // both planes.
  std::vector<uint8_t> grey(cw, 128);
  for (vexo::EncoderPlane p : {vexo::EP_CB, vexo::EP_CR}) {
    const vexo::ReconPlane& c = vexo::encoder_recon(enc, p);
    for (uint32_t r = 0; r < ch; ++r)
      if (!output_write(f, gray ? grey.data() : c.pixels.data() + size_t(r) * c.pitch, cw))
        return false;
  }
  return true;
}

// "-" and anything that is not a regular file or a folder: read as a stream.
bool is_stream(const std::string& path) {
  // A path that cannot be examined counts as no stream, which leaves it to the ordinary file
  // readers to report the error. stat follows symbolic links, so a link to a FIFO is a stream too.
  struct stat st;
  return path == "-" ||
         (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// A descriptor for a stream input; a FIFO is opened without waiting for a writer.
int open_stream(const std::string& path, std::string& err) {
  // Standard input is duplicated so the caller can close the result like any other descriptor
  // without closing standard input itself.
  int fd = path == "-" ? dup(STDIN_FILENO)
                       : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    // Non-blocking mode was wanted for the open alone. Left on, a read that gets ahead of the
    // writer would fail with EAGAIN instead of waiting for data.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0) return fd;
    close(fd);
  }
  err = path + ": " + std::strerror(errno);
  return -1;
}

bool open_y4m(vexo::Y4mReader& r, const std::string& path, std::string& err) {
  // Regular files go to the library's own opener. For streams the code below does the equivalent
  // by hand: attach the descriptor, read the header line, and leave the reader at the first frame.
  if (!is_stream(path)) return vexo::y4m_open(r, path.c_str(), err);
  r = vexo::Y4mReader();
  r.path = path;
  const int fd = open_stream(path, err);
  if (fd < 0) return false;
  // From here the FILE owns the descriptor and y4m_close() ends both. Only when fdopen fails does
  // the descriptor have to be closed directly.
  if (!(r.file = fdopen(fd, "rb"))) {
    err = path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  std::string line;
  int c;
  // The length cap keeps a stream without line breaks, such as a wrong binary file, from being
  // read into memory whole. The line is passed on without its newline.
  while ((c = std::fgetc(r.file)) != EOF && c != '\n' && line.size() <= 4096)
    line.push_back(char(c));
  // Covers both ways of missing a header: the input ended first, or the line grew past the cap.
  if (c != '\n') {
    err = path + ": not a YUV4MPEG2 file (no header line)";
    vexo::y4m_close(r);
    return false;
  }
  if (!vexo::y4m_parse_header(line, r, err)) {
    vexo::y4m_close(r);
    return false;
  }
  return true;
}

bool read_wav_input(const std::string& path, vexo::WavAudio& out, std::string& err) {
  if (!is_stream(path)) return vexo::read_wav(path.c_str(), out, err);
  const int fd = open_stream(path, err);
  if (fd < 0) return false;
  uint8_t* data = nullptr;
  uint64_t size = 0;
  // The whole stream is collected in memory and parsed from there. The buffer is ours to release
  // with free().
  const bool ok = read_all(fd, &data, &size);
  // The message is composed before close(), which may change errno, and applies when read_all()
  // failed.
  err = path + ": " + std::strerror(errno);
  close(fd);
  if (!ok) return false;
  const bool parsed = vexo::parse_wav(data, size_t(size), path, out, err);
  // `out` outlives this buffer, so parse_wav() must not leave pointers into it there.
  std::free(data);
  return parsed;
}

// What the command line asks for.
struct EncodeArgs {
  std::string in, out, alpha_path, recon_path;
  // A separate flag is needed because 0 is a valid interval, asking for keyframes at the first
  // frame and scene cuts only. have_rate below likewise tells a given rate from the input's own.
  bool interval_given = false;
  std::vector<WavArg> wavs;
  vexo::EncoderConfig cfg;
  bool have_rate = false;
  uint32_t rate_n = 0, rate_d = 0;
};

// -1 when the arguments are good; otherwise the exit status (0 after --help).
int parse_encode_args(int argc, char** argv, EncodeArgs& o) {
  // The parser fills in just what the options say; size, rate and audio tracks are added to this
  // configuration by open_inputs once the files are open.
  vexo::EncoderConfig& cfg = o.cfg;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value it returns; null means the command line ended after the option.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o") {
      const char* v = value();
      if (!v) return usage_error("-o needs a file name");
      o.out = v;
    } else if (a == "--wav") {
      const char* v = value();
      if (!v) return usage_error("--wav needs a file name");
      // The size is read before the new entry is added, so the first track gets id 0 and the
      // second id 1.
      o.wavs.push_back(WavArg{v, static_cast<uint32_t>(o.wavs.size())});
    } else if (a == "--track-id" || a == "--codec") {
      const char* v = value();
      if (!v) return usage_error(a + " needs a value");
      // Both options change the latest --wav through back(), which needs at least one entry.
      if (o.wavs.empty()) return usage_error(a + " must follow a --wav");
      if (a == "--track-id") {
        if (!parse_uint(v, 0xFFFFFFFFu, o.wavs.back().track_id))
          return usage_error("bad track id '" + std::string(v) + "'");
      } else if (!std::strcmp(v, "dft")) {
        o.wavs.back().codec = vexo::AUDIO_CODEC_DFT;
      } else if (!std::strcmp(v, "dct")) {
        o.wavs.back().codec = vexo::AUDIO_CODEC_DCT;
      } else {
        return usage_error("--codec is dft or dct");
      }
    } else if (a == "--alpha") {
      const char* v = value();
      if (!v) return usage_error("--alpha needs a file name");
      o.alpha_path = v;
    } else if (a == "--gray") {
      cfg.flags |= vexo::ENCODE_GRAYSCALE;
    } else if (a == "--revision") {
      const char* v = value();
      if (!v || std::strlen(v) != 1 || v[0] < 'f' || v[0] > 'i')
        return usage_error("--revision is i, h, g or f");
      cfg.revision = v[0];
    } else if (a == "--quality") {
      const char* v = value();
      // Zero is a valid quality, while the thread count below needs an extra test to refuse it.
      if (!v || !parse_uint(v, 100, cfg.quality)) return usage_error("--quality is 0 to 100");
    } else if (a == "--threads") {
      const char* v = value();
      if (!v || !parse_uint(v, 64, cfg.threads) || !cfg.threads)
        return usage_error("--threads is 1 to 64");
    } else if (a == "--keyframe-interval") {
      const char* v = value();
      if (!v || !parse_uint(v, 1000000, cfg.keyframe_interval))
        return usage_error("bad --keyframe-interval");
      o.interval_given = true;
    } else if (a == "--recon") {
      const char* v = value();
      if (!v) return usage_error("--recon needs a file name");
      o.recon_path = v;
    } else if (a == "--rate") {
      const char* v = value();
      // A rate without a slash is whole frames per second: "25" becomes 25/1, and "30000/1001" is
      // split at the slash. "30/" leaves an empty denominator, which parse_uint refuses. Zero is
      // refused on both sides, as the rate is later divided by.
      std::string s = v ? v : "";
      size_t slash = s.find('/');
      std::string n = s.substr(0, slash),
                  d = slash == std::string::npos ? "1" : s.substr(slash + 1);
      if (!v || !parse_uint(n.c_str(), 0xFFFFFFFFu, o.rate_n) ||
          !parse_uint(d.c_str(), 0xFFFFFFFFu, o.rate_d) || !o.rate_n || !o.rate_d)
        return usage_error("--rate is N/D with positive integers");
      o.have_rate = true;
    } else if (a.size() > 1 && a[0] == '-') {  // "-" alone is standard input
      return usage_error("unknown option '" + a + "'");
    } else if (o.in.empty()) {
      o.in = a;
    } else {
      return usage_error("more than one input picture file");
    }
  }
  if (o.in.empty())
    return usage_error("no input pictures (a Y4M file, a PNG folder or a PNG pattern)");
  if (o.out.empty()) return usage_error("no output file (-o OUT.vxo)");
  if (o.out == "-" && o.recon_path == "-")
    return usage_error("-o and --recon cannot both go to standard output");
  // Standard input can be read through once, so pictures, alpha and sound cannot share it.
  // Comparisons count as 0 or 1.
  uint32_t from_stdin = (o.in == "-") + (o.alpha_path == "-");
  for (const WavArg& w : o.wavs) from_stdin += w.path == "-";
  if (from_stdin > 1) return usage_error("only one input can come from standard input");
  return -1;
}

// The open pictures, alpha pictures and sound of one encode.
struct EncodeInputs {
  // With `png` set the pictures come from frames_in and both Y4M readers stay unopened; otherwise
  // frames_in is unused.
  bool png = false;
  vexo::Y4mReader y4m, alpha;
  PngSequence frames_in;
  std::vector<vexo::WavAudio> audio;

  // Runs on every way out of cmd_encode once the inputs exist, including for readers that were
  // never opened and for one open_y4m already closed after a bad header. y4m_close() has to accept
  // both.
  ~EncodeInputs() {
    vexo::y4m_close(y4m);
    vexo::y4m_close(alpha);
  }
};

// Opens the inputs and completes the encoder's settings from them: -1 on
// success, else the exit status.
int open_inputs(EncodeArgs& o, EncodeInputs& x) {
  vexo::EncoderConfig& cfg = o.cfg;
  std::string err;
  // The kind of input is settled first, since it decides which options are allowed and where size
  // and rate come from.
  x.png = is_png_input(o.in);
  uint32_t width = 0, height = 0;
  if (x.png) {
    if (!o.alpha_path.empty())
      return usage_error(
          "--alpha works with Y4M input only; PNG frames bring their own alpha channel");
    if (!png_sequence_open(x.frames_in, o.in, err)) return error(err);
    width = x.frames_in.width;
    height = x.frames_in.height;
    // Alpha found in PNGs is used automatically, except under --gray, where it is ignored.
    if (x.frames_in.alpha && !(cfg.flags & vexo::ENCODE_GRAYSCALE)) cfg.flags |= vexo::ENCODE_ALPHA;
  } else {
    if (!open_y4m(x.y4m, o.in, err)) return error(err);
    width = x.y4m.width;
    height = x.y4m.height;
  }
  if (width > 32767 || height > 32767)
    return error(o.in + ": pictures of " + std::to_string(width) + "x" + std::to_string(height) +
                 " exceed the container's limit of 32767x32767");
  if (!o.alpha_path.empty()) {
    if (!open_y4m(x.alpha, o.alpha_path, err)) return error(err);
    // The encoder receives one size for picture and alpha, so a smaller alpha picture would be
    // read past its end.
    if (x.alpha.width != x.y4m.width || x.alpha.height != x.y4m.height)
      return error(o.alpha_path + ": alpha pictures are not the size of " + o.in);
    cfg.flags |= vexo::ENCODE_ALPHA;
  }
  x.audio.resize(o.wavs.size());
  for (size_t i = 0; i < o.wavs.size(); ++i) {
    if (!read_wav_input(o.wavs[i].path, x.audio[i], err)) return error(err);
    // Tracks are appended in --wav order, so index i means the same track here, in x.audio and in
    // the encoder_add_audio calls of run_encode. By now parsing is over, so cfg.quality is final
    // even if --quality came after the --wav.
    cfg.tracks.push_back(vexo::EncoderTrackConfig{o.wavs[i].track_id, x.audio[i].rate,
                                                  x.audio[i].channels, x.audio[i].bits,
                                                  o.wavs[i].codec, cfg.quality});
  }
  cfg.width = width;
  cfg.height = height;
  // A given --rate wins over the file's own rate. Numerator and denominator follow the same choice
  // and must be kept in step.
  cfg.rate_dividend = o.have_rate ? o.rate_n : x.png ? 30 : x.y4m.rate_num;
  cfg.rate_divider = o.have_rate ? o.rate_d : x.png ? 1 : x.y4m.rate_den;
  // Ten seconds of frames, rounded to the nearest: 30000/1001 gives (300000 + 500) / 1001 = 300. A
  // slow rate such as 1/100 would give 0, which has a meaning of its own, so the result is raised
  // to 1. The 64-bit constant keeps the product from overflowing.
  if (!o.interval_given)
    cfg.keyframe_interval = static_cast<uint32_t>(std::min<uint64_t>(
        1000000, std::max<uint64_t>(
                     1, (10ull * cfg.rate_dividend + cfg.rate_divider / 2) / cfg.rate_divider)));
  return -1;
}

// Feeds every picture to the encoder, writing the reconstruction if asked:
// -1 on success with frames and the luma error sum, else the exit status.
int encode_pictures(const EncodeArgs& o, EncodeInputs& x, vexo::MovieEncoder* enc,
                    OutputFile* recon, uint32_t& frames, double& sse) {
  const vexo::EncoderConfig& cfg = o.cfg;
  std::string err;
  Progress progress;
  progress_start(&progress, "Encoded", cfg.rate_dividend, cfg.rate_divider);
  // A Y4M file tells its frame count by its size once the first frame is read.
  uint32_t total = x.png ? uint32_t(x.frames_in.files.size()) : 0;
  struct stat y4m_stat;
  // The header has been read, so this is the offset of the first frame. ftello fails on a pipe,
  // leaving -1 and no estimate, while a regular file redirected to standard input still gets one.
  const off_t y4m_data = x.png || !x.y4m.file ? -1 : ftello(x.y4m.file);
  const bool y4m_sized =
      y4m_data >= 0 && fstat(fileno(x.y4m.file), &y4m_stat) == 0 && S_ISREG(y4m_stat.st_mode);
  const bool with_alpha = (cfg.flags & vexo::ENCODE_ALPHA) != 0;
  // Both pictures are reused for each frame, so the encoder must not hold on to the pointers it is
  // given below after encoder_add_picture returns.
  vexo::Picture420 pic, apic;
  for (;;) {
    // Both readers return a negative number on error, 0 at the end and a positive number for a
    // picture. PNGs deliver alpha together with the picture, into the luma plane of apic.
    int r = x.png ? png_sequence_read(x.frames_in, pic, with_alpha ? &apic.y : nullptr, err)
                  : vexo::y4m_read(x.y4m, pic, err);
    if (r < 0) return error(err);
    if (r == 0) break;
    // A separate alpha file is read in step with the pictures. Running short is an error; extra
    // alpha pictures are ignored, because the loop ends with the main input.
    if (!x.png && with_alpha) {
      int ra = vexo::y4m_read(x.alpha, apic, err);
      if (ra < 0) return error(err);
      if (ra == 0) return error(o.alpha_path + ": fewer pictures than " + o.in);
    }
    const uint32_t cw = (pic.width + 1) / 2;
    vexo::EncoderPicture ep{pic.y.data(),  pic.width, pic.cb.data(),
                            pic.cr.data(), cw,        with_alpha ? apic.y.data() : nullptr,
                            pic.width};
    if (!vexo::encoder_add_picture(enc, ep)) return error(o.in + ": " + vexo::encoder_error());
    // The reconstruction belongs to the picture just added, so it has to be compared and written
    // before the next one goes in.
    const vexo::ReconPlane& ry = vexo::encoder_recon(enc, vexo::EP_Y);
    sse += plane_sse(pic.y.data(), pic.width, ry.pixels.data(), ry.pitch, pic.width, pic.height);
    if (recon &&
        !write_recon(recon, enc, cfg.width, cfg.height, (cfg.flags & vexo::ENCODE_GRAYSCALE) != 0))
      return 1;
    ++frames;
    if (frames == 1 && y4m_sized) {
      // Bytes of the first frame including its FRAME line. For 320x240 that is 115200 + 6 =
      // 115206, so 1152060 bytes of data mean 10 frames.
      const off_t one = ftello(x.y4m.file) - y4m_data;
      if (one > 0)
        total = uint32_t(
            std::min<uint64_t>(0xFFFFFFFFu, uint64_t(y4m_stat.st_size - y4m_data) / uint64_t(one)));
    }
    // The total is an estimate when it comes from the file size. If more frames turn up than it
    // promised, 0 is passed, as for an unknown total.
    progress_update(&progress, frames, total >= frames ? total : 0, false);
  }
  if (frames) progress_update(&progress, frames, total >= frames ? total : 0, true);
  // Besides being an error for the user, this guarantees run_encode at least one frame when it
  // divides by the pixel count.
  if (!frames) return error(o.in + ": no pictures");
  return -1;
}

// Writes the finished movie to OUT: whole, or not at all.
bool write_movie(const std::string& out, const std::vector<uint8_t>& image) {
  // The pieces are at most 1 GiB, so an image of 2.5 GiB takes three writes. Nothing is committed
  // until the last has succeeded, and a failed write or commit abandons the output.
  OutputFile movie{};
  if (!output_open(&movie, out.c_str())) return false;
  bool written = true;
  // Written in pieces: the byte count of one write is 32 bits.
  for (size_t at = 0; written && at < image.size(); at += 1u << 30)
    written = output_write(&movie, image.data() + at,
                           uint32_t(std::min<size_t>(image.size() - at, 1u << 30)));
  if (!written || !output_commit(&movie)) {
    output_abandon(&movie);
    return false;
  }
  return true;
}

// Runs the encoder over the opened inputs and writes the outputs.
int run_encode(const EncodeArgs& o, EncodeInputs& x) {
  const vexo::EncoderConfig& cfg = o.cfg;
  // Failure is checked after `finish` is defined, so this exit goes through the same clean-up as
  // the rest.
  vexo::MovieEncoder* enc = vexo::open_encoder(cfg);
  OutputFile recon{};
  bool recon_open = false;
  // The one way out of this function. It commits the reconstruction only for status 0 and turns a
  // failed commit into status 1. output_abandon() is called after a commit as well, so it has to
  // accept a file already committed.
  auto finish = [&](int code) {
    if (recon_open) {
      if (code == 0 && !output_commit(&recon)) code = 1;
      output_abandon(&recon);
    }
    if (enc) vexo::close_encoder(enc);
    return code;
  };
  if (!enc) return finish(error(o.in + ": " + vexo::encoder_error()));
  // The length is per channel: 88200 stereo samples are passed as 44100. The samples belong to
  // `x`, which outlives the encoder.
  for (size_t i = 0; i < x.audio.size(); ++i)
    vexo::encoder_add_audio(enc, static_cast<uint32_t>(i), x.audio[i].samples.data(),
                            static_cast<uint32_t>(x.audio[i].samples.size() / x.audio[i].channels));
  if (!o.recon_path.empty()) {
    if (!output_open(&recon, o.recon_path.c_str())) return finish(1);
    // Set after the open has succeeded, so `finish` leaves an output that never opened alone.
    recon_open = true;
    char header[128];
    // The size and rate are those of the encoder's configuration, and the pictures write_recon
    // adds must match them. n is used as the byte count, so the line has to fit the buffer; four
    // numbers of at most ten digits leave ample room.
    const int n =
        std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n",
                      cfg.width, cfg.height, cfg.rate_dividend, cfg.rate_divider);
    if (!output_write(&recon, header, uint32_t(n))) return finish(1);
  }
  uint32_t frames = 0;
  double sse = 0;
  const int status = encode_pictures(o, x, enc, recon_open ? &recon : nullptr, frames, sse);
  // Any status from 0 up is an exit code; -1 means all pictures are in.
  if (status >= 0) return finish(status);
  // The movie is completed in memory before OUT is opened, so an encoding error does not touch an
  // existing file.
  std::vector<uint8_t> image;
  if (!vexo::encoder_finish(enc, image)) return finish(error(o.in + ": " + vexo::encoder_error()));
  if (!write_movie(o.out, image)) return finish(1);
  double pixels = double(cfg.width) * cfg.height * frames;
  // Error per luma sample over all frames. A mean of 6.5 gives 10 * log10(65025 / 6.5), about 40
  // dB. A perfect match would divide by zero, so 99.99 is shown for it.
  double mse = sse / pixels;
  double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.99;
  // With the movie on standard output the result line goes to standard error.
  std::fprintf(o.out == "-" ? stderr : stdout,
               "%s: %u frame%s, %zu bytes, %.3f bits per pixel, luma PSNR %.2f dB\n", o.out.c_str(),
               frames, frames == 1 ? "" : "s", image.size(), image.size() * 8.0 / pixels, psnr);
  return finish(0);
}

}  // namespace

// Each stage returns -1 to go on or an exit status to stop. `inputs` is destroyed after run_encode
// has closed the encoder, so the sound samples stay valid for as long as the encoder exists.
int cmd_encode(int argc, char** argv) {
  EncodeArgs args;
  const int parsed = parse_encode_args(argc, argv, args);
  if (parsed >= 0) return parsed;
  EncodeInputs inputs;
  const int opened = open_inputs(args, inputs);
  if (opened >= 0) return opened;
  return run_encode(args, inputs);
}

}  // namespace vexotool
