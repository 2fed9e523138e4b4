// Assembling the command line from its parts and taking names from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/doredode/command_line.h"
#include "tools/doredode/options.h"

namespace doredode {
namespace {

// Checks how argv and an embedded part are joined into one command line, and how names are then
// taken from it one at a time. The helper here drains its own copy of a list through next_name,
// stops at the first empty name and requires that nothing is left over. Two of the tests pass a
// joined line through parse_command_line first, because only the text that remains after the
// switches is a list of names. The fixture makes a temporary folder, since the treatment of a path
// depends on what exists on disk.
std::vector<std::string> all_names(std::string list) {
  std::vector<std::string> names;
  for (;;) {
    std::string name;
    next_name(list, &name);
    if (name.empty()) break;
    names.push_back(name);
  }
  EXPECT_TRUE(list.empty());
  return names;
}

TEST(PlayerNames, Table) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  };
  // Bytes above 0x7f must survive: where char is signed they are negative, so a plain comparison
  // with the space would take them for separators.
  const Case cases[] = {
      {"a.vxo b.vxo", {"a.vxo", "b.vxo"}},
      {"a.vxo , b.vxo", {"a.vxo", "b.vxo"}},
      {"  a.vxo\t\t,\tb.vxo  ", {"a.vxo", "b.vxo"}},
      {"a.vxo,b.vxo", {"a.vxo,b.vxo"}},  // a comma is only a separator after a space
      {"a , , b", {"a", ",", "b"}},      // and only one of them
      {"\"my movie.vxo\" b", {"my movie.vxo", "b"}},
      {"\"  padded  \"", {"padded"}},
      {"\"open ended b", {"\"open ended b"}},  // no closing quote: the rest is the name
      {"f\xc3\xafm\xc3\xa9.vxo x", {"f\xc3\xafm\xc3\xa9.vxo", "x"}},
      {":138752", {":138752"}},
      {"movie|4096 next", {"movie|4096", "next"}},
      {"", {}},
      {" \t\n ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(all_names(c.list), c.names);
  }
}

TEST(PlayerNames, TrimSpacesRemovesCodesOneTo32AtBothEnds) {
  std::string s = "\x01 \t a b \x1f\x20";
  trim_spaces(s);
  EXPECT_EQ(s, "a b");
  std::string only = " \t ";
  trim_spaces(only);
  EXPECT_EQ(only, "");
}

TEST(PlayerNames, ExtensionRule) {
  struct Case {
    const char* name;
    bool has;
  };
  // A dot counts only after the last backslash or colon, so dir.x\movie has no extension, while a
  // dot in first or last place is enough.
  const Case cases[] = {
      {"movie", false},   {"movie.avi", true},  {"movie.vxo", true}, {"dir.x\\movie", false},
      {"c:movie", false}, {"a.b:movie", false}, {"dir\\m.v", true},  {".hidden", true},
      {"movie.", true},   {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_extension(c.name), c.has) << c.name;
}

TEST(PlayerNames, ScreenSaverName) {
  struct Case {
    const char* name;
    bool saver;
  };
  // The last three letters decide, in either case and past a closing quote. No dot is required
  // before them, as playerscr shows, but the length matters: a.scr passes and .scr does not.
  const Case cases[] = {
      {"/opt/player.scr", true},
      {"/opt/PLAYER.SCR", true},
      {"/opt/player.sCr\"", true},
      {"/opt/player.scr.exe", false},
      {"/opt/playerscr", true},
      {"a.scr", true},
      {".scr", false},
      {"scr", false},
      {"/opt/doredode", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_screen_saver_name(c.name), c.saver) << c.name;
}

// A private folder for arguments that must exist on disk.
class ProcessCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/vexo_player_args_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  }
  void TearDown() override {
    // rmdir removes only empty folders, so the inner one goes first and a test must not leave
    // files behind.
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(ProcessCommandLine, JoinsArgumentsAndQuotesThoseWithSpaces) {
  const char* argv[] = {"doredode", "/L5/S",           "my movie.vxo", "tab\there",
                        "",         "say\"hi there\"", "plain"};
  // The program name is skipped and the empty argument leaves no double space. A space or a tab
  // brings quotes, except where the argument already holds a quote of its own.
  EXPECT_EQ(process_command_line(7, argv),
            "/L5/S \"my movie.vxo\" \"tab\there\" say\"hi there\" plain");
}

TEST_F(ProcessCommandLine, PathsKeepTheirSlashesAwayFromTheSwitches) {
  // The paths differ in what exists: a missing file in a real folder, the folder itself, a file
  // whose folder is missing too, and a name with a space in a real folder.
  const std::string missing_in_folder = dir_ + "/sub/missing";
  const std::string folder = dir_ + "/sub";
  const std::string in_missing_folder = dir_ + "/nothing/here.vxo";
  const std::string with_space = dir_ + "/sub/a b.vxo";
  const char* argv[] = {"doredode",
                        "movies/a.vxo",
                        missing_in_folder.c_str(),
                        folder.c_str(),
                        in_missing_folder.c_str(),
                        with_space.c_str(),
                        "/S"};
  // Gives the form expected on the line, where a forward slash would start a switch.
  auto back = [](std::string s) {
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  };
  const std::string line = process_command_line(7, argv);
  EXPECT_EQ(line, "movies\\a.vxo " + back(missing_in_folder) + " " + back(folder) + " " +
                      in_missing_folder + " \"" + back(with_space) + "\" /S");

  // Through the parser: the paths come out as names, and movie_path restores them.
  std::string wanted_line = line;
  // The path has no spaces and so stands unquoted; erasing one character more than its length
  // takes the space behind it as well.
  const size_t cut = wanted_line.find(in_missing_folder);
  wanted_line.erase(cut, in_missing_folder.size() + 1);  // the one that reads as switches
  ParseContext context{false, 640, 480, nullptr, nullptr};
  ParsedCommandLine parsed;
  parse_command_line(wanted_line, context, &parsed);
  EXPECT_TRUE(parsed.options.show_summary);
  EXPECT_FALSE(needs_help(parsed));
  std::vector<std::string> paths;
  for (const std::string& name : all_names(parsed.names)) paths.push_back(movie_path(name));
  EXPECT_EQ(paths,
            (std::vector<std::string>{"movies/a.vxo", missing_in_folder, folder, with_space}));
  EXPECT_FALSE(has_extension(back(missing_in_folder)));
}

TEST(AssembleCommandLine, EmbeddedPartThenTheProcessPart) {
  struct Case {
    const char* embedded;
    const char* process;
    bool saver;
    const char* line;
  };
  // A space is put between the parts only when neither is empty.
  const Case cases[] = {
      {"", "a.vxo /L2", false, "a.vxo /L2"},
      {":138752", "/L0", false, ":138752 /L0"},
      {":138752", "", false, ":138752"},
      {":138752 /L3", "/-L /L5", false, ":138752 /L3 /-L /L5"},
      {":138752", "/c", true, ":138752"},  // a screen saver takes the embedded part alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(assemble_command_line(c.embedded, c.process, c.saver), c.line) << c.embedded;

  ParseContext context{false, 640, 480, nullptr, nullptr};
  ParsedCommandLine parsed;
  parse_command_line(assemble_command_line(":138752 /L3", "/-L /L5", false), context, &parsed);
  // /-L cancels the embedded /L3, so the later /L5 counts. This depends on the embedded part
  // coming first.
  EXPECT_EQ(parsed.options.movie_loops, 5);
  EXPECT_EQ(all_names(parsed.names), std::vector<std::string>{":138752"});
}

}  // namespace
}  // namespace doredode
