// vexotool's range options and standard streams: a part of a movie decodes to
// the same bytes as those frames of a full decode, movies pass through pipes,
// and every misuse is a usage error with status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sdk/encode/movie_encoder.h"
#include "tests/tool_decode/tool_fixtures.h"

namespace vexo {
namespace {

const std::string kY4mHeader = "YUV4MPEG2 W37 H29 F10:1 Ip A1:1 C420jpeg\n";

// Frames first..first+count-1 (from 1) of a Y4M body of equal frames.
std::vector<uint8_t> frames_of(const Encoded& e, uint32_t frames, uint32_t first, uint32_t count) {
  const size_t one = e.y4m_frames.size() / frames;
  return std::vector<uint8_t>(e.y4m_frames.begin() + long((first - 1) * one),
                              e.y4m_frames.begin() + long((first - 1 + count) * one));
}

std::vector<uint8_t> body(const std::vector<uint8_t>& y4m) {
  if (y4m.size() < kY4mHeader.size()) return {};
  EXPECT_EQ(std::string(y4m.begin(), y4m.begin() + long(kY4mHeader.size())), kY4mHeader);
  return std::vector<uint8_t>(y4m.begin() + long(kY4mHeader.size()), y4m.end());
}

TEST(DecodeRange, FramesEqualTheSameFramesOfAFullDecode) {
  constexpr uint32_t kFrames = 12;  // 10 frames per second
  Encoded e = encode_movie("range.vxo", 'i', ENCODE_ALPHA, kFrames);
  ScratchDir d;
  struct Case {
    const char* args;
    uint32_t first, count;
  };
  const Case cases[] = {
      {"--start 1 --count 3", 1, 3},
      {"--start 5 --count 4", 5, 4},
      {"--start 9", 9, 4},
      {"--start 11 --count 50", 11, 2},  // ends with the movie
      {"--count 2", 1, 2},
      {"--start 12", 12, 1},
      {"--start-time 0.5 --duration 0.3", 6, 3},
      {"--start-time 0.45", 6, 7},  // the first frame shown at or after the time
      {"--start 3 --duration 0.25", 3, 3},
      {"--start-time 1.1", 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    ASSERT_EQ(run(e.path + " " + c.args + " --y4m " + d / "part.y4m", &out), 0) << out;
    EXPECT_TRUE(body(slurp(d / "part.y4m")) == frames_of(e, kFrames, c.first, c.count));
    // The split decode and the planes output take the same frames.
    ASSERT_EQ(run(e.path + " --split " + c.args + " --planes " + d / "part.raw --alpha", &out), 0)
        << out;
    const size_t one = e.planes.size() / kFrames;
    EXPECT_TRUE(slurp(d / "part.raw") ==
                std::vector<uint8_t>(e.planes.begin() + long((c.first - 1) * one),
                                     e.planes.begin() + long((c.first - 1 + c.count) * one)));
  }
  // The sound of a range is the tail of the whole sound from that frame on.
  std::string out;
  ASSERT_EQ(run(e.path + " --pcm 0 " + d / "all.pcm"), 0);
  // (the encoder puts the sound of the movie into its first frames)
  ASSERT_EQ(run(e.path + " --start 3 --pcm 0 " + d / "tail.pcm", &out), 0) << out;
  const std::vector<uint8_t> all = slurp(d / "all.pcm"), tail = slurp(d / "tail.pcm");
  ASSERT_FALSE(tail.empty());
  ASSERT_LT(tail.size(), all.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.end() - long(tail.size())));
}

TEST(DecodeRange, AStartPastTheLastFrameFailsAndWritesNothing) {
  Encoded e = encode_movie("short.vxo", 'i', 0, 3);
  ScratchDir d;
  std::string out;
  EXPECT_EQ(run(e.path + " --start 4 --y4m " + d / "none.y4m", &out), 1);
  EXPECT_NE(out.find(e.path + ": the movie has 3 complete frames; frame 4 is past them"),
            std::string::npos)
      << out;
  EXPECT_EQ(run(e.path + " --start-time 0.3 --y4m " + d / "none.y4m", &out), 1);
  EXPECT_TRUE(d.names().empty());
}

TEST(StandardStreams, EncodeToStdoutDecodesFromStdinAsTheFile) {
  Encoded e = encode_movie("pipe.vxo", 'i', 0, 5);
  ScratchDir d;
  const std::string tool = VEXOTOOL;
  std::string out;
  ASSERT_EQ(run(e.path + " --y4m " + d / "in.y4m"), 0);
  // The reconstruction reencoded at full quality through two pipes.
  ASSERT_EQ(run_shell("cat " + d / "in.y4m" + " | " + tool +
                          " encode - -o - --quality 100 --recon " + d / "recon.y4m" +
                          " 2>/dev/null | " + tool + " decode - --y4m - > " + d / "piped.y4m",
                      &out),
            0)
      << out;
  ASSERT_EQ(run_tool("encode " + d / "in.y4m" + " -o " + d / "file.vxo --quality 100", &out), 0)
      << out;
  ASSERT_EQ(run("- --y4m " + d / "file.y4m" + " < " + d / "file.vxo", &out), 0) << out;
  const std::vector<uint8_t> piped = slurp(d / "piped.y4m");
  EXPECT_FALSE(piped.empty());
  EXPECT_TRUE(piped == slurp(d / "file.y4m"));
  EXPECT_TRUE(piped == slurp(d / "recon.y4m"));
  // info reads standard input as well.
  std::string from_file, from_pipe;
  ASSERT_EQ(run_tool("info " + d / "file.vxo", &from_file), 0);
  ASSERT_EQ(run_tool("info - < " + d / "file.vxo", &from_pipe), 0);
  EXPECT_EQ(from_pipe, from_file);
}

TEST(StandardStreams, MisuseIsAUsageErrorWithStatusTwo) {
  Encoded e = encode_movie("usage.vxo", 'i', 0, 2);
  ScratchDir d;
  const std::string m = e.path, y = d / "x.y4m", empty = d / "empty";
  std::fclose(std::fopen(empty.c_str(), "w"));
  const std::string cases[] = {
      "decode " + m + " --y4m - --planes -",
      "decode " + m + " --y4m - --pcm 0 -",
      "decode " + m + " --start 0 --y4m " + y,
      "decode " + m + " --count 0 --y4m " + y,
      "decode " + m + " --start 2 --start-time 1 --y4m " + y,
      "decode " + m + " --start 1 --start-time 1 --y4m " + y,
      "decode " + m + " --start-time 1 --start 1 --y4m " + y,
      "decode " + m + " --count 2 --duration 1 --y4m " + y,
      "decode " + m + " --duration 0 --y4m " + y,
      "decode " + m + " --start-time -1 --y4m " + y,
      "decode " + m + " --start",
      "decode " + m + " --frobnicate",
      "decode " + m,
      "encode - -o - --recon -",
      "encode - --wav - -o " + d / "x.vxo",
      "encode " + y,
      "info " + m + " --json --bogus",
      "info",
      "bundle",
      "bundle - - -o " + d / "x",
      "bundle " + m + " " + m,
      "bundle " + m + " " + m + " -o",
      "frobnicate",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::string out;
    EXPECT_EQ(run_tool(c + " < " + empty, &out), 2) << out;
  }
  EXPECT_EQ(d.names(), std::vector<std::string>{"empty"});
}

TEST(Progress, ALineOnATerminalOnlyForDecodeAndEncode) {
  Encoded e = encode_movie("progress.vxo", 'i', 0, 5);
  ScratchDir d;
  const std::string tool = VEXOTOOL;
  std::string out;
  ASSERT_EQ(run(e.path + " --y4m " + d / "in.y4m"), 0);
  struct Case {
    std::string command;
    const char* shows;
  };
  const Case cases[] = {
      {tool + " decode " + e.path + " --y4m " + d / "a.y4m", "Decoded 5/5 frames (100%) - "},
      {tool + " decode " + e.path + " --start 2 --y4m " + d / "a.y4m",
       "Decoded 4/4 frames (100%) - "},
      {tool + " encode " + d / "in.y4m" + " -o " + d / "a.vxo", "Encoded 5/5 frames (100%) - "},
      // From a pipe the number of frames is not known beforehand.
      {"cat " + d / "in.y4m" + " | " + tool + " encode - -o " + d / "a.vxo", "Encoded 5 frames - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // script(1) runs the command on a terminal of its own.
    ASSERT_EQ(run_shell("script -qec \"" + c.command + "\" " + d / "typescript", &out), 0) << out;
    EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    EXPECT_NE(out.find("real time)"), std::string::npos) << out;
    ASSERT_EQ(run_shell(c.command, &out), 0) << out;
    EXPECT_EQ(out.find(" frames"), out.find(" frames, ")) << out;  // only encode's result line
  }
}

}  // namespace
}  // namespace vexo
