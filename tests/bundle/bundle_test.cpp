// vexotool bundle: the copy is the player with its command line rewritten in
// place and the movie appended, it runs and finds its movie, and every
// refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tool_decode/tool_fixtures.h"
#include "tools/doredode/embedded_command_line.h"

namespace vexo {
namespace {

const std::string kPlayer = FAKE_PLAYER;

// Keeps spaces and shell characters in a path literal. The path must not contain a single quote,
// which would end the quoting.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a tool opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a bundle of player and movie with this stored text must hold.
std::vector<uint8_t> expected_bundle(const std::vector<uint8_t>& player,
                                     const std::vector<uint8_t>& movie, const std::string& text) {
  std::vector<uint8_t> out = player;
  const int64_t at = doredode::find_embedded_command_line(out.data(), out.size());
  EXPECT_GE(at, 0);
  // The whole field is filled with '~' before the text goes over its start, so a short text leaves
  // no remains of an older one. The player keeps its length, and the movie appended next begins at
  // exactly the player's size.
  std::fill(out.begin() + at, out.begin() + at + long(doredode::EMBEDDED_LENGTH), '~');
  std::copy(text.begin(), text.end(), out.begin() + at);
  out.insert(out.end(), movie.begin(), movie.end());
  return out;
}

// Compares each copy byte for byte with one assembled in the test, then runs it to show that the
// stored offset leads to the movie.
TEST(Bundle, TheCopyHoldsThePlayerTheOffsetAndTheMovieAndPlaysIt) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 4);
  Encoded other = encode_movie((d / "other.vxo").c_str(), 'h', 0, 2);
  const std::vector<uint8_t> player = slurp(kPlayer), movie = slurp(e.path);
  // A player of 70000 bytes gives ":70000", the position of the first movie byte.
  const std::string offset = ":" + std::to_string(player.size());
  struct Case {
    std::string args;
    std::string text;  // stored in the copy
  };
  const Case cases[] = {
      {quoted(kPlayer) + " " + e.path, offset},
      {quoted(kPlayer) + " " + e.path + " --switches '/L2 /S'", offset + " /L2 /S"},
      {quoted(kPlayer) + " - --switches /Q < " + e.path, offset + " /Q"},  // the movie from a pipe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string out;
    // The / of ScratchDir binds tighter than +, so the path is formed before it is joined to the
    // command.
    ASSERT_EQ(run_tool("bundle " + c.args + " -o " + d / "bundled", &out), 0) << out;
    EXPECT_TRUE(slurp(d / "bundled") == expected_bundle(player, movie, c.text));
    struct stat st;
    ASSERT_EQ(stat((d / "bundled").c_str(), &st), 0);
    // Owner, group and others must each have the execute bit.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    ASSERT_EQ(run_shell(d / "bundled", &out), 0) << out;
    EXPECT_EQ(out, "embedded: " + c.text + "\nmovie: 37x29, 4 frames\n");
  }
  // Bundled again, the copy drops its first movie and carries the new one.
  std::string out;
  // The input still carries the first movie and the /Q of the last case. The expected copy is
  // built from the bare player, so the offset must be unchanged and both leftovers gone.
  ASSERT_EQ(run_tool("bundle " + d / "bundled" + " " + other.path + " -o " + d / "again", &out), 0)
      << out;
  EXPECT_TRUE(slurp(d / "again") == expected_bundle(player, slurp(other.path), offset));
  ASSERT_EQ(run_shell(d / "again", &out), 0) << out;
  // The second movie has two frames instead of four, which tells it apart from the first in the
  // printed line.
  EXPECT_EQ(out, "embedded: " + offset + "\nmovie: 37x29, 2 frames\n");
  // To standard output.
  ASSERT_EQ(run_shell(std::string(VEXOTOOL) + " bundle " + quoted(kPlayer) + " " + e.path +
                          " -o - > " + d / "piped",
                      &out),
            0)
      << out;
  EXPECT_TRUE(slurp(d / "piped") == expected_bundle(player, movie, offset));
}

// Each bad command runs against a new and an existing output name. The error text alone would not
// show that the target was left untouched, so the directory and the old contents are checked too.
TEST(Bundle, RefusalsExitOneAndLeaveNoOutput) {
  ScratchDir d;
  Encoded e = encode_movie((d / "movie.vxo").c_str(), 'i', 0, 2);
  write_bytes(d / "junk.vxo", std::vector<uint8_t>(200, 'j'));
  write_bytes(d / "empty", {});
  const std::string player = quoted(kPlayer);
  // The characters left for switches after the offset and the space behind it. With a limit of 510
  // and a player of 70000 bytes, ":70000 " takes 7 and leaves 503.
  const size_t room =
      doredode::EMBEDDED_MAX_TEXT - (":" + std::to_string(slurp(kPlayer).size()) + " ").size();
  struct Case {
    std::string args;
    std::string says;
  };
  const Case cases[] = {
      {e.path + " " + e.path, e.path + ": not a player: it holds no embedded command line"},
      {player + " " + d / "junk.vxo", d / "junk.vxo" + ": Not a Vexo file."},
      {player + " " + d / "missing.vxo", d / "missing.vxo" + ": No such file or directory"},
      {d / "missing" + " " + e.path, d / "missing" + ": No such file or directory"},
      {player + " " + e.path + " --switches " + std::string(room + 1, 'x'),
       "--switches: the stored command line holds 510 characters"},
      {player + " " + e.path + " --switches '/L~'", "cannot hold '~'"},
      {player + " - < " + d / "empty", "-: no data"},
  };
  // An output that exists stays as it was.
  write_bytes(d / "kept", {'o', 'l', 'd'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    for (const std::string& target : {d / "new", d / "kept"}) {
      std::string out;
      EXPECT_EQ(run_tool("bundle " + c.args + " -o " + target, &out), 1) << out;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The full listing also catches a temporary file left under some other name.
    EXPECT_EQ(d.names(), (std::vector<std::string>{"empty", "junk.vxo", "kept", "movie.vxo"}));
    EXPECT_TRUE(slurp(d / "kept") == (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  // Exactly as many characters as fit are taken.
  std::string out;
  // Together with the refused room + 1 above, this pins the limit from both sides.
  EXPECT_EQ(run_tool("bundle " + player + " " + e.path + " --switches " + std::string(room, 'x') +
                         " -o " + d / "full",
                     &out),
            0)
      << out;
}

}  // namespace
}  // namespace vexo
