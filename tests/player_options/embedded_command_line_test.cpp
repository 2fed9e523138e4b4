// The command line stored in the executable: found once in this very test
// program, rewritten in a copy, and read back by that copy when it runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/doredode/embedded_command_line.h"

// Finds the text block behind a marker in an executable's bytes, rewrites it, and shows by running
// a changed copy that the program reads the new text. One test compares the program's own text
// with an environment variable and expects no text when that is unset. The last test patches an
// image of the running executable, saves it in a temporary folder and spawns it with a filter for
// that one test. The exit code of the copy then carries the result back.
extern char** environ;

namespace doredode {
namespace {

// A file that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A plain build holds no text; a rewritten copy of this program is run with
// the text it should find in VEXO_TEST_EMBEDDED.
TEST(EmbeddedCommandLine, ReadsWhatTheExecutableHolds) {
  const char* want = std::getenv("VEXO_TEST_EMBEDDED");
  // The block of a plain build is filled with '~', which has to read back as an empty text.
  EXPECT_EQ(embedded_command_line(), want ? want : "");
}

TEST(EmbeddedCommandLine, FoundExactlyOnceInTheExecutable) {
  const std::vector<uint8_t> image = read_all("/proc/self/exe");
  ASSERT_FALSE(image.empty());
  const int64_t at = find_embedded_command_line(image.data(), image.size());
  ASSERT_GE(at, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + at), EMBEDDED_LENGTH),
            std::string(EMBEDDED_LENGTH, '~'));
  // The marker lies before the text, so a search from one byte past the text's start cannot meet
  // the same block again.
  const size_t after = static_cast<size_t>(at) + 1;
  EXPECT_EQ(find_embedded_command_line(image.data() + after, image.size() - after), -1);
}

TEST(EmbeddedCommandLine, WriteKeepsTheLengthAndRefusesWhatCannotBeRead) {
  std::string block = std::string(40, 'x') + EMBEDDED_MARKER + std::string(EMBEDDED_LENGTH, '~');
  block.push_back(0);
  std::vector<uint8_t> image(block.begin(), block.end());
  const int64_t at = find_embedded_command_line(image.data(), image.size());
  // The offset returned is that of the text, behind both the 40 filler bytes and the marker.
  ASSERT_EQ(at, static_cast<int64_t>(40 + EMBEDDED_MARKER_LENGTH));
  ASSERT_TRUE(write_embedded_command_line(image.data(), image.size(), at, ":138752"));
  EXPECT_EQ(find_embedded_command_line(image.data(), image.size()), at);
  // The text has seven characters, so the eighth byte is already filler again.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data() + at), 8), ":138752~");
  EXPECT_EQ(image[at + EMBEDDED_LENGTH - 1], '~');
  EXPECT_EQ(image[at + EMBEDDED_LENGTH], 0);

  // '~' is the filler, so a text that contains it could not be read back whole.
  EXPECT_FALSE(write_embedded_command_line(image.data(), image.size(), at, "a~b"));
  EXPECT_FALSE(write_embedded_command_line(image.data(), image.size(), at,
                                           std::string(EMBEDDED_MAX_TEXT + 1, 'a').c_str()));
  EXPECT_TRUE(write_embedded_command_line(image.data(), image.size(), at,
                                          std::string(EMBEDDED_MAX_TEXT, 'a').c_str()));
  // The offset must stand directly behind the marker; two bytes further on, the write is refused.
  EXPECT_FALSE(write_embedded_command_line(image.data(), image.size(), at + 2, "x"));
  // The marker followed by a zero (its text elsewhere in a program) is no block.
  std::string literal_text = EMBEDDED_MARKER;
  literal_text.push_back(0);
  literal_text += std::string(EMBEDDED_LENGTH, '~');
  const std::vector<uint8_t> literal(literal_text.begin(), literal_text.end());
  EXPECT_EQ(find_embedded_command_line(literal.data(), literal.size()), -1);
}

// Returns the exit code of the copy, or -1 if it could not be started or was ended by a signal.
int run_copy(const std::string& path, const char* expected) {
  std::vector<std::string> env_text;
  // An inherited value is dropped before the new one is added, so the copy sees the variable once.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VEXO_TEST_EMBEDDED=", 19) != 0) env_text.push_back(*e);
  env_text.push_back(std::string("VEXO_TEST_EMBEDDED=") + expected);
  std::vector<char*> env;
  // The pointers are taken only when env_text is complete, because a growing vector moves its
  // strings and would leave them dangling.
  for (std::string& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=EmbeddedCommandLine.ReadsWhatTheExecutableHolds";
  char* argv[] = {const_cast<char*>(path.c_str()), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy's standard output is discarded so that its test report does not mix with this one.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EmbeddedCommandLine, RewrittenCopyReadsItsNewText) {
  std::vector<uint8_t> image = read_all("/proc/self/exe");
  const int64_t at = find_embedded_command_line(image.data(), image.size());
  ASSERT_GE(at, 0);
  ASSERT_TRUE(write_embedded_command_line(image.data(), image.size(), at, ":138752 /L3"));

  char dir[] = "/tmp/vexo_player_embedded_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/player_copy";
  {
    // The inner block closes the stream before the copy is run: the data must be flushed, and
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  EXPECT_EQ(run_copy(path, ":138752 /L3"), 0);
  EXPECT_NE(run_copy(path, ""), 0);  // the check in the copy can fail
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace doredode
