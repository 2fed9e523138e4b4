// fuzz_seeds OUT: writes one folder of seeds per harness under OUT.
//   fuzz_movie          tiny movies of every revision, picture kind, scale
//                       mode and audio variant, whole, cut and bit-flipped,
//                       each behind a few choices of open and copy bytes
//   fuzz_video_frame    single video parts for the harness's picture sizes
//   fuzz_audio_block    single audio blocks for its rates and variants
//   fuzz_encode_inputs  YUV4MPEG2 streams, WAV files and PNG images
// Everything is deterministic: the same build writes the same seeds.
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/encode/audio_encoder.h"
#include "sdk/encode/movie_encoder.h"
#include "sdk/encode/video_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A linear congruential generator whose state wraps at 32 bits. With fixed constants and a fixed
// start it gives the same numbers on every platform.
struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly (the lowest just alternates), so they are
    // dropped and 24 bits are returned.
    return s >> 8;
  }
};

// Writes the prefix, which holds the bytes a harness reads as its choices, and then the body as
// one file, replacing an existing one of that name.
bool write_seed(const std::string& dir, const std::string& name, const Bytes& prefix,
                const Bytes& body) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size() &&
            std::fwrite(body.data(), 1, body.size(), f) == body.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, since buffered bytes may only reach the disk here.
  return std::fclose(f) == 0 && ok;
}

// A picture that moves: a diagonal ramp with a bright square sliding over it.
struct Picture {
  // The y and a planes hold w × h bytes. The chroma planes have half of each side, rounded up, so
  // a 33×17 picture has 17×9 chroma.
  uint32_t w, h;
  Bytes y, cb, cr, a;
};

// Draws the picture at time t; the result depends on nothing but the arguments, so equal calls
// give equal planes.
Picture make_picture(uint32_t w, uint32_t h, uint32_t t) {
  Picture p{w,
            h,
            Bytes(size_t(w) * h),
            Bytes(size_t((w + 1) / 2) * ((h + 1) / 2)),
            {},
            Bytes(size_t(w) * h)};
  // cr was left empty above and takes its size from cb; both are filled below.
  p.cr = p.cb;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      // Each step of t moves the square 3 columns right and 1 row up, wrapping at the edges. At w
      // = 32 and t = 2 it covers columns 22 to 29. The 16 keeps the unsigned difference from going
      // below zero up to t = 5, the last frame of the longest movie here.
      const bool square = (c + 16 - t * 3) % w < 8 && (r + t) % h < 8;
      // The ramp stays within 16 to 215, so the square at 235 always stands out.
      p.y[size_t(r) * w + c] = square ? 235 : uint8_t(16 + (r * 5 + c * 3 + t * 7) % 200);
      // Alpha rises from 0 at the left edge to 255 at the right; a picture one column wide divides
      // by 1 instead of 0.
      p.a[size_t(r) * w + c] = uint8_t((c * 255) / (w > 1 ? w - 1 : 1));
    }
  for (uint32_t r = 0; r < (h + 1) / 2; ++r)
    for (uint32_t c = 0; c < (w + 1) / 2; ++c) {
      p.cb[size_t(r) * ((w + 1) / 2) + c] = uint8_t(128 + int(40 * std::sin((c + t) * 0.5)));
      p.cr[size_t(r) * ((w + 1) / 2) + c] = uint8_t(128 + int(40 * std::cos((r + t) * 0.4)));
    }
  return p;
}

// The result only borrows the planes, so the Picture must outlive its use. Passing a temporary
// works where the encoder is called in the same full expression, as the callers here do.
vexo::EncoderPicture view(const Picture& p, bool alpha) {
  return {p.y.data(), p.w, p.cb.data(), p.cr.data(), (p.w + 1) / 2, alpha ? p.a.data() : nullptr,
          p.w};
}

