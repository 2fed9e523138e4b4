// Bundled players run for real under the test X server: copies named as
// screen savers, their arguments, the preview inside another program's
// window, the moves that end a saver; the update question and the profile
// trace of a real playback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/player_e2e/player_run.h"

// Runs the built player as a child process and judges it from outside: by its windows, exit
// status, standard error, recorded sound and the files it writes. A test makes a run directory,
// puts a bundled player or a movie in it, starts the player, and then either waits for it to end
// or acts on its window first. PlayerRun carries the directory, the program and the results
// between these steps, and wait_player comes before the status is checked. Host supplies a second
// program's window where one is needed.
extern char** environ;

namespace player_test {
namespace {

const std::string kFixtures = FIXTURES;
const char kNoSettings[] = "Vexo Video Player\nThere are no settings for this screensaver.\n";
// Only the opening of the question is searched for, so the words after it are free to differ.
const char kQuestion[] = "New version check...\nIt's been a while since you checked";

// dir/name: the real player carrying the fixture movie (and switches).
std::string bundle(const std::string& dir, const std::string& name, const std::string& fixture,
                   const std::string& switches = "") {
  // The file name matters as much as the contents: clip.scr acts as a screen saver, clip.scr.exe
  // as an ordinary player. The output path and the switches go to the shell in single quotes, so
  // neither may contain one.
  const std::string out = dir + "/" + name;
  const std::string extra = switches.empty() ? "" : " --switches '" + switches + "'";
  shell(std::string(VEXOTOOL) + " bundle " + DOREDODE + " " + kFixtures + "/" + fixture +
        ".vxo -o '" + out + "'" + extra + " 2>&1");
  return out;
}

// The pointer parks where no window starts.
void park_pointer() { shell("xdotool mousemove 1200 1000 2>/dev/null"); }

// NoSettings and QuietExit both end unaided with status 0; the message on standard error is what
// tells them apart. The other two need a window: one stays until a key is sent, the other ends by
// itself after the logo.
enum class Outcome { NoSettings, QuietExit, RunsUntilAKey, PlaysThenLogo };

// The name serves as the run directory's name and as the end of the test's name, so it must be
// unique and hold only letters, digits and underscores. The copy is the file name the player is
// started under.
struct ArgumentCase {
  const char* name;
  const char* copy;
  std::vector<std::string> args;
  Outcome outcome;
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class SaverArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(SaverArguments, GiveTheirResult) {
  NEED_DISPLAY();
  const ArgumentCase& c = GetParam();
  park_pointer();
  PlayerRun run;
  run.dir = make_run_dir(c.name);
  RunGuard guard{&run};
  run.program = bundle(run.dir, c.copy, "short");
  ASSERT_TRUE(start_player(&run, c.args, 20));
  switch (c.outcome) {
    case Outcome::NoSettings:
    case Outcome::QuietExit: {
      ASSERT_TRUE(wait_player(&run, 8000));
      EXPECT_EQ(run.status, 0) << run.stderr_text;
      // Comparing two truth values checks both directions: the message must appear for NoSettings
      // and must be absent for QuietExit.
      EXPECT_EQ(run.stderr_text.find(kNoSettings) != std::string::npos,
                c.outcome == Outcome::NoSettings)
          << run.stderr_text;
      break;
    }
    case Outcome::RunsUntilAKey: {
      const std::string id = find_window("^Vexo Video Player$", 20000);
      ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
      // Full screen, and still there long after the one-second movie.
      int w = 0, h = 0, sw = 0, sh = 0;
      ASSERT_TRUE(window_size(id, &w, &h));
      ASSERT_TRUE(window_size("root", &sw, &sh));
      EXPECT_EQ(w, sw);
      EXPECT_EQ(h, sh);
      sleep_ms(2500);
      ASSERT_TRUE(player_running(&run)) << run.stderr_text;
      send_keys(id, "a");
      ASSERT_TRUE(wait_player(&run, 5000));
      EXPECT_EQ(run.status, 0) << run.stderr_text;
      break;
    }
    case Outcome::PlaysThenLogo: {
      const std::string id = find_window("^Vexo Video Player$", 20000);
      ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
      int w = 0, h = 0;
      ASSERT_TRUE(window_size(id, &w, &h));
      EXPECT_EQ(w, 64);
      EXPECT_EQ(h, 48);
      // By now the one-second movie is over and the window has changed from the movie's 64 by 48
      // to the logo's size. No key is sent afterwards, so the player has to end on its own.
      sleep_ms(1800);
      ASSERT_TRUE(window_size(id, &w, &h));
      EXPECT_EQ(w, 224) << "the logo";
      EXPECT_EQ(h, 252);
      ASSERT_TRUE(wait_player(&run, 6000));
      EXPECT_EQ(run.status, 0) << run.stderr_text;
      break;
    }
  }
}

// An unknown switch such as /x runs the saver just as no argument does. A preview request without
// a window id ends quietly, since it has nowhere to draw. The last row shows that .scr counts only
// at the very end of the name.
INSTANTIATE_TEST_SUITE_P(
    Bundled, SaverArguments,
    ::testing::Values(ArgumentCase{"none", "clip.scr", {}, Outcome::RunsUntilAKey},
                      ArgumentCase{"upper_case", "CLIP.SCR", {}, Outcome::RunsUntilAKey},
                      ArgumentCase{"system", "clip.scr", {"/s"}, Outcome::RunsUntilAKey},
                      ArgumentCase{"other", "clip.scr", {"/x"}, Outcome::RunsUntilAKey},
                      ArgumentCase{"configure", "clip.scr", {"/c"}, Outcome::NoSettings},
                      ArgumentCase{"configure_id", "CLIP.SCR", {"-C:1234"}, Outcome::NoSettings},
                      ArgumentCase{"preview_alone", "clip.scr", {"/p"}, Outcome::QuietExit},
                      ArgumentCase{"exe", "clip.scr.exe", {}, Outcome::PlaysThenLogo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaverInput, FiveMovesLeaveItRunningTheSixthEndsIt) {
  NEED_DISPLAY();
  park_pointer();
  PlayerRun run;
  run.dir = make_run_dir("moves");
  RunGuard guard{&run};
  run.program = bundle(run.dir, "clip.scr", "short");
  ASSERT_TRUE(start_player(&run, {}, 20));
  ASSERT_FALSE(find_window("^Vexo Video Player$", 20000).empty());
  sleep_ms(500);
  // Five places, x from 140 to 300, each sent twice. If the repeats counted, the sixth move would
  // come in the third round and the saver would be gone before the check below.
  for (int i = 1; i <= 5; ++i) {
    const std::string to = "xdotool mousemove " + std::to_string(100 + 40 * i) + " 300 2>/dev/null";
    shell(to);
    sleep_ms(150);
    shell(to);  // the same place again counts for nothing
    sleep_ms(150);
  }
  sleep_ms(500);
  ASSERT_TRUE(player_running(&run)) << run.stderr_text;
  shell("xdotool mousemove 700 500 2>/dev/null");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

// Another program's window: its X11 id, the host's process id.
struct Host {
  std::string id;
  pid_t pid = -1;
  // Covers a test that returns early from a failed assertion. The check on pid is essential: kill
  // with -1 would signal every process this user may signal. waitpid then collects the child so
  // that no zombie stays.
  ~Host() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  bool start(const std::string& dir, const std::string& title) {
    const std::string ids = dir + "/host_id";
    // posix_spawn takes pointers to non-const characters, so the literals are copied into strings,
    // which have to live until the call returns.
    std::string program = PREVIEW_HOST, name = title, w = "320", h = "240";
    char* argv[] = {program.data(), name.data(), w.data(), h.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The host prints its window id on descriptor 1, which is this file in the child. Truncating
    // it keeps an older id from being read as the new one.
    posix_spawn_file_actions_addopen(&actions, 1, ids.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the value of pid is unspecified, so it is set back to the mark for no
    // process.
    if (rc != 0) pid = -1;
    // Polls for at most 200 times 20 ms, four seconds of sleep. An id is accepted only once its
    // line break is there, so a half-written number is not taken for a whole one.
    for (int i = 0; i < 200 && id.empty(); ++i) {
      sleep_ms(20);
      const std::string text = read_file(ids);
      if (text.find('\n') != std::string::npos) id = text.substr(0, text.find('\n'));
    }
    return !id.empty();
  }
  // Ends the host: its window goes, and the preview's child with it.
  bool stop() {
    // Call this only while the host runs, never with pid at -1. SIGTERM, unlike the destructor's
    // SIGKILL, reaches the host as a quit event and lets it destroy its own window. Resetting pid
    // afterwards keeps the destructor from signalling a number the system may have given to
    // another process.
    kill(pid, SIGTERM);
    int status = 0;
    const bool ok = waitpid(pid, &status, 0) == pid;
    pid = -1;
    return ok;
  }
};

// Looks at bytes, which is enough for silence whatever the sample's width: a nonzero sample has at
// least one nonzero byte. Empty input counts as silent.
bool has_nonzero_sample(const std::string& pcm) {
  for (char c : pcm)
    if (c) return true;
  return false;
}

class SaverPreview : public ::testing::TestWithParam<const char*> {};

TEST_P(SaverPreview, FillsTheOtherWindowSilentlyAndEndsWithIt) {
  NEED_DISPLAY();
  park_pointer();
  PlayerRun run;
  run.dir = make_run_dir("preview");
  RunGuard guard{&run};
  Host host;
  ASSERT_TRUE(host.start(run.dir, unique("host_")));
  run.program = bundle(run.dir, "clip.scr", "sound");
  // The id may come as an argument of its own, as in /p 1234, or joined to the switch, as in
  // /p:1234.
  const std::string form = GetParam();
  const std::vector<std::string> args = form == "space" ? std::vector<std::string>{"/p", host.id}
                                                        : std::vector<std::string>{"/p:" + host.id};
  ASSERT_TRUE(start_player(&run, args, 20));
  sleep_ms(1500);
  ASSERT_TRUE(player_running(&run)) << read_file(run.dir + "/stderr.txt");
  // The child covers the whole client area: no magenta is left.
  EXPECT_NE(shell("xwininfo -children -id " + host.id).find("1 child"), std::string::npos);
  Image shown;
  ASSERT_TRUE(screenshot(host.id, &shown));
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 240);
  // The host painted itself 255, 0, 255, so a strong red and blue with little green means its
  // surface still shows. A pixel is lit if one channel exceeds 40, and more than 38400 of the
  // 76800 must be.
  int magenta = 0, lit = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const uint8_t* p = shown.at(x, y);
      magenta += p[0] > 200 && p[1] < 60 && p[2] > 200;
      lit += p[0] > 40 || p[1] > 40 || p[2] > 40;
    }
  EXPECT_EQ(magenta, 0);
  EXPECT_GT(lit, 320 * 240 / 2) << "the movie, stretched";
  // The host goes first because its end is what has to finish the preview; nothing else tells the
  // player to stop. The sound is read after the exit, when the recording is complete.
  ASSERT_TRUE(host.stop());
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_FALSE(has_nonzero_sample(read_file(run.dir + "/audio.raw"))) << "a preview plays no sound";
}

INSTANTIATE_TEST_SUITE_P(Forms, SaverPreview, ::testing::Values("space", "colon"));

// /# names an owner: the player's window stays above it (on X11, the
// owner is the window it is transient for).
TEST(ParentWindow, TheWindowNamedBySlashHashOwnsThePlayers) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("owner");
  RunGuard guard{&run};
  Host host;
  ASSERT_TRUE(host.start(run.dir, unique("owner_")));
  const std::string title = unique("owned_");
  shell("cp " + kFixtures + "/short.vxo '" + run.dir + "/" + title + ".vxo'");
  // The movie is looped with /L so that the window is still there when its property is read.
  ASSERT_TRUE(start_player(&run, {run.dir + "/" + title + ".vxo", "/L", "/#" + host.id}, 20));
  const std::string id = find_window(title + "\\.vxo", 20000);
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(300);
  char hex[32];
  // The host gives its id in decimal but xprop prints hexadecimal: 4194311 has to be looked for as
  // 0x400007.
  std::snprintf(hex, sizeof hex, "0x%lx", std::strtoul(host.id.c_str(), nullptr, 10));
  EXPECT_NE(shell("xprop -id " + id + " WM_TRANSIENT_FOR").find(hex), std::string::npos);
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

TEST(SaverInput, AnotherWindowTakingTheFocusEndsIt) {
  NEED_DISPLAY();
  park_pointer();
  PlayerRun run;
  run.dir = make_run_dir("focus");
  RunGuard guard{&run};
  Host other;
  // The other window is opened before the saver, so the saver starts with the focus and loses it
  // only by the command below.
  ASSERT_TRUE(other.start(run.dir, unique("other_")));
  run.program = bundle(run.dir, "clip.scr", "short");
  ASSERT_TRUE(start_player(&run, {}, 20));
  ASSERT_FALSE(find_window("^Vexo Video Player$", 20000).empty());
  sleep_ms(800);
  ASSERT_TRUE(player_running(&run));
  shell("xdotool windowfocus " + other.id + " 2>/dev/null");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

TEST(BundledPlayer, TheUsersSwitchesOverrideTheEmbeddedOnes) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("override");
  RunGuard guard{&run};
  // Stored: endless. Given: cancel that, two passes, and the summary.
  run.program = bundle(run.dir, "clip", "short", "/L");
  ASSERT_TRUE(start_player(&run, {"/-L", "/L2", "/S"}, 20));
  ASSERT_TRUE(wait_player(&run, 12000)) << "two passes end the run";
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  // Twenty frames are two passes of a ten-frame movie. Had the stored /L survived, the run would
  // not have ended at all.
  EXPECT_NE(run.stderr_text.find("Total frames played: 20\n"), std::string::npos)
      << run.stderr_text;
}

// Who asks: the player beside devorevu, for a movie named on its command
// line; never a player alone, never for the movie inside the player.
TEST(UpdateQuestion, ComesWhenTheDatesAndTheSiblingSaySo) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("update");
  RunGuard guard{&run};
  const std::string movie = run.dir + "/short.vxo";
  copy_file(kFixtures + "/short.vxo", movie);
  const std::string alone = run.dir + "/alone";
  shell("mkdir -p " + alone + " && cp " + DOREDODE + " " + alone + "/doredode");
  const std::string beside = run.dir + "/beside";
  shell("mkdir -p " + beside + " && cp " + DEVOREVU + " " + beside + "/devorevu");
  // This copy has devorevu beside it, so a missing sibling cannot be the reason it does not ask.
  const std::string bundled = bundle(beside, "clip", "short");
  struct Case {
    std::string program;  // empty: the built player, devorevu beside it
    bool asks;
  } cases[] = {
      {alone + "/doredode", false},
      {bundled, false},
      {"", true},
      {"", false},  // asked a moment ago: the stored date is today's
  };
  // The order of the cases matters, as they share one run directory. The first two must not store
  // a date, or the third would not ask; the third stores it, and that silences the fourth.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    run.program = c.program;
    const std::vector<std::string> args =
        c.program == bundled ? std::vector<std::string>{} : std::vector<std::string>{movie};
    ASSERT_TRUE(start_player(&run, args, 20));
    ASSERT_TRUE(wait_player(&run, 10000));
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text.find(kQuestion) != std::string::npos, c.asks) << run.stderr_text;
  }
}

TEST(UpdateQuestion, YesOpensTheVersionPageAndEndsWithOne) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("update_yes");
  RunGuard guard{&run};
  const std::string bin = run.dir + "/bin";
  shell("mkdir -p " + bin + " && printf '#!/bin/sh\\nprintf \"%%s\\\\n\" \"$@\" > " + run.dir +
        "/opened\\n' > " + bin + "/xdg-open && chmod +x " + bin + "/xdg-open");
  const std::string movie = run.dir + "/short.vxo";
  copy_file(kFixtures + "/short.vxo", movie);
  // The private bin folder leads PATH, so the script is found before a real xdg-open, and the
  // message box is answered through the environment with no window to click.
  ASSERT_TRUE(start_player(
      &run, {movie}, 20,
      {"VEXO_MESSAGE_BOX=yes", std::string("PATH=") + bin + ":" + std::getenv("PATH")}));
  ASSERT_TRUE(wait_player(&run, 10000));
  EXPECT_EQ(run.status, 1) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find(kQuestion), std::string::npos) << run.stderr_text;
  // The script may still be writing when the player has already ended.
  sleep_ms(300);
  EXPECT_EQ(read_file(run.dir + "/opened"),
            "https://www.orvane.example/scripts/vexover.asp?win64&ver=1.99e\n");
}

TEST(ProfilerTrace, APlaybackWritesTheEngineReports) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("trace");
  RunGuard guard{&run};
  const std::string movie = run.dir + "/noise.vxo", trace = run.dir + "/trace.json";
  copy_file(NOISE_MOVIE, movie);
  // On the command line the path's '/' are written '\', as in movie names.
  std::string written = trace;
  for (char& c : written)
    if (c == '/') c = '\\';
  // A ring of a fraction of the movie: the IO thread reads ahead.
  ASSERT_TRUE(start_player(&run, {movie, "/E131072", "/+\"" + written + "\""}, 20));
  ASSERT_TRUE(wait_player(&run, 15000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  // What the trace holds, one name a line, as python's own JSON reader sees it.
  const std::string script = run.dir + "/names.py";
  // Thread names sit in the arguments of "M" events, so they are taken from there and marked with
  // "thread". The number after Vexo is replaced by N, as the test does not fix it. The set folds
  // repeated events into one name.
  shell(
      "printf '%s\\n' 'import json, re, sys' "
      "'events = json.load(open(sys.argv[1]))[\"traceEvents\"]' "
      "'names = set()' "
      "'for e in events:' "
      "'    n = e.get(\"name\", \"\")' "
      "'    if e.get(\"ph\") == \"M\": n = \"thread \" + e[\"args\"][\"name\"]' "
      "'    names.add(re.sub(r\"^Vexo [0-9]+/\", \"Vexo N/\", n))' "
      "'for n in sorted(names): print(n)' > " +
      script);
  // With a line break at both ends, every name can be searched for as a whole line, the first
  // included, so Frame does not match inside a longer name. An error from python lands in the same
  // text and appears in the failure message.
  const std::string names = "\n" + shell("python3 " + script + " " + trace + " 2>&1");
  for (const char* name :
       {"Decompress video", "Decompress audio", "Vexo IO read header", "Vexo IO read frame",
        "Vexo IO doing background read", "thread Vexo IO", "thread Vexo Snd", "thread VexoAsy0",
        "Frame", "Vexo N/IO buffer/Percent Full", "Vexo N/IO buffer/Size (ratemem)",
        "Vexo N/Data rate (ratemem)"})
    EXPECT_NE(names.find("\n" + std::string(name) + "\n"), std::string::npos) << name << names;
}

}  // namespace
}  // namespace player_test
