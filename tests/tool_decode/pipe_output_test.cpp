// Frames written into a pipe: gathered writes arrive whole and in order even
// when the system cuts them short, and a reader that goes away ends the
// decode with its reason and without a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_decode/tool_fixtures.h"
#include "tools/vexotool/output_file.h"

namespace vexo {
namespace {

std::atomic<uint32_t> g_alarms{0};
void count_alarm(int) { g_alarms.fetch_add(1); }

TEST(OutputGather, PartsPastTheSystemsLimitArriveInOrderThroughCutWrites) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // More parts than one writev takes, some empty, several times the pipe's
  // room, after a few bytes that wait in the stream's buffer.
  std::vector<uint8_t> data;
  std::vector<iovec> parts;
  std::vector<size_t> sizes;
  for (uint32_t i = 0; i < 3 * IOV_MAX + 17; ++i)
    sizes.push_back(i % 7 == 3 ? 0 : 1 + (i * 37) % 1500);
  size_t total = 0;
  for (size_t n : sizes) total += n;
  data.resize(total);
  for (size_t i = 0; i < total; ++i) data[i] = uint8_t(i * 131 + i / 251);
  for (size_t i = 0, at = 0; i < sizes.size(); at += sizes[i++])
    parts.push_back({data.data() + at, sizes[i]});
  const std::string head = "head\n";

  std::vector<uint8_t> got;
  std::thread reader([&] {
    // The writer alone takes the timer's interruptions.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    uint8_t chunk[4096];
    for (ssize_t n; (n = read(p[0], chunk, sizeof chunk)) > 0;) {
      got.insert(got.end(), chunk, chunk + n);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });

  // A signal that interrupts a blocked write without restarting it makes the
  // system return a short count.
  struct sigaction sa {
  }, old{};
  sa.sa_handler = count_alarm;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval every{{0, 500}, {0, 500}}, off{};
  setitimer(ITIMER_REAL, &every, nullptr);

  vexotool::OutputFile out;
  const std::string path = "/proc/self/fd/" + std::to_string(p[1]);
  const bool opened = vexotool::output_open(&out, path.c_str());
  const bool wrote = opened && vexotool::output_write(&out, head.data(), uint32_t(head.size())) &&
                     vexotool::output_write_gather(&out, parts.data(), uint32_t(parts.size()));
  const bool committed = opened && vexotool::output_commit(&out);
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  close(p[1]);
  reader.join();
  close(p[0]);

  EXPECT_TRUE(opened && wrote && committed);
  EXPECT_GT(g_alarms.load(), 0u);
  ASSERT_EQ(got.size(), head.size() + total);
  EXPECT_EQ(std::string(got.begin(), got.begin() + long(head.size())), head);
  EXPECT_TRUE(std::vector<uint8_t>(got.begin() + long(head.size()), got.end()) == data);
}

uint8_t moving(uint32_t frame, uint32_t x, uint32_t y) {
  return uint8_t(x * 3 + y * 5 + frame * 7);
}

// The folder's names apart from those given.
std::vector<std::string> others(const ScratchDir& d, const std::vector<std::string>& expected) {
  std::vector<std::string> left;
  for (const std::string& n : d.names())
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) left.push_back(n);
  return left;
}

TEST(PipeOutput, AReaderThatGoesAwayEndsTheDecodeAndLeavesNoFile) {
  ScratchDir d;
  // Far more bytes than a pipe holds, so the tool is still writing when the
  // reader closes its end.
  write_grey_movie(d / "movie.vxo", 96, 96, 24, moving);
  struct Case {
    const char* piped;
    const char* to_file;
    bool ignore_sigpipe;
  };
  const Case cases[] = {
      {"--planes", "--y4m", true},
      {"--y4m", "--planes", true},
      {"--y4m", "--planes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.piped << (c.ignore_sigpipe ? " SIGPIPE ignored" : ""));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string movie = d / "movie.vxo", file = d / "out", err = d / "err";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(p[1], STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      close(p[0]);
      close(p[1]);
      execl(VEXOTOOL, VEXOTOOL, "decode", movie.c_str(), c.piped, "-", c.to_file, file.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[1]);
    uint8_t first[100];
    EXPECT_EQ(read(p[0], first, sizeof first), ssize_t(sizeof first));
    close(p[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::vector<uint8_t> said = slurp(err);
    const std::string message(said.begin(), said.end());
    if (c.ignore_sigpipe) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_NE(message.find("cannot write -: " + std::string(std::strerror(EPIPE))),
                std::string::npos)
          << message;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    }
    EXPECT_EQ(others(d, {"movie.vxo", "err"}), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vexo
