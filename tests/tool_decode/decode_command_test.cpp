// vexotool decode as a user runs it: every output holds exactly what the
// encoder reconstructed (pictures) or what the audio decoder gives (sound),
// the split decode gives the same bytes, and failures leave no file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/decode/audio/audio_decoder.h"
#include "sdk/decode/input/container.h"
#include "sdk/encode/movie_encoder.h"
#include "tests/tool_decode/tool_fixtures.h"

namespace vexo {
namespace {

// Both runs are compared with the same encoder planes, so the split decode is held to the plain
// one without comparing the two files directly. --alpha is passed just for the movies encoded with
// alpha.
TEST(DecodeCommand, PlanesAreTheEncodersReconstructionAndTheSplitGivesTheSameBytes) {
  struct Case {
    char revision;
    uint32_t flags;
  };
  const Case cases[] = {{'i', 0}, {'i', ENCODE_ALPHA}, {'h', 0}, {'g', ENCODE_ALPHA}, {'f', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revision " << c.revision << " flags " << c.flags);
    Encoded e = encode_movie("planes.vxo", c.revision, c.flags, 6);
    const std::string alpha = (c.flags & ENCODE_ALPHA) ? " --alpha" : "";
    const std::string one = dir() + "/one.raw", two = dir() + "/two.raw";
    std::string out;
    // The output names are reused from case to case. ASSERT ends the test on a failed run, so the
    // files of an earlier case are not compared by mistake.
    ASSERT_EQ(run(e.path + " --planes " + one + alpha, &out), 0) << out;
    ASSERT_EQ(run(e.path + " --split --planes " + two + alpha, &out), 0) << out;
    EXPECT_TRUE(slurp(one) == e.planes);
    EXPECT_TRUE(slurp(two) == e.planes);
  }
}

TEST(DecodeCommand, Y4mHoldsTheVisiblePictureWithCbBeforeCr) {
  for (char revision : {'i', 'g'}) {  // 'g' stores its chroma planes the other way round
    SCOPED_TRACE(revision);
    Encoded e = encode_movie("y4m.vxo", revision, 0, 4);
    const std::string path = dir() + "/out.y4m";
    ASSERT_EQ(run(e.path + " --y4m " + path), 0);
    const std::vector<uint8_t> got = slurp(path);
    // 37 and 29 are not multiples of 8, so planes still padded to whole 8-pixel blocks would fail
    // the comparison.
    const std::string header = "YUV4MPEG2 W37 H29 F10:1 Ip A1:1 C420jpeg\n";
    ASSERT_GE(got.size(), header.size());
    EXPECT_EQ(std::string(got.begin(), got.begin() + long(header.size())), header);
    EXPECT_TRUE(std::vector<uint8_t>(got.begin() + long(header.size()), got.end()) == e.y4m_frames);
  }
}

// The PCM the audio decoder gives for every part of track 0, straight.
std::vector<uint8_t> reference_pcm(const std::vector<uint8_t>& image) {
  const ContainerHeader h = parse_header(image.data());
  const uint32_t t = h.audio_track_count;
  // Three words per audio track come before the frame index, and the flags of track 0 are at
  // words[t]. With one track the flags are words[1] and the index starts at words[3]; with two
  // they are words[2] and words[6].
  const uint32_t* words = reinterpret_cast<const uint32_t*>(image.data() + 44);
  const uint32_t flags = words[t];
  const uint32_t* index = words + 3 * t;
  std::vector<uint8_t> mem(1 << 20);
  AudioDecoder* d = audio_init(mem.data(), flags & 0xFFFF, (flags & (1u << 29)) ? 2 : 1,
                               audio_flags_for_track(flags));
  alignas(16) static float work[16384];
  alignas(16) static int16_t pcm[32768];
  std::vector<uint8_t> out;
  for (uint32_t f = 0; f < h.frame_count; ++f) {
    // Bit 0 of an index entry is not part of the offset, so it is masked off. The size n read here
    // leaves out its own four bytes, which is why the end is p + 4 + n; a part below 4 bytes has
    // no room for the count.
    const uint8_t* p = image.data() + (index[f] & ~1u);
    uint32_t n;
    std::memcpy(&n, p, 4);
    if (n < 4) continue;
    uint32_t count;
    std::memcpy(&count, p + 4, 4);
    // The count is in bytes of PCM and is cut to a multiple of 16: 1000 becomes 992.
    count &= ~15u;
    const uint8_t* in = p + 8;
    const uint8_t* end = p + 4 + n;
    for (uint32_t produced = 0; count >= 16 && produced < count;) {
      in += audio_decode_block(d, in, end, pcm, work);
      // Cleared after each block, so that what follows is not decoded as a first block. The
      // decoder is kept across frames, which makes the track one continuous stream.
      d->first_block = 0;
      // The last block may yield more than the part still needs: with 5008 bytes due and 2048 a
      // block, the takes are 2048, 2048 and 912.
      const uint32_t take = std::min(audio_block_yield(d), count - produced);
      const uint8_t* b = reinterpret_cast<const uint8_t*>(pcm);
      out.insert(out.end(), b, b + take);
      produced += take;
    }
  }
  return out;
}

TEST(DecodeCommand, PcmAndWavHoldEveryDecodedSampleOnce) {
  Encoded e = encode_movie("sound.vxo", 'i', 0, 12);
  const std::vector<uint8_t> want = reference_pcm(slurp(e.path));
  ASSERT_GT(want.size(), 22050u * 4);  // over a second of stereo sound
  const std::string pcm = dir() + "/out.pcm", wav = dir() + "/out.wav";
  std::string out;
  ASSERT_EQ(run(e.path + " --pcm 0 " + pcm + " --wav 0 " + wav, &out), 0) << out;
  EXPECT_TRUE(slurp(pcm) == want);
  const std::vector<uint8_t> w = slurp(wav);
  ASSERT_EQ(w.size(), 44 + want.size());
  uint32_t rate, data, channels = w[22];
  std::memcpy(&rate, &w[24], 4);
  std::memcpy(&data, &w[40], 4);
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(w[34], 16);
  EXPECT_EQ(data, want.size());
  EXPECT_TRUE(std::vector<uint8_t>(w.begin() + 44, w.end()) == want);
}

TEST(DecodeCommand, FailuresSayWhyAndLeaveNoOutput) {
  Encoded e = encode_movie("fail.vxo", 'i', 0, 2);
  const std::string target = dir() + "/never.raw";
  std::remove(target.c_str());
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // Status 1 stands for input that cannot be used, such as a missing file or track, and 2 for a
  // wrong command line.
  const Case cases[] = {
      {dir() + "/missing.vxo --planes " + target, 1, "missing.vxo: No such file or directory"},
      {e.path + " --pcm 4 " + target, 1, "no audio track 4"},
      {e.path, 2, "no output"},
      {e.path + " --planes", 2, "--planes needs"},
      {e.path + " --bogus " + target, 2, "unknown option"},
      {e.path + " --alpha --y4m " + target, 2, "--alpha goes with --planes"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    EXPECT_FALSE(exists(target)) << c.args;
  }
  // A file that is not a movie: the engine's own text, alone on its line.
  const std::string junk = dir() + "/junk.vxo";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // tool runs.
  std::ofstream(junk) << "definitely not a movie, but long enough to hold a header....";
  std::string out;
  EXPECT_EQ(run(junk + " --planes " + target, &out), 1);
  EXPECT_EQ(out, "Not a Vexo file.\n");
  EXPECT_FALSE(exists(target));
}

TEST(DecodeCommand, HelpDescribesEveryOutput) {
  std::string out;
  ASSERT_EQ(run("--help", &out), 0);
  // A plain substring search: an option counts as described if its name turns up somewhere in the
  // text.
  for (const char* option : {"--planes", "--alpha", "--y4m", "--png", "--format", "--pcm", "--wav",
                             "--split", "--offset"})
    EXPECT_NE(out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace vexo
