// Y4M and WAV input: what is accepted and converted, and the malformed
// inputs that must be refused with a message naming the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "sdk/encode/wav_reader.h"
#include "sdk/encode/y4m_reader.h"

namespace {

// Mode "wb" truncates, so a case that reuses a name, as in.y4m does, keeps no bytes of the one
// before. The returned path is also the text that error messages are searched for.
std::string temp_file(const std::string& name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

std::string frame(size_t bytes, char fill) { return "FRAME\n" + std::string(bytes, fill); }

TEST(Y4m, ConvertsEveryLayoutTo420) {
  struct Case {
    const char* colour;
    // Halving rounds up, so a chroma plane is 3 × 2 = 6 bytes in 4:2:0, 3 × 3 = 9 in 4:2:2 and 5 ×
    // 3 = 15 in 4:4:4; mono has none.
    size_t chroma_bytes;  // both planes, 5 × 3 picture
    // A constant plane keeps its value when reduced, hence 'u' wherever the file has chroma; mono
    // must be filled with the neutral 128.
    uint8_t want_cb;
  } cases[] = {{"", 2 * 3 * 2, 'u'},           {" C420jpeg", 2 * 3 * 2, 'u'},
               {" C420mpeg2", 2 * 3 * 2, 'u'}, {" C422", 2 * 3 * 3, 'u'},
               {" C444", 2 * 5 * 3, 'u'},      {" Cmono", 0, 128}};
  for (const Case& c : cases) {
    std::string data = std::string("YUV4MPEG2 W5 H3 F30000:1001 Ip") + c.colour + "\n";
    // Two frames, because a reader that takes the wrong number of chroma bytes from the first
    // would miss the second FRAME tag.
    for (int n = 0; n < 2; ++n)
      data += frame(15, 'y') + std::string(c.chroma_bytes / 2, 'u') +
              std::string(c.chroma_bytes / 2, 'v');
    std::string path = temp_file("in.y4m", data);
    vexo::Y4mReader r;
    std::string err;
    ASSERT_TRUE(vexo::y4m_open(r, path.c_str(), err)) << c.colour << err;
    EXPECT_EQ(r.rate_num, 30000u);
    EXPECT_EQ(r.rate_den, 1001u);
    vexo::Picture420 p;
    for (int n = 0; n < 2; ++n) {
      ASSERT_EQ(vexo::y4m_read(r, p, err), 1) << c.colour << err;
      ASSERT_EQ(p.cb.size(), 6u);
      // y[14] and cb[5] are the last bytes of their planes, so the odd right column and bottom row
      // are covered.
      EXPECT_EQ(p.y[14], 'y');
      EXPECT_EQ(p.cb[5], c.want_cb) << c.colour;
      EXPECT_EQ(p.cr[0], c.chroma_bytes ? 'v' : 128) << c.colour;
    }
    // y4m_read returns 1 for a picture, 0 when the data ends on a frame boundary and -1 for bad
    // input.
    EXPECT_EQ(vexo::y4m_read(r, p, err), 0);
    vexo::y4m_close(r);
  }
}

TEST(Y4m, MalformedInputIsRefusedNamingTheFile) {
  struct Case {
    const char* name;
    std::string data;
    // The last two headers are accepted although they lack F and C tags, so the read has to fail
    // instead. A frame needs 15 + 6 + 6 = 27 bytes: "truncated" has 20, while "no_frame_tag" has
    // all 27 and only its tag is wrong.
    bool fails_at_open;
  } cases[] = {
      {"not_y4m", "P6\n5 3\n255\n", true},
      {"no_size", "YUV4MPEG2 W5 F25:1\n", true},
      {"zero_rate", "YUV4MPEG2 W5 H3 F0:1\n", true},
      {"deep", "YUV4MPEG2 W5 H3 C420p10\n", true},
      {"interlaced", "YUV4MPEG2 W5 H3 It\n", true},
      {"empty", "", true},
      {"truncated", "YUV4MPEG2 W5 H3\n" + frame(20, 'y'), false},
      {"no_frame_tag", "YUV4MPEG2 W5 H3\nFRAMX\n" + std::string(27, 'y'), false},
  };
  for (const Case& c : cases) {
    std::string path = temp_file(std::string(c.name) + ".y4m", c.data);
    vexo::Y4mReader r;
    std::string err;
    bool opened = vexo::y4m_open(r, path.c_str(), err);
    EXPECT_EQ(opened, !c.fails_at_open) << c.name;
    if (opened) {
      vexo::Picture420 p;
      EXPECT_EQ(vexo::y4m_read(r, p, err), -1) << c.name;
      vexo::y4m_close(r);
    }
    EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
  }
}

// Leaving declared at 0xFFFFFFFF writes the true sample size into the data chunk; another value
// makes the chunk claim a length the file does not have.
std::string wav_bytes(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                      const std::string& samples, uint32_t declared = 0xFFFFFFFF) {
  // Copies the integer as it lies in memory, which matches RIFF's little-endian order only on a
  // little-endian host.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  uint32_t len = declared == 0xFFFFFFFF ? uint32_t(samples.size()) : declared;
  std::string fmt = u16(format) + u16(channels) + u32(rate) + u32(rate * channels * bits / 8) +
                    u16(uint16_t(channels * bits / 8)) + u16(bits);
  // 36 is what follows the RIFF size field before the samples: 4 for "WAVE", 8 + 16 for the fmt
  // chunk and 8 for the data header.
  return "RIFF" + u32(uint32_t(36 + samples.size())) + "WAVE" + "fmt " + u32(16) + fmt + "data" +
         u32(len) + samples;
}

TEST(Wav, ReadsPcmAndBringsHighRatesDown) {
  // 8-bit unsigned mono: 128 is silence.
  vexo::WavAudio a;
  std::string err;
  std::string s8 = {char(128), char(255), char(0)};
  ASSERT_TRUE(vexo::parse_wav(reinterpret_cast<const uint8_t*>(wav_bytes(1, 1, 8000, 8, s8).data()),
                              wav_bytes(1, 1, 8000, 8, s8).size(), "a.wav", a, err))
      << err;
  EXPECT_EQ(a.bits, 8u);
  ASSERT_EQ(a.samples.size(), 3u);
  EXPECT_EQ(a.samples[0], 0);
  // Samples widen to 16 bits as (byte - 128) * 256: 255 gives 32512 and 0 gives -32768, while
  // a.bits keeps the file's depth.
  EXPECT_EQ(a.samples[1], 127 * 256);
  EXPECT_EQ(a.samples[2], -32768);
  // 16-bit stereo at 192 kHz: a track holds at most 65535 Hz, so the rate
  // is divided by 4 and a constant stays constant.
  std::string s16;
  for (int i = 0; i < 400; ++i) s16 += std::string("\x10\x27\xf0\xd8", 4);  // +10000, -10000
  std::string w = wav_bytes(1, 2, 192000, 16, s16);
  ASSERT_TRUE(
      vexo::parse_wav(reinterpret_cast<const uint8_t*>(w.data()), w.size(), "b.wav", a, err))
      << err;
  EXPECT_EQ(a.file_rate, 192000u);
  EXPECT_EQ(a.rate, 48000u);
  // 400 stereo frames divided by 4 leave 100 frames, or 200 interleaved values. The 3 samples of
  // the first parse must be gone, since a is reused.
  EXPECT_EQ(a.samples.size(), 200u);
  EXPECT_NEAR(a.samples[100], 10000, 2);
  EXPECT_NEAR(a.samples[101], -10000, 2);
}

TEST(Wav, MalformedInputIsRefusedNamingTheFile) {
  std::string ok16(8, '\0');
  struct Case {
    const char* name;
    // Sample data is kept to whole frames where another field is at fault: "24bit" has two of 3
    // bytes, "surround" two of 12. "half_frame" has 6 bytes for 4-byte frames, and "truncated"
    // declares 4000 bytes but holds 8.
    std::string data;
  } cases[] = {
      {"not_riff", "RIFX" + std::string(40, '\0')},
      {"float", wav_bytes(3, 1, 44100, 32, ok16)},
      {"24bit", wav_bytes(1, 1, 44100, 24, std::string(6, '\0'))},
      {"surround", wav_bytes(1, 6, 44100, 16, std::string(24, '\0'))},
      {"too_fast", wav_bytes(1, 1, 256001, 16, ok16)},
      {"odd_high_rate", wav_bytes(1, 1, 100001, 16, ok16)},
      {"truncated", wav_bytes(1, 2, 44100, 16, ok16, 4000)},
      {"half_frame", wav_bytes(1, 2, 44100, 16, std::string(6, '\0'))},
      {"header_only", std::string("RIFF\x04\0\0\0WAVE", 12)},
  };
  for (const Case& c : cases) {
    vexo::WavAudio a;
    std::string err;
    std::string name = std::string(c.name) + ".wav";
    EXPECT_FALSE(vexo::parse_wav(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                 name, a, err))
        << c.name;
    // rfind with position 0 matches only at the start, so the message must begin with the name,
    // not just contain it.
    EXPECT_EQ(err.rfind(name, 0), 0u) << c.name << ": " << err;
  }
}

}  // namespace
