// Movies that do not come from a regular file: standard input, a pipe, a
// FIFO (with or without a writer), and a file cut short.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sdk/encode/movie_encoder.h"
#include "tests/tool_decode/tool_fixtures.h"

namespace vexo {
namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(StreamInput, StandardInputPipesAndFifosGiveWhatTheFileGives) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', ENCODE_ALPHA, 5);
  std::string from_file, out;
  ASSERT_EQ(run_tool("info " + e.path, &from_file), 0) << from_file;
  ASSERT_EQ(run(e.path + " --wav 0 " + (d / "file.wav"), &out), 0) << out;

  // Standard input redirected from the file and through a pipe, with and
  // without an offset into a larger stream.
  std::vector<uint8_t> outer(1001, 0x5A);
  const std::vector<uint8_t> movie = slurp(e.path);
  outer.insert(outer.end(), movie.begin(), movie.end());
  write_bytes(d / "outer.bin", outer);
  struct Case {
    std::string feed;  // the shell's part before the tool
    std::string input;
  };
  const Case cases[] = {
      {"", "- < " + e.path},
      {"cat " + e.path + " | ", "-"},
      {"cat " + (d / "outer.bin") + " | ", "- --offset 1001"},
  };
  const std::string tool = std::string(VEXOTOOL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run_shell(c.feed + tool + " info " + c.input, &out), 0) << out;
    EXPECT_EQ(out, from_file);
    std::remove((d / "planes").c_str());
    EXPECT_EQ(run_shell(c.feed + tool + " decode " + c.input + " --planes " + (d / "planes") +
                            " --alpha --wav 0 " + (d / "pipe.wav"),
                        &out),
              0)
        << out;
    EXPECT_TRUE(slurp(d / "planes") == e.planes);
    EXPECT_TRUE(slurp(d / "pipe.wav") == slurp(d / "file.wav"));
  }

  // A FIFO named on the command line, with a writer.
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  std::thread writer([&] { write_bytes(d / "fifo", movie); });
  EXPECT_EQ(run_tool("info " + (d / "fifo"), &out), 0) << out;
  writer.join();
  EXPECT_EQ(out, from_file);

  // Without a writer it does not wait: nothing came, and it says so.
  EXPECT_EQ(run_shell("timeout 30 " + tool + " info " + (d / "fifo"), &out), 1) << out;
  EXPECT_EQ(out, "vexotool info: " + (d / "fifo") + ": no data (nothing was written to it)\n");
  EXPECT_EQ(run_shell("timeout 30 " + tool + " info - < /dev/null", &out), 1) << out;
  EXPECT_NE(out.find("no data"), std::string::npos) << out;
  EXPECT_EQ(run_shell("cat " + e.path + " | " + tool + " info - --offset 999999", &out), 1) << out;
  EXPECT_NE(out.find("past its end"), std::string::npos) << out;
}

TEST(StreamInput, EncodeReadsPicturesFromStandardInputAndWritesToStandardOutput) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 3);
  std::string out;
  ASSERT_EQ(run(e.path + " --y4m " + (d / "in.y4m"), &out), 0) << out;
  const std::string tool = std::string(VEXOTOOL);
  ASSERT_EQ(run_tool("encode " + (d / "in.y4m") + " -o " + (d / "file.vxo"), &out), 0) << out;
  EXPECT_EQ(
      run_shell("cat " + (d / "in.y4m") + " | " + tool + " encode - -o " + (d / "pipe.vxo"), &out),
      0)
      << out;
  EXPECT_TRUE(slurp(d / "pipe.vxo") == slurp(d / "file.vxo"));
  // The movie on standard output, the result line on standard error.
  EXPECT_EQ(run_shell("(" + tool + " encode " + (d / "in.y4m") + " -o - 2>" + (d / "err") + " > " +
                          (d / "stdout.vxo") + ")",
                      &out),
            0)
      << out;
  EXPECT_TRUE(slurp(d / "stdout.vxo") == slurp(d / "file.vxo"));
  EXPECT_NE(slurp(d / "err").size(), 0u);
}

TEST(StreamInput, AFileCutShortGivesItsCompleteFrames) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 6);
  std::vector<uint8_t> movie = slurp(e.path);
  const size_t frame_bytes = e.planes.size() / 6;
  // Cut inside frame 3: its offset and the next come from the index after
  // the 44-byte header and the one track's three words.
  auto index = [&](uint32_t k) {
    uint32_t v;
    std::memcpy(&v, &movie[44 + 12 + 4 * k], 4);
    return v & ~1u;
  };
  movie.resize((index(2) + index(3)) / 2);
  write_bytes(d / "cut.vxo", movie);
  std::string out;
  for (const std::string& input : {d / "cut.vxo", std::string("- < ") + (d / "cut.vxo")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(run_tool("info " + input, &out), 0) << out;
    EXPECT_NE(out.find("\ncomplete_frames: 2\n"), std::string::npos) << out;
    EXPECT_EQ(run_tool("decode " + input + " --planes " + (d / "planes"), &out), 0) << out;
    const std::string name = input[0] == '-' ? "-" : d / "cut.vxo";
    EXPECT_EQ(out, name + ": cut short: 2 of 6 frames are complete\n");
    EXPECT_TRUE(slurp(d / "planes") ==
                std::vector<uint8_t>(e.planes.begin(), e.planes.begin() + long(2 * frame_bytes)));
  }
  // A whole file has no such line.
  EXPECT_EQ(run_tool("info " + e.path, &out), 0) << out;
  EXPECT_EQ(out.find("complete_frames"), std::string::npos) << out;
}

}  // namespace
}  // namespace vexo
