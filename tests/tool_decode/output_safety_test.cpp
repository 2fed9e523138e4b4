// Where vexotool's outputs go: regular files are replaced whole or not at
// all, everything else is written as it is, and no temporary outlives a
// failure or a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_decode/tool_fixtures.h"

namespace vexo {
namespace {

mode_t type_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

mode_t permissions_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void write_text(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::string text_of(const std::string& path) {
  const std::vector<uint8_t> b = slurp(path);
  return std::string(b.begin(), b.end());
}

// A character device node made in the scratch folder; false (the caller
// skips) where the system refuses to make one.
bool make_device(const std::string& path, unsigned minor) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Everything the folder holds apart from the names given.
std::vector<std::string> others(const ScratchDir& d, std::vector<std::string> expected) {
  std::vector<std::string> left;
  for (const std::string& n : d.names())
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) left.push_back(n);
  return left;
}

TEST(OutputSafety, FifosStandardOutputAndSymlinkTargetsAreWrittenInPlace) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 4);
  std::string out;

  // A FIFO: the reader gets every byte and the FIFO stays a FIFO.
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
  std::vector<uint8_t> through_fifo;
  std::thread reader([&] { through_fifo = slurp(d / "fifo"); });
  EXPECT_EQ(run(e.path + " --planes " + (d / "fifo"), &out), 0) << out;
  reader.join();
  EXPECT_TRUE(through_fifo == e.planes);
  EXPECT_EQ(type_of(d / "fifo"), mode_t(S_IFIFO));

  // Standard output into a pipe.
  EXPECT_EQ(run_shell(std::string(VEXOTOOL) + " decode " + e.path + " --planes - | cat > " +
                          (d / "piped"),
                      &out),
            0)
      << out;
  EXPECT_TRUE(slurp(d / "piped") == e.planes);
  EXPECT_EQ(run_shell(std::string(VEXOTOOL) + " decode " + e.path +
                          " --planes /dev/stdout | cat > " + (d / "piped2"),
                      &out),
            0)
      << out;
  EXPECT_TRUE(slurp(d / "piped2") == e.planes);
  EXPECT_EQ(run_shell("(" + std::string(VEXOTOOL) + " decode " + e.path +
                          " --planes /dev/stdout > " + (d / "redirected") + ")",
                      &out),
            0)
      << out;
  EXPECT_TRUE(slurp(d / "redirected") == e.planes);

  // A symlink to a regular file: the target is replaced with its permission
  // bits kept, the link stays a link. A dangling link creates its target.
  write_text(d / "target", "old", 0640);
  ASSERT_EQ(symlink("target", (d / "link").c_str()), 0);
  ASSERT_EQ(symlink("made", (d / "dangling").c_str()), 0);
  EXPECT_EQ(run(e.path + " --planes " + (d / "link") + " --y4m " + (d / "dangling"), &out), 0)
      << out;
  EXPECT_EQ(type_of(d / "link"), mode_t(S_IFLNK));
  EXPECT_EQ(type_of(d / "dangling"), mode_t(S_IFLNK));
  EXPECT_TRUE(slurp(d / "target") == e.planes);
  EXPECT_EQ(permissions_of(d / "target"), mode_t(0640));
  EXPECT_EQ(type_of(d / "made"), mode_t(S_IFREG));
  EXPECT_GT(slurp(d / "made").size(), e.y4m_frames.size());
  EXPECT_EQ(others(d, {"movie.vxo", "fifo", "piped", "piped2", "redirected", "target", "link",
                       "dangling", "made"}),
            std::vector<std::string>{});
}

