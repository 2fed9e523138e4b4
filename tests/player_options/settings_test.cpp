// Stored settings in a private configuration folder: the per-user profile
// and store, and the read-only system-wide store.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/doredode/settings.h"

namespace doredode {
namespace {

// Checks write_setting and read_setting through the files they write and find. SetUp points the
// configuration variables at a fresh temporary tree, so each test starts with no user store and no
// system store, and TearDown deletes the tree. A write goes to two files: the store,
// Orvitools.conf, and a section of profile.ini. A read gives the store's value if there is one
// that fits, otherwise the profile's, otherwise the default; its result tells whether the store
// supplied the text.
class PlayerSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vexo_player_settings_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    user_ = root_ + "/user";
    system_ = root_ + "/system";
    setenv("XDG_CONFIG_HOME", user_.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ + "/none:" + system_).c_str(), 1);
  }
  void TearDown() override { remove_tree(root_); }

  static void remove_tree(const std::string& path) {
    // A directory is emptied first, since rmdir refuses a full one. A link to a file does not open
    // as a directory, so unlink removes the link and not its target.
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      closedir(d);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }

  static void write_file(const std::string& path, const std::string& text) {
    // Makes each parent in turn: for /a/b/c.ini, /a and then /a/b. Starting at 1 skips the leading
    // slash; a folder that exists already makes mkdir fail harmlessly.
    for (size_t i = 1; i < path.size(); ++i)
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    std::ofstream(path) << text;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_, user_, system_;
};

TEST_F(PlayerSettings, WrittenValueReadsBack) {
  ASSERT_TRUE(write_setting(SETTING_LAST_VERSION_CHECK, "2026-12-19"));
  char out[32] = "junk";
  EXPECT_TRUE(read_setting(SETTING_LAST_VERSION_CHECK, out, "", sizeof out));
  EXPECT_STREQ(out, "2026-12-19");
  // Both files hold it, and nothing else is left in the folder.
  EXPECT_EQ(files_in(user_ + "/vexo"), (std::vector<std::string>{"Orvitools.conf", "profile.ini"}));
  EXPECT_EQ(read_file(user_ + "/vexo/Orvitools.conf"), "LastVersionCheckDate=2026-12-19\n");
  EXPECT_EQ(read_file(user_ + "/vexo/profile.ini"),
            "[Orvitools]\nLastVersionCheckDate=2026-12-19\n");
}

TEST_F(PlayerSettings, RewritingKeepsOtherEntriesAndSections) {
  // The same key under [Other] must stay untouched, and [orvitools] must match whatever its case.
  // The second write replaces the line the first one added, which stands at the section's end,
  // before the blank line.
  write_file(
      user_ + "/vexo/profile.ini",
      "[Other]\nLastVersionCheckDate=keep\n\n[orvitools]\nVexoQuickPlay=/S\n\n[Tail]\nx=1\n");
  ASSERT_TRUE(write_setting(SETTING_LAST_VERSION_CHECK, "2026-01-02"));
  ASSERT_TRUE(write_setting(SETTING_LAST_VERSION_CHECK, "2026-01-03"));
  EXPECT_EQ(read_file(user_ + "/vexo/profile.ini"),
            "[Other]\nLastVersionCheckDate=keep\n\n[orvitools]\nVexoQuickPlay=/S\n"
            "LastVersionCheckDate=2026-01-03\n\n[Tail]\nx=1\n");
  ASSERT_TRUE(write_setting(SETTING_QUICK_PLAY, "/L0"));
  EXPECT_EQ(read_file(user_ + "/vexo/Orvitools.conf"),
            "LastVersionCheckDate=2026-01-03\nVexoQuickPlay=/L0\n");
}

TEST_F(PlayerSettings, MissingValueLeavesTheDefault) {
  char out[32] = "junk";
  EXPECT_FALSE(read_setting(SETTING_QUICK_PLAY, out, "fallback", sizeof out));
  EXPECT_STREQ(out, "fallback");
}