// Interleaved samples: a sine of its own pitch for each channel and salt, plus noise within ±300.
// The peak stays near 9300, well inside 16 bits. The sum is done in double from left to right, so
// subtracting 300 cannot wrap as it would in unsigned arithmetic.
std::vector<int16_t> tone(uint32_t frames, uint32_t channels, uint32_t rate, uint32_t salt) {
  std::vector<int16_t> s(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      s[size_t(i) * channels + c] =
          int16_t(9000 * std::sin(6.2831853 * (220.0 * (c + 1 + salt)) * i / rate) +
                  ((i * 7919u) % 601) - 300);
  return s;
}

// The table in movie_seeds fills these by position, so the field order matters: `0, 0, 2, 5, 50`
// there means no flags, scale mode 0, keyframe interval 2, 5 frames and quality 50.
struct MovieCase {
  const char* name;
  uint32_t w, h;
  char revision;
  uint32_t flags, scale_mode, keyframe_interval, frames, quality;
  std::vector<vexo::EncoderTrackConfig> tracks;
};

// Adds all pictures, then each track's sound, then finishes into image. The first failure skips
// the remaining steps, but an encoder that was opened is always closed.
bool encode_movie(const MovieCase& mc, Bytes& image) {
  vexo::EncoderConfig c;
  c.width = mc.w;
  c.height = mc.h;
  c.rate_dividend = 25;
  c.rate_divider = 1;
  c.revision = mc.revision;
  c.flags = mc.flags;
  c.quality = mc.quality;
  c.keyframe_interval = mc.keyframe_interval;
  c.scale_mode = mc.scale_mode;
  c.tracks = mc.tracks;
  vexo::MovieEncoder* e = vexo::open_encoder(c);
  if (!e) return false;
  bool ok = true;
  for (uint32_t t = 0; ok && t < mc.frames; ++t)
    ok = vexo::encoder_add_picture(
        e, view(make_picture(mc.w, mc.h, t), mc.flags & vexo::ENCODE_ALPHA));
  for (uint32_t k = 0; ok && k < mc.tracks.size(); ++k) {
    const auto& tr = mc.tracks[k];
    // Enough sound for the pictures at 25 per second, plus a quarter of a second: 5 frames at
    // 22050 Hz give 4410 + 5512 = 9922 sample frames.
    const uint32_t frames = tr.sample_rate * mc.frames / 25 + tr.sample_rate / 4;
    const auto s = tone(frames, tr.channels, tr.sample_rate, k);
    ok = vexo::encoder_add_audio(e, k, s.data(), frames);
  }
  ok = ok && vexo::encoder_finish(e, image);
  vexo::close_encoder(e);
  return ok;
}

bool movie_seeds(const std::string& dir) {
  using vexo::AUDIO_CODEC_DCT;
  using vexo::AUDIO_CODEC_DFT;
  // Each row follows the field order of MovieCase, and its name starts the file names of its
  // seeds, so names must differ.
  const std::vector<MovieCase> cases = {
      {"i_plain", 32, 16, 'i', 0, 0, 0, 3, 60, {}},
      {"i_tracks",
       40,
       24,
       'i',
       0,
       0,
       2,
       5,
       50,
       {{0, 22050, 2, 16, AUDIO_CODEC_DFT, 60}, {1, 11025, 1, 8, AUDIO_CODEC_DCT, 40}}},
      {"i_alpha",
       24,
       24,
       'i',
       vexo::ENCODE_ALPHA,
       0,
       0,
       3,
       70,
       {{0, 8000, 1, 16, AUDIO_CODEC_DCT, 50}}},
      {"i_gray_odd", 33, 17, 'i', vexo::ENCODE_GRAYSCALE, 0, 0, 3, 40, {}},
      {"h_scaled", 16, 16, 'h', 0, 4, 0, 4, 60, {{2, 44100, 2, 16, AUDIO_CODEC_DFT, 30}}},
      {"g_swap", 24, 16, 'g', 0, 6, 1, 3, 80, {}},
      {"f_old", 16, 24, 'f', 0, 3, 0, 3, 20, {{0, 32000, 1, 16, AUDIO_CODEC_DFT, 70}}},
      {"i_wide", 96, 8, 'i', vexo::ENCODE_ALPHA, 1, 3, 6, 90, {}},
  };
  // Open and copy choices: defaults, streamed through a tiny ring, preloaded
  // with alpha, greyscale and split decoding, all tracks on the voice engine.
  const Bytes prefixes[] = {{0x00, 0x00, 0x00, 0x00},
                            {0x20, 0x48, 0x05, 0x01},
                            {0x89, 0x90, 0x0F, 0xF3},
                            {0xC2, 0xD1, 0x0A, 0x7C}};
  // One generator serves all cases in turn, so adding or moving a case changes the flipped seeds
  // of those after it.
  Rng rng{12345};
  for (const MovieCase& mc : cases) {
    Bytes image;
    if (!encode_movie(mc, image)) {
      std::fprintf(stderr, "fuzz_seeds: %s: %s\n", mc.name, vexo::encoder_error());
      return false;
    }
    // The whole image must stay first: the writing loop below treats index 0 as the one to pair
    // with every prefix.
    std::vector<std::pair<std::string, Bytes>> variants = {{"whole", image}};
    const size_t cuts[] = {44, 60, image.size() / 3, image.size() / 2, image.size() - 1};
    // The cut length is part of the file name. Cuts that do not shorten the image are left out,
    // which also keeps the iterator range inside it.
    for (size_t cut : cuts)
      if (cut < image.size())
        variants.push_back(
            {"cut" + std::to_string(cut), Bytes(image.begin(), image.begin() + long(cut))});
    // The four flipped variants draw 1, 3, 5 and 7 bit flips. The image must be longer than 44
    // bytes, or the remainder that picks the position would divide by zero.
    for (int f = 0; f < 4; ++f) {
      Bytes flipped = image;
      for (int n = 0; n < 1 + f * 2; ++n) {
        // Past the header, so most of them still open.
        const size_t at = 44 + rng.next() % (flipped.size() - 44);
        flipped[at] ^= uint8_t(1u << (rng.next() % 8));
      }
      variants.push_back({"flip" + std::to_string(f), flipped});
    }
    // The whole image is written behind all four prefixes, and every other variant behind just
    // one, chosen by its index: variant 6 gets prefix 2. That makes at most 13 files per case
    // instead of 40.
    for (size_t v = 0; v < variants.size(); ++v) {
      const size_t p = v == 0 ? 0 : v % 4;
      for (size_t q = 0; q < (v == 0 ? 4u : 1u); ++q) {
        const Bytes& prefix = prefixes[(p + q) % 4];
        if (!write_seed(
                dir,
                std::string(mc.name) + "_" + variants[v].first + "_" + std::to_string((p + q) % 4),
                prefix, variants[v].second))
          return false;
      }
    }
  }
  return true;
}

// fuzz_video_frame: byte 0 is the picture size (width 8 + (b & 15) * 7,
// height 8 + (b >> 4) * 5), byte 1 the flags (bit 0 pre-'i' revision, 1 and 4
// alpha, 2 greyscale, 5 one plane set).
bool video_frame_seeds(const std::string& dir) {
  // Each code packs both sides in the harness's form: 0xF7 gives a width of 8 + 7 × 7 = 57 and a
  // height of 8 + 15 × 5 = 83.
  const uint8_t sizes[] = {0x00, 0x11, 0x23, 0x5A, 0xF7};
  for (uint8_t code : sizes) {
    const uint32_t w = 8u + (code & 15u) * 7u, h = 8u + (code >> 4) * 5u;
    // Variant 0 is plain, 1 has alpha and 2 is greyscale, at qualities 30, 55 and 80.
    for (int variant = 0; variant < 3; ++variant) {
      const bool alpha = variant == 1, gray = variant == 2;
      vexo::VideoEncoder e;
      video_encoder_init(e, w, h, 'i', alpha, gray, 30 + variant * 25, 0);
      // These bits must describe what the encoder was given: 0x12 sets both alpha bits, 0x04 the
      // greyscale bit, and bit 0 stays clear because the revision is 'i'.
      const uint8_t flags = uint8_t((alpha ? 0x12 : 0) | (gray ? 0x04 : 0));
      // One encoder takes both pictures in turn, so its state carries over to the second, which is
      // drawn 3 time steps later.
      for (uint32_t t = 0; t < 2; ++t) {
        Bytes part;
        bool key = false;
        video_encode_frame(e, view(make_picture(w, h, t * 3), alpha), false, part, key);
        if (!write_seed(dir,
                        "frame_" + std::to_string(code) + "_" + std::to_string(variant) + "_" +
                            std::to_string(t),
                        {code, flags}, part))
          return false;
      }
    }
  }
  return true;
}

// fuzz_audio_block: byte 0 picks the rate (low nibble, from its table),
// the channels (bit 4) and the DCT variant (bit 5); byte 1 the block count.
bool audio_block_seeds(const std::string& dir) {
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 65535};
  for (uint32_t r = 0; r < 7; ++r)
    for (uint32_t channels = 1; channels <= 2; ++channels)
      for (int dct = 0; dct < 2; ++dct) {
        vexo::AudioTrackEncoder t;
        // A combination the encoder refuses is skipped and does not count as a failure.
        if (!vexo::audio_track_init(t, rates[r], channels, dct != 0, 60)) continue;
        // One tone serves all three blocks, so its 16384 frames have to reach past the start of
        // the third block by as much as the encoder reads there.
        const auto s = tone(1 << 14, channels, rates[r], r);
        Bytes blocks;
        for (uint32_t b = 0; b < 3; ++b)
          vexo::audio_encode_block(t, s.data() + size_t(b) * vexo::audio_block_advance(t), blocks);
        const uint8_t sel = uint8_t(r | (channels == 2 ? 0x10 : 0) | (dct ? 0x20 : 0));
        // The second byte makes the harness decode 1 + 2 % 4 = 3 blocks, as many as were encoded
        // above; change the two together.
        if (!write_seed(dir, "audio_" + std::to_string(sel), {sel, 2}, blocks)) return false;
      }
  return true;
}