TEST(OutputSafety, DeviceNodesAreWrittenNotReplaced) {
  ScratchDir d;
  if (!make_device(d / "null", 3) || !make_device(d / "full", 7))
    GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 3);
  std::string out;
  EXPECT_EQ(run(e.path + " --planes " + (d / "null") + " --wav 0 " + (d / "null"), &out), 0) << out;
  EXPECT_EQ(type_of(d / "null"), mode_t(S_IFCHR));
  // A device that refuses every write: the reason, exit 1, the node kept.
  EXPECT_EQ(run(e.path + " --planes " + (d / "full"), &out), 1);
  EXPECT_NE(out.find(std::strerror(ENOSPC)), std::string::npos) << out;
  EXPECT_NE(out.find(d / "full"), std::string::npos) << out;
  EXPECT_EQ(type_of(d / "full"), mode_t(S_IFCHR));
  EXPECT_EQ(others(d, {"movie.vxo", "null", "full"}), std::vector<std::string>{});
}

uint8_t flat_then_noise(uint32_t frame, uint32_t x, uint32_t y) {
  if (frame < 3) return uint8_t(60 + 20 * frame);
  uint32_t v = (x * 2654435761u) ^ (y * 40503u) ^ (frame * 97u);
  v ^= v >> 13;
  return uint8_t(v * 2246822519u >> 24);
}

TEST(OutputSafety, AFailedWriteKeepsTheOldFilesAndLeavesNoTemporaries) {
  ScratchDir d;
  // Three flat pictures make small PNG files, the fourth (noise) a large one.
  write_grey_movie(d / "movie.vxo", 96, 96, 4, flat_then_noise);
  write_text(d / "old.raw", "old planes", 0600);
  ASSERT_EQ(mkdir((d / "old_frames").c_str(), 0755), 0);
  write_text(d / "old_frames/frame_000001.png", "old frame", 0644);
  // The file size limit lets the small files through and stops the large ones.
  const std::string limited =
      "ulimit -f 8; " + std::string(VEXOTOOL) + " decode " + (d / "movie.vxo");
  struct Case {
    std::string outputs;
  };
  const Case cases[] = {
      {" --planes " + (d / "old.raw")},
      {" --png " + (d / "new_frames")},
      {" --png " + (d / "old_frames")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs);
    std::string out;
    EXPECT_EQ(run_shell(limited + c.outputs, &out), 1) << out;
    EXPECT_NE(out.find(std::strerror(EFBIG)), std::string::npos) << out;
    EXPECT_EQ(text_of(d / "old.raw"), "old planes");
    EXPECT_EQ(permissions_of(d / "old.raw"), mode_t(0600));
    EXPECT_FALSE(exists(d / "new_frames"));
    EXPECT_EQ(text_of(d / "old_frames/frame_000001.png"), "old frame");
    EXPECT_FALSE(exists(d / "old_frames/frame_000002.png"));
    EXPECT_EQ(others(d, {"movie.vxo", "old.raw", "old_frames"}), std::vector<std::string>{});
  }
  // Without the limit the same runs succeed: the limit was what failed them.
  std::string out;
  EXPECT_EQ(run((d / "movie.vxo") + " --png " + (d / "old_frames"), &out), 0) << out;
  EXPECT_TRUE(exists(d / "old_frames/frame_000004.png"));
  EXPECT_NE(text_of(d / "old_frames/frame_000001.png"), "old frame");
}

TEST(OutputSafety, ASignalMidWriteLeavesNoTemporaries) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 3);
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // The tool reads its movie from a pipe that stays open, so it waits
    // with its outputs' temporaries made: two files and the PNG folder.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const std::string planes = d / "out.raw", y4m = d / "out.y4m", png = d / "frames";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A signal ignored by whoever started the test would stay ignored.
      signal(SIGTERM, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      dup2(feed[0], STDIN_FILENO);
      close(feed[0]);
      close(feed[1]);
      execl(VEXOTOOL, VEXOTOOL, "decode", "-", "--planes", planes.c_str(), "--y4m", y4m.c_str(),
            "--png", png.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(feed[0]);
    std::vector<std::string> seen;
    for (int i = 0; i < 2000 && seen.size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = others(d, {"movie.vxo"});
    }
    EXPECT_EQ(seen.size(), 3u);
    for (const std::string& n : seen) EXPECT_NE(n.find(".part"), std::string::npos) << n;
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(feed[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(others(d, {"movie.vxo"}), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vexo