TEST_F(PlayerSettings, ProfileValueStandsWhenTheStoreLacksIt) {
  write_file(user_ + "/vexo/profile.ini", "[Orvitools]\n  vexoquickplay = /L3 movie \n");
  char out[32];
  // False although text was found: the result speaks for the store alone. The key matches in any
  // case, and outer spaces are trimmed while the inner one stays.
  EXPECT_FALSE(read_setting(SETTING_QUICK_PLAY, out, "", sizeof out));
  EXPECT_STREQ(out, "/L3 movie");
}

TEST_F(PlayerSettings, StoreValueReplacesTheProfileOnlyWhenItFits) {
  write_file(user_ + "/vexo/profile.ini", "[Orvitools]\nVexoQuickPlay=short\n");
  // This text has 14 characters and so needs 15 bytes with its zero. The 14-byte buffer gets the
  // profile's text whole, not this one cut short.
  write_file(user_ + "/vexo/Orvitools.conf", "VexoQuickPlay=/L2 0123456789\n");
  char out[32];
  EXPECT_TRUE(read_setting(SETTING_QUICK_PLAY, out, "", sizeof out));
  EXPECT_STREQ(out, "/L2 0123456789");
  char small[14];  // one short of the text and its zero
  EXPECT_FALSE(read_setting(SETTING_QUICK_PLAY, small, "", sizeof small));
  EXPECT_STREQ(small, "short");
  char exact[15];
  EXPECT_TRUE(read_setting(SETTING_QUICK_PLAY, exact, "", sizeof exact));
  EXPECT_STREQ(exact, "/L2 0123456789");
}

TEST_F(PlayerSettings, SystemStoreIsReadWhenTheUserHasNone) {
  write_file(system_ + "/vexo/Orvitools.conf", "VexoQuickPlay=/Q\n");
  char out[32];
  EXPECT_TRUE(read_setting(SETTING_QUICK_PLAY, out, "", sizeof out));
  EXPECT_STREQ(out, "/Q");
  // Once the user has a store of their own, the system one is not consulted.
  ASSERT_TRUE(write_setting(SETTING_LAST_VERSION_CHECK, "2026-12-19"));
  // The choice is made per file, not per key: the system store still holds this key.
  EXPECT_FALSE(read_setting(SETTING_QUICK_PLAY, out, "none", sizeof out));
  EXPECT_STREQ(out, "none");
  EXPECT_EQ(read_file(system_ + "/vexo/Orvitools.conf"), "VexoQuickPlay=/Q\n");
}

TEST_F(PlayerSettings, HomeConfigIsTheFallbackFolder) {
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", root_.c_str(), 1);
  ASSERT_TRUE(write_setting(SETTING_QUICK_PLAY, "/S"));
  EXPECT_EQ(read_file(root_ + "/.config/vexo/Orvitools.conf"), "VexoQuickPlay=/S\n");
}

TEST_F(PlayerSettings, LineBreaksAreRefused) {
  // An entry is one line, so a break inside the value would start a second entry. The refusal
  // leaves no file behind.
  EXPECT_FALSE(write_setting(SETTING_QUICK_PLAY, "/S\nVexoQuickPlay=/Q"));
  EXPECT_TRUE(files_in(user_ + "/vexo").empty());
}

TEST_F(PlayerSettings, SymbolicLinkIsKeptAndItsTargetReplaced) {
  write_file(root_ + "/dotfiles/Orvitools.conf", "VexoQuickPlay=/S\n");
  mkdir(user_.c_str(), 0700);
  mkdir((user_ + "/vexo").c_str(), 0700);
  ASSERT_EQ(symlink((root_ + "/dotfiles/Orvitools.conf").c_str(),
                    (user_ + "/vexo/Orvitools.conf").c_str()),
            0);
  ASSERT_TRUE(write_setting(SETTING_LAST_VERSION_CHECK, "2026-12-19"));
  struct stat st;
  // lstat reports on the link itself; stat would follow it and see a regular file.
  ASSERT_EQ(lstat((user_ + "/vexo/Orvitools.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(root_ + "/dotfiles/Orvitools.conf"),
            "VexoQuickPlay=/S\nLastVersionCheckDate=2026-12-19\n");
}

}  // namespace
}  // namespace doredode
