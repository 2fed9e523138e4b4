/*
 * Makes the test movies and runs the tool on them. Movies are encoded in process, picture by
 * picture, and the encoder's reconstruction is copied after each picture; those copies are the
 * bytes a correct decode must give, so no decoder takes part in the expectation. Commands for the
 * tool are built as shell text and end in one popen call that returns the exit status and the
 * captured text.
 */
#include "tests/tool_decode/tool_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sdk/encode/container_writer.h"
#include "sdk/encode/movie_encoder.h"

namespace vexo {

std::string dir() { return ::testing::TempDir(); }

// A file that can't be opened reads as empty, the same as an empty one, so two missing files
// compare equal. On a FIFO it returns once the writers have closed.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Follows symlinks, so a dangling link counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

ScratchDir::ScratchDir() {
  std::string tmpl = dir() + "/vexotool_XXXXXX";
  // mkdtemp fills in the X's within tmpl itself; on failure path stays empty, which the destructor
  // relies on.
  if (mkdtemp(tmpl.data())) path = tmpl;
  EXPECT_FALSE(path.empty());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path, ec))
    out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

int run(const std::string& args, std::string* out) { return run_tool("decode " + args, out); }

int run_tool(const std::string& args, std::string* out) {
  return run_shell(std::string(VEXOTOOL) + " " + args, out);
}

int run_shell(const std::string& command, std::string* out) {
  // The redirection binds to the last command only: in "a | b" just b's errors are captured. A
  // command ending in its own "> file" needs parentheses, or its errors would go to that file too.
  const std::string cmd = command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  const int st = pclose(p);
  if (out) *out = text;
  // The status is the shell's, so that of a pipeline's last command; -1 means the shell itself
  // didn't exit normally.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A name with a slash is used as given, any other goes under dir(). The odd 37x29 size makes
// chroma round up to 19x15, which exercises the cropping of padded planes.
Encoded encode_movie(const char* name, char revision, uint32_t flags, uint32_t frames) {
  Encoded e{std::strchr(name, '/') ? name : dir() + "/" + name, {}, {}, 37, 29};
  EncoderConfig c;
  c.width = e.w;
  c.height = e.h;
  c.rate_dividend = 10;
  c.rate_divider = 1;
  c.revision = revision;
  c.flags = flags;
  c.tracks.push_back({3, 22050, 2, 16, AUDIO_CODEC_DFT, 75});
  MovieEncoder* enc = open_encoder(c);
  EXPECT_NE(enc, nullptr) << encoder_error();
  const uint32_t cw = (e.w + 1) / 2, ch = (e.h + 1) / 2;
  std::vector<uint8_t> y(e.w * e.h), cb(cw * ch), cr(cw * ch), a(e.w * e.h);
  // 22050 samples a second at 10 frames a second is 2205 per frame, for two interleaved channels.
  std::vector<int16_t> tone(2 * 2205);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t j = 0; j < e.h; ++j)
      for (uint32_t i = 0; i < e.w; ++i) {
        y[j * e.w + i] = uint8_t((i * 5 + j * 3 + f * 4) & 0xFF);
        // The opaque edge moves one column per frame: columns 0 to 9 in frame 0, 0 to 10 in frame
        // 1.
        a[j * e.w + i] = uint8_t(i < 10 + f ? 255 : 0);
      }
    for (uint32_t k = 0; k < cw * ch; ++k) {
      cb[k] = uint8_t(100 + (k + f) % 50);
      cr[k] = uint8_t(160 - (k * 3 + f) % 40);
    }
    EncoderPicture pic{
        y.data(), e.w, cb.data(), cr.data(), cw, (flags & ENCODE_ALPHA) ? a.data() : nullptr, e.w};
    EXPECT_TRUE(encoder_add_picture(enc, pic)) << encoder_error();
    // The phase counts from the movie's start (f * 2205 + s), so the tone runs on without a jump
    // between frames.
    for (uint32_t s = 0; s < 2205; ++s)
      tone[2 * s] = tone[2 * s + 1] =
          int16_t(8000 * std::sin(2 * M_PI * 440 * (f * 2205 + s) / 22050.0));
    EXPECT_TRUE(encoder_add_audio(enc, 0, tone.data(), 2205));
    // The decoded plane set: whole rounded planes in stream order (the first
    // chroma plane is Cr, Cb for revisions 'f' and 'g'), then alpha.
    const bool cb_first = revision == 'f' || revision == 'g';
    for (EncoderPlane p : {EP_Y, cb_first ? EP_CB : EP_CR, cb_first ? EP_CR : EP_CB, EP_ALPHA}) {
      if (p == EP_ALPHA && !(flags & ENCODE_ALPHA)) continue;
      const ReconPlane& r = encoder_recon(enc, p);
      for (uint32_t row = 0; row < r.height; ++row)
        e.planes.insert(e.planes.end(), r.pixels.begin() + row * r.pitch,
                        r.pixels.begin() + row * r.pitch + r.width);
    }
    // The visible picture as Y4M: Y, then Cb, then Cr.
    const char* hdr = "FRAME\n";
    e.y4m_frames.insert(e.y4m_frames.end(), hdr, hdr + 6);
    // Only the visible part of each row is taken, stepping by pitch. Every frame is thus 6 + 37*29
    // + 2*19*15 = 1649 bytes, and tests can find a frame by division.
    const ReconPlane& ry = encoder_recon(enc, EP_Y);
    for (uint32_t row = 0; row < e.h; ++row)
      e.y4m_frames.insert(e.y4m_frames.end(), ry.pixels.begin() + row * ry.pitch,
                          ry.pixels.begin() + row * ry.pitch + e.w);
    for (EncoderPlane p : {EP_CB, EP_CR}) {
      const ReconPlane& r = encoder_recon(enc, p);
      for (uint32_t row = 0; row < ch; ++row)
        e.y4m_frames.insert(e.y4m_frames.end(), r.pixels.begin() + row * r.pitch,
                            r.pixels.begin() + row * r.pitch + cw);
    }
  }
  std::vector<uint8_t> image;
  EXPECT_TRUE(encoder_finish(enc, image));
  close_encoder(enc);
  EXPECT_TRUE(write_file_atomically(e.path.c_str(), image));
  return e;
}

// A failed ASSERT returns from this function only; the calling test runs on.
void write_grey_movie(const std::string& path, uint32_t w, uint32_t h, uint32_t frames,
                      uint8_t (*luma)(uint32_t frame, uint32_t x, uint32_t y)) {
  EncoderConfig c;
  c.width = w;
  c.height = h;
  c.rate_dividend = 10;
  c.rate_divider = 1;
  c.quality = 100;
  MovieEncoder* enc = open_encoder(c);
  ASSERT_NE(enc, nullptr) << encoder_error();
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // One constant plane of 128, the neutral value, serves as both Cb and Cr, so the picture is
  // grey.
  std::vector<uint8_t> y(w * h), chroma(cw * ch, 128);
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) y[j * w + i] = luma(f, i, j);
    EncoderPicture pic{y.data(), w, chroma.data(), chroma.data(), cw, nullptr, w};
    ASSERT_TRUE(encoder_add_picture(enc, pic)) << encoder_error();
  }
  std::vector<uint8_t> image;
  ASSERT_TRUE(encoder_finish(enc, image));
  close_encoder(enc);
  ASSERT_TRUE(write_file(path.c_str(), image));
}

}  // namespace vexo
