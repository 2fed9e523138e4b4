// The reminder's date rules, its question, the version-check address, the
// whole check through a recording player, and devorevu opening the page
// through xdg-open without a shell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/doredode/update_check.h"

extern char** environ;

namespace doredode {
namespace {

std::string text_of(const CheckDate& d) {
  char out[16];
  format_check_date(d, out, sizeof out);
  return out;
}

// The week rule takes every month as 30 days: a day up to 7 becomes day + 23 of the month before,
// so 7 March gives 30 February, while 8 March gives 1 March. The two-month rule keeps the day and
// moves only month and, from January or February, year.
TEST(UpdateCheck, DatesAWeekAndTwoMonthsBack) {
  struct Case {
    CheckDate today;
    const char* two_months_ago;
    const char* week_ago;
  };
  const Case cases[] = {
      {{2011, 6, 5}, "2011-04-05", "2011-05-28"},  // day + 23 of May, not the 29th
      {{2012, 1, 5}, "2011-11-05", "2011-12-28"},  // the year before
      {{2012, 2, 29}, "2011-12-29", "2012-02-22"},
      {{2012, 3, 10}, "2012-01-10", "2012-03-03"},
      {{2012, 3, 8}, "2012-01-08", "2012-03-01"},
      {{2012, 3, 7}, "2012-01-07", "2012-02-30"},  // no such day; only compared
      {{2012, 12, 1}, "2012-10-01", "2012-11-24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text_of(c.today));
    EXPECT_EQ(text_of(two_months_before(c.today)), c.two_months_ago);
    EXPECT_EQ(text_of(week_before(c.today)), c.week_ago);
  }
}

// Two conditions must hold together. The date two months back must lie after the build date, so 5
// June 2011 is still too early and 6 June is not. The stored date must also be missing, empty or
// earlier than the date a week back: on 10 March 2012 that is 3 March, so a stored 3 March is not
// due and 2 March is.
TEST(UpdateCheck, AskedTwoMonthsAfterTheBuildAndThenWeekly) {
  struct Case {
    CheckDate today;
    const char* stored;  // null: never stored
    bool due;
  };
  const Case cases[] = {
      {{2011, 6, 5}, nullptr, false},  // two months ago is the build date
      {{2011, 6, 6}, nullptr, true},
      {{2011, 6, 6}, "", true},
      {{2012, 3, 10}, "2012-03-03", false},  // exactly a week ago
      {{2012, 3, 10}, "2012-03-02", true},
      {{2012, 1, 5}, "2011-12-28", false},
      {{2012, 1, 5}, "2011-12-27", true},
      {{2012, 3, 10}, "2013-01-01", false},  // a date ahead of today
      {{2011, 5, 1}, "2000-01-01", false},   // before the reminders begin
  };
  for (const Case& c : cases) {
    // A null stored date is replaced by a word here, since adding a null pointer to a std::string
    // is undefined.
    SCOPED_TRACE(text_of(c.today) + " stored " + (c.stored ? c.stored : "(none)"));
    EXPECT_EQ(update_question_due(c.today, c.stored), c.due);
  }
}

TEST(UpdateCheck, TheVersionCheckAddress) {
  struct Case {
    const char* root;
    bool for_64bit;
    const char* address;
  };
  // The cases fix two things: slashes at the end of the root are dropped, however many there are,
  // and win64& comes before the version only for a 64-bit build.
  const Case cases[] = {
      {"https://www.orvane.example", true,
       "https://www.orvane.example/scripts/vexover.asp?win64&ver=1.99e"},
      {"https://www.orvane.example", false,
       "https://www.orvane.example/scripts/vexover.asp?ver=1.99e"},
      {"http://mirror.example/vexo//", true,
       "http://mirror.example/vexo/scripts/vexover.asp?win64&ver=1.99e"},
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(update_page_address(c.root, c.for_64bit, out, sizeof out));
    EXPECT_STREQ(out, c.address);
  }
  // Twenty bytes cannot hold even the root, so the call must report failure.
  char small[20];
  EXPECT_FALSE(update_page_address("https://www.orvane.example", true, small, sizeof small));
  EXPECT_TRUE(UPDATE_FOR_64BIT);  // this build names itself 64-bit
}

TEST(UpdateCheck, TheSiblingProgramSitsBesideTheExecutable) {
  struct Case {
    const char* executable;
    const char* sibling;
  };
  // The name after the last slash is replaced. With nothing after the slash the name is appended,
  // and with no slash at all the result is the bare name.
  const Case cases[] = {
      {"/usr/local/bin/doredode", "/usr/local/bin/devorevu"},
      {"/opt/vexo/bin/", "/opt/vexo/bin/devorevu"},
      {"doredode", "devorevu"},
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(sibling_tool_path(c.executable, out, sizeof out));
    EXPECT_STREQ(out, c.sibling);
  }
  // This test program has no devorevu beside it.
  EXPECT_FALSE(sibling_tool_present());
}

// A player that records what the check asks of it.
struct Player {
  // A week before this date is 2012-03-03, so a stored 2012-03-02 makes the question due.
  CheckDate date{2012, 3, 10};
  std::string stored;  // empty: never stored
  bool answer = false;
  // One log for all callbacks, so a comparison checks their order as well as their arguments.
  std::vector<std::string> log;

  // The lambdas capture nothing and reach the player through user, so the Player must outlive the
  // host returned here.
  UpdateCheckHost host() {
    UpdateCheckHost h{};
    h.user = this;
    h.today = [](void* u) { return static_cast<Player*>(u)->date; };
    h.read_setting = [](void* u, const char* name, char* out, const char* fallback,
                        uint32_t capacity) {
      Player* p = static_cast<Player*>(u);
      p->log.push_back(std::string("read ") + name + " " + std::to_string(capacity));
      // An empty stored text counts as a missing setting and yields the fallback. snprintf cuts
      // the text to the capacity and ends it with a null.
      std::snprintf(out, capacity, "%s", p->stored.empty() ? fallback : p->stored.c_str());
    };
    h.write_setting = [](void* u, const char* name, const char* text) {
      Player* p = static_cast<Player*>(u);
      // The text is really kept, so a later check with the same Player reads the new date.
      p->stored = text;
      p->log.push_back(std::string("write ") + name + " " + text);
    };
    h.ask = [](void* u, const char* caption, const char* text) {
      Player* p = static_cast<Player*>(u);
      p->log.push_back(std::string("ask ") + caption + "|" + text);
      return p->answer;
    };
    h.open_address = [](void* u, const char* address) {
      static_cast<Player*>(u)->log.push_back(std::string("open ") + address);
    };
    // Logged without sleeping, so the tests do not wait.
    h.pause_ms = [](void* u, uint32_t ms) {
      static_cast<Player*>(u)->log.push_back("pause " + std::to_string(ms));
    };
    h.close_window = [](void* u) { static_cast<Player*>(u)->log.push_back("close window"); };
    return h;
  }
};

const std::string kAsk =
    "ask New version check...|It's been a while since you checked for a more recent Vexo "
    "version.\n\nWould you like to check for a newer version of Vexo on the Internet?\n\nIf you "
    "choose to check for a new version, Vexo will close to allow the update to install.";

// Today's date is written before the question is put, so a no also counts as asked. The second
// check reads that date back, finds it less than a week old and stops after the read.
TEST(UpdateCheck, ANoIsAskedOnceAndTheMoviePlays) {
  Player p;
  EXPECT_EQ(check_for_update(p.host(), "https://site.example"), 0u);
  EXPECT_EQ(p.log, (std::vector<std::string>{"read LastVersionCheckDate 15",
                                             "write LastVersionCheckDate 2012-03-10", kAsk}));
  p.log.clear();
  EXPECT_EQ(check_for_update(p.host(), "https://site.example"), 0u);  // the next movie
  EXPECT_EQ(p.log, std::vector<std::string>{"read LastVersionCheckDate 15"});
}

// After a yes the date is written a second time, once the page is open and the pause is over, and
// closing the window comes last. The result 1 tells this apart from the 0 of a check that lets the
// movie play.
TEST(UpdateCheck, AYesOpensThePageAndClosesThePlayer) {
  Player p;
  p.answer = true;
  p.stored = "2012-03-02";
  EXPECT_EQ(check_for_update(p.host(), "https://site.example/"), 1u);
  EXPECT_EQ(p.log, (std::vector<std::string>{
                       "read LastVersionCheckDate 15", "write LastVersionCheckDate 2012-03-10",
                       kAsk, "open https://site.example/scripts/vexover.asp?win64&ver=1.99e",
                       "pause 250", "write LastVersionCheckDate 2012-03-10", "close window"}));
}

// devorevu, run with an xdg-open of the test's own first on the path that
// records its arguments and exits with a chosen status.
struct RunResult {
  // Stays -1 when the program could not be started, and is -1 too when a signal ended it, so no
  // expected exit status can match by accident.
  int status = -1;
  std::string out;
};

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read_text(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class Devorevu : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    folder = std::string(base && *base ? base : "/tmp") + "/devorevu_XXXXXX";
    // mkdtemp writes the final name over the X's in place, which is why it gets the string's own
    // buffer.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string script = folder + "/xdg-open";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // fprintf turns %% into % and leaves \n for the shell's printf. The script records the
    // argument count and then the first argument, a line each. The status is expanded when the
    // script runs, so each run can choose its own.
    std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$1\" > '%s/arguments'\nexit %s\n",
                 folder.c_str(), "${FAKE_XDG_STATUS:-0}");
    std::fclose(f);
    // fopen creates the file without execute permission, and the script could not be started
    // without it.
    chmod(script.c_str(), 0755);
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so a further file made by a test has to be added to this
    // list. Names that do not exist are skipped without harm.
    for (const char* name : {"xdg-open", "arguments", "stdout"})
      unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
  }
  RunResult run(std::vector<std::string> args, const char* xdg_status = "0") {
    // The pointers refer to the characters of program and args, so both must stay unchanged until
    // the spawn. The list ends with a null pointer.
    std::vector<char*> argv;
    std::string program = DEVOREVU;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* path = std::getenv("PATH");
    // The test's folder comes first, so its xdg-open is found before an installed one. The child
    // gets just these two variables and nothing else from the test's environment.
    std::string path_entry = "PATH=" + folder + ":" + (path ? path : "/usr/bin:/bin");
    std::string status_entry = std::string("FAKE_XDG_STATUS=") + xdg_status;
    char* envp[] = {path_entry.data(), status_entry.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out_path = folder + "/stdout";
    // Descriptor 1 goes to a file that is emptied for each run; stderr stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    RunResult r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
      int status;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid, when the program has finished writing.
    r.out = read_text(out_path);
    return r;
  }
  std::string folder;
};

// The site holds a space, a semicolon and two command substitutions. The recorded count of 1 and
// the unchanged address show that no shell split or expanded it; otherwise touch would leave a
// file in the working directory, which the child shares with the test.
TEST_F(Devorevu, OpensThePageAsOneArgumentWithoutAShell) {
  const std::string root = "https://a.example/x y;$(touch pwned)`id`";
  const RunResult r = run({"--site", root});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_text(folder + "/arguments"),
            "1\n" + root + "/scripts/vexover.asp?win64&ver=1.99e\n");
  EXPECT_NE(access("pwned", F_OK), 0);
}

TEST_F(Devorevu, ReportsABrowserThatFailsAndPrintsOnRequest) {
  // The browser's status 3 is reported as 1, not passed on.
  EXPECT_EQ(run({}, "3").status, 1);
  EXPECT_EQ(read_text(folder + "/arguments"),
            "1\nhttps://www.orvane.example/scripts/vexover.asp?win64&ver=1.99e\n");
  // Removed so that the access check below tells whether the --print run called xdg-open.
  unlink((folder + "/arguments").c_str());
  const RunResult printed = run({"--print", "--site", "https://b.example"});
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, "https://b.example/scripts/vexover.asp?win64&ver=1.99e\n");
  EXPECT_NE(access((folder + "/arguments").c_str(), F_OK), 0);  // nothing was opened
  EXPECT_EQ(run({"--bogus"}).status, 2);
}

}  // namespace
}  // namespace doredode