// Low byte first, as WAV files need; bits above the 16th are dropped. 0x1234 becomes 34 12.
void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Builds a PCM WAV file in memory: RIFF header, format chunk, optionally a LIST chunk, then the
// samples.
Bytes wav_file(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t frames, bool extra_chunk) {
  Bytes data;
  const auto s = tone(frames, channels, rate, 0);
  for (int16_t v : s) {
    // 8-bit WAV samples are unsigned with silence at 128, so the high byte is shifted up: -300
    // gives -2 and is stored as 126.
    if (bits == 8)
      data.push_back(uint8_t((v >> 8) + 128));
    else
      put16(data, uint16_t(v));
  }
  Bytes w = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after this field: 4 for "WAVE", 24 for the format chunk, 12
  // for the LIST chunk if present, 8 for the data header, and the samples. 700 mono 8-bit frames
  // give 736.
  put32(w, uint32_t(4 + 24 + (extra_chunk ? 12 : 0) + 8 + data.size()));
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(w, 16);
  put16(w, 1);
  put16(w, channels);
  put32(w, rate);
  // Bytes per second, then bytes per sample frame: 176400 and 4 for 44100 Hz stereo at 16 bits.
  put32(w, rate * channels * bits / 8);
  put16(w, channels * bits / 8);
  put16(w, bits);
  // This chunk lies between the format and the data, so a reader has to step over it by its size
  // to find the samples.
  if (extra_chunk) {
    w.insert(w.end(), {'L', 'I', 'S', 'T'});
    put32(w, 4);
    w.insert(w.end(), {'I', 'N', 'F', 'O'});
  }
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put32(w, uint32_t(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

// Writes a stream header and then the frames. An empty chroma string leaves the C tag out
// altogether, and the planes are then sized as 4:2:0.
Bytes y4m_file(uint32_t w, uint32_t h, const char* chroma, uint32_t frames) {
  const std::string head =
      "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F30000:1001 Ip A1:1" +
      (chroma[0] ? std::string(" C") + chroma : std::string()) + " XYSCSS=420JPEG\n";
  Bytes b(head.begin(), head.end());
  const std::string c = chroma;
  // Bytes of one chroma plane, with odd sides rounded up: 17×9 gives 9 × 5 = 45 in 4:2:0. The tags
  // tested below replace this size.
  size_t chroma_bytes = size_t((w + 1) / 2) * ((h + 1) / 2);
  if (c == "444") chroma_bytes = size_t(w) * h;
  if (c == "422") chroma_bytes = size_t((w + 1) / 2) * h;
  if (c == "mono") chroma_bytes = 0;
  for (uint32_t t = 0; t < frames; ++t) {
    // The first frame header carries a parameter and the later ones are bare, so both forms occur
    // in streams of two frames.
    const std::string fh = t ? "FRAME\n" : "FRAME Ixyz\n";
    b.insert(b.end(), fh.begin(), fh.end());
    const Picture p = make_picture(w, h, t);
    b.insert(b.end(), p.y.begin(), p.y.end());
    // The planes of Picture fit 4:2:0 only, so the chroma is a plain pattern from 96 to 159 that
    // can have any length.
    for (size_t i = 0; i < 2 * chroma_bytes; ++i) b.push_back(uint8_t(96 + (i * 13) % 64));
  }
  return b;
}

// libpng calls this for each piece of output; the I/O pointer is the Bytes given to
// png_set_write_fn.
void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

bool png_file(uint32_t w, uint32_t h, int colour, int depth, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  // libpng reports an error by jumping back here with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, w, h, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A palette image needs its PLTE chunk before the pixel data. The 16 entries match the 4-bit
  // depth used by the caller, and their alpha runs from 0 to 255 in steps of 17.
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    png_byte trans[16];
    for (int i = 0; i < 16; ++i) {
      palette[i] = {png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 8)};
      trans[i] = png_byte(i * 17);
    }
    png_set_PLTE(png, info, palette, 16);
    png_set_tRNS(png, info, trans, 16, nullptr);
  }
  png_write_info(png, info);
  const uint32_t channels = colour == PNG_COLOR_TYPE_RGB          ? 3
                            : colour == PNG_COLOR_TYPE_RGBA       ? 4
                            : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  // Rows are packed and rounded up to whole bytes: 13 pixels take 2 bytes at 1 bit, 7 at 4 bits
  // and 78 as 16-bit RGB.
  const size_t row_bytes = (size_t(w) * channels * uint32_t(depth) + 7) / 8;
  Bytes row(row_bytes);
  for (uint32_t r = 0; r < h; ++r) {
    // Below 8 bits the mask clears the lowest bit of each half byte, so 4-bit pixels use only the
    // even palette entries.
    for (size_t i = 0; i < row_bytes; ++i)
      row[i] = uint8_t((r * 31 + i * 7) & (depth == 8 || depth == 16 ? 0xFF : 0xEE));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The one-byte prefix picks the harness's reader: 0 for YUV4MPEG2, 1 for WAV, 2 for PNG.
bool encode_input_seeds(const std::string& dir) {
  const struct {
    uint32_t w, h;
    const char* chroma;
    uint32_t frames;
  } y4m[] = {{16, 8, "420jpeg", 2}, {17, 9, "420", 1},  {8, 8, "422", 2},
             {10, 6, "444", 1},     {12, 4, "mono", 2}, {6, 6, "", 1}};
  int n = 0;
  for (const auto& c : y4m)
    if (!write_seed(dir, "y4m_" + std::to_string(n++), {0}, y4m_file(c.w, c.h, c.chroma, c.frames)))
      return false;
  const struct {
    uint32_t rate, channels, bits;
    bool extra;
  } wav[] = {{8000, 1, 8, false},
             {44100, 2, 16, true},
             {96000, 2, 16, false},
             {192000, 1, 16, true},
             {22050, 2, 8, false}};
  // The numbering starts again for each kind; the name prefix keeps the files apart.
  n = 0;
  for (const auto& c : wav)
    if (!write_seed(dir, "wav_" + std::to_string(n++), {1},
                    wav_file(c.rate, c.channels, c.bits, 700, c.extra)))
      return false;
  const struct {
    int colour, depth;
  } pngs[] = {{PNG_COLOR_TYPE_RGB, 8},        {PNG_COLOR_TYPE_RGBA, 8},    {PNG_COLOR_TYPE_GRAY, 8},
              {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_PALETTE, 4}, {PNG_COLOR_TYPE_RGB, 16},
              {PNG_COLOR_TYPE_GRAY, 1}};
  n = 0;
  for (const auto& c : pngs) {
    Bytes png;
    // At 13 pixels wide, the 1-bit and 4-bit rows end in the middle of a byte.
    if (!png_file(13, 7, c.colour, c.depth, png) ||
        !write_seed(dir, "png_" + std::to_string(n++), {2}, png))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 for wrong arguments, 1 if a group of seeds fails and 0 once all are written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  const std::string out = argv[1];
  const struct {
    const char* harness;
    bool (*make)(const std::string&);
  } all[] = {
      {"fuzz_movie", movie_seeds},
      {"fuzz_video_frame", video_frame_seeds},
      {"fuzz_audio_block", audio_block_seeds},
      {"fuzz_encode_inputs", encode_input_seeds},
  };
  // The result is not checked, since the folder may already exist; if it cannot be made, the first
  // write_seed fails instead. Only the last folder of the path is created, so its parent must
  // exist.
  mkdir(out.c_str(), 0755);
  for (const auto& h : all) {
    const std::string dir = out + "/" + h.harness;
    mkdir(dir.c_str(), 0755);
    if (!h.make(dir)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write the seeds of %s in %s\n", h.harness,
                   dir.c_str());
      return 1;
    }
  }
  return 0;
}
