// DoreDode run for real under the test X server: what it draws, how it
// answers keys, what it plays and what it reports.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "tests/player_e2e/player_run.h"

namespace player_test {
namespace {

// Runs the player as a separate process on its own copy of a movie, drives it with keys, signals
// and mouse clicks, and checks its screenshots, exit status, stderr text and captured sound. The
// expected pictures come from decoded_frames, which decodes the same movie through the library
// inside the test process, so a window is compared with the decoder's own output. Most tests set
// up a run folder, start the player, find its window by title and sleep until the picture has
// settled. They then take screenshots and end the run. The exit status and stderr text are read
// only after wait_player has returned.
const std::string kFixtures = FIXTURES;

// The frames of a movie as copy_to_buffer gives them in 32-bit BGRX, as RGB.
// scale_mode doubles the picture as the decoder's copy does.
std::vector<Image> decoded_frames(const std::string& path, uint32_t scale_mode = 0) {
  // An empty result means the movie could not be opened; callers that need a given movie assert
  // the number of frames.
  std::vector<Image> frames;
  vexo::start_async_thread(0);
  vexo::MovieHandle* m = vexo::open_movie(path.c_str(), vexo::OPEN_NO_SKIP);
  if (!m) return frames;
  // Mode 1 doubles the height alone, mode 3 the width alone, and any other non-zero mode both:
  // mode 4 turns 200 x 150 into 400 x 300. The sizes must change before the buffer below is
  // allocated, because its size and the copy's pitch are taken from them.
  if (scale_mode) {
    if (scale_mode != 3) m->height *= 2;
    if (scale_mode != 1) m->width *= 2;
    m->open_flags |= scale_mode << vexo::OPEN_DISPLAY_MODE_SHIFT;
  }
  vexo::pause_movie(m, 1);
  std::vector<uint32_t> bgrx(size_t(m->width) * m->height);
  // The count runs from 1 so that next_frame is called only between frames. Decoding starts and is
  // waited for in the same pass, so the copy never meets a job still in progress.
  for (uint32_t i = 1; i <= m->frame_count; ++i) {
    vexo::start_async_decode(m, 0);
    vexo::wait_async_decode(m);
    // The pitch is in bytes, four for each pixel, and the rows are packed without padding. That
    // lets the loop below walk the buffer as one run of pixels.
    vexo::copy_to_buffer(m, bgrx.data(), int32_t(m->width * 4), m->height, m->width, m->height,
                         vexo::SURFACE_BGRX32 | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
    Image im;
    im.width = int(m->width);
    im.height = int(m->height);
    im.rgb.resize(bgrx.size() * 3);
    for (size_t p = 0; p < bgrx.size(); ++p) {
      // Blue is the lowest byte of the 32-bit value and the top byte is unused: 0x00FF8040 becomes
      // the RGB bytes 255, 128, 64.
      im.rgb[p * 3] = uint8_t(bgrx[p] >> 16);
      im.rgb[p * 3 + 1] = uint8_t(bgrx[p] >> 8);
      im.rgb[p * 3 + 2] = uint8_t(bgrx[p]);
    }
    frames.push_back(std::move(im));
    if (i < m->frame_count) vexo::next_frame(m);
  }
  vexo::close_movie(m);
  return frames;
}

// Scales a picture up by whole factors (what an integer stretch shows).
Image replicate(const Image& in, int fx, int fy) {
  Image out;
  out.width = in.width * fx;
  out.height = in.height * fy;
  out.rgb.resize(size_t(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      std::memcpy(&out.rgb[(size_t(y) * out.width + x) * 3], in.at(x / fx, y / fy), 3);
  return out;
}

// Largest channel difference between the picture and the window at (x0, y0).
int difference(const Image& window, const Image& picture, int x0, int y0) {
  // A picture that would reach past the window's edge gives 256, one more than two bytes can
  // differ by, so it fails every tolerance. Window area outside the picture is not looked at.
  if (window.width < x0 + picture.width || window.height < y0 + picture.height) return 256;
  int worst = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(window.at(x0 + x, y0 + y)[c]) - int(picture.at(x, y)[c]));
        if (d > worst) worst = d;
      }
  return worst;
}

// Index of the decoded frame the window shows at (x0, y0), or -1.
int shown_frame(const Image& window, const std::vector<Image>& frames, int x0 = 0, int y0 = 0) {
  for (size_t i = 0; i < frames.size(); ++i)
    if (difference(window, frames[i], x0, y0) == 0) return int(i);
  return -1;
}

// The smallest difference to any of the frames (the still movie's frames
// differ by a few encoder refinements).
int closest(const Image& window, const std::vector<Image>& frames, int fx, int fy, int x0, int y0) {
  // Stays 256 when there are no frames or when the window is too small for the stretched picture,
  // so neither case can pass as a match.
  int best = 256;
  for (const Image& f : frames) {
    const int d = difference(window, replicate(f, fx, fy), x0, y0);
    if (d < best) best = d;
  }
  return best;
}

// A private copy of a fixture, so that the window title is this test's own.
std::string private_movie(const PlayerRun& run, const std::string& fixture,
                          const std::string& name) {
  // run.dir must be set before this is called, since the copy is written into that folder. The
  // file name shows up in the window title, which is how find_window tells this run from others.
  const std::string path = run.dir + "/" + name + ".vxo";
  copy_file(kFixtures + "/" + fixture + ".vxo", path);
  return path;
}

// Plays a private copy of a fixture in a run folder named by tag, with the
// switches; the id of its window, or empty (the run's stderr says why).
std::string play_fixture(PlayerRun& run, const std::string& tag, const std::string& fixture,
                         const std::vector<std::string>& switches, int limit_s = 20) {
  // Sets run.dir first, because both the movie's copy and the caller's stderr.txt path depend on
  // it.
  run.dir = make_run_dir(tag);
  const std::string name = unique(tag + "_");
  std::vector<std::string> args = {private_movie(run, fixture, name)};
  args.insert(args.end(), switches.begin(), switches.end());
  if (!start_player(&run, args, limit_s)) return std::string();
  // The title is searched as a pattern, hence the escaped dot before the extension.
  return find_window(name + "\\.vxo", 20000);
}

// A picture can be enlarged in two places, and each case says which: decoder_doubling makes the
// expected frames larger as they are copied, while stretch enlarges them afterwards. With 200 x
// 150 frames, "stretched" expects 600 x 450 from a stretch of 3, and "doubled" expects 400 x 300
// from frames already doubled, with a stretch of 1.
struct PictureCase {
  const char* name;
  std::vector<std::string> switches;
  uint32_t decoder_doubling;  // display option the copy doubles with
  int stretch;                // whole-factor stretch of the blit
  int tolerance;              // YUV textures are converted by the renderer
};

// GoogleTest finds this by its name and uses it to print the parameter in messages; without it the
// struct would be shown as raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class WindowPicture : public ::testing::TestWithParam<PictureCase> {};

// The expected frames are decoded with the doubling of the case, then replicated by its stretch,
// so that each way of enlarging is checked against its own reference. Any of the ten frames may be
// on show when the screenshot is taken, so the closest one counts.
TEST_P(WindowPicture, EqualsTheCopiedFrame) {
  NEED_DISPLAY();
  const PictureCase& c = GetParam();
  PlayerRun run;
  run.dir = make_run_dir(c.name);
  RunGuard guard{&run};
  const std::string name = unique(std::string("pic_") + c.name);
  std::vector<std::string> args = {private_movie(run, "still", name), "/L"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  ASSERT_TRUE(start_player(&run, args, 20));
  const std::string id = find_window(name + "\\.vxo - Vexo Video Player", 20000);
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  // Finding the window does not mean that a frame has been drawn in it yet, so the screenshot
  // waits a little.
  sleep_ms(400);
  Image window;
  ASSERT_TRUE(screenshot(id, &window));
  const std::vector<Image> frames = decoded_frames(kFixtures + "/still.vxo", c.decoder_doubling);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(window.width, frames[0].width * c.stretch);
  EXPECT_EQ(window.height, frames[0].height * c.stretch);
  // The RGB cases allow no difference at all; the YV12 ones allow 3 per channel for the colour
  // conversion.
  EXPECT_LE(closest(window, frames, c.stretch, c.stretch, 0, 0), c.tolerance);
  // The first Esc brings up the logo and the second ends it, so the run closes without waiting for
  // the logo's time to pass.
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(Styles, WindowPicture,
                         ::testing::Values(PictureCase{"automatic", {}, 0, 1, 0},
                                           PictureCase{"stretched", {"/W-3", "/H-3"}, 0, 3, 0},
                                           PictureCase{"doubled", {"/W-2", "/H-2"}, 4, 1, 0},
                                           PictureCase{"yv12", {"/B6"}, 0, 1, 3},
                                           PictureCase{
                                               "yv12_stretched", {"/B6", "/W-3", "/H-3"}, 0, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerWindow, ResizeRefitsThePictureKeepingItsAspect) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "resize", "still", {"/L"});
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(300);
  shell("xdotool windowsize " + id + " 400 400 2>/dev/null");
  sleep_ms(600);
  Image window;
  ASSERT_TRUE(screenshot(id, &window));
  // Makes sure the resize took effect before the fixed positions below are used.
  ASSERT_EQ(window.width, 400);
  ASSERT_EQ(window.height, 400);
  // 200 x 150 fills the width: 400 x 300, centred with black above and below.
  const std::vector<Image> frames = decoded_frames(kFixtures + "/still.vxo");
  // The scale is the smaller of 400 / 200 = 2 and 400 / 150 = 2.67, and the height left over, 400
  // - 300, is split into two bands of 50 rows.
  EXPECT_EQ(closest(window, frames, 2, 2, 0, 50), 0);
  int lit = 0;
  // These are the first and last rows of each band; rows 49 and 350 touch the picture, so a
  // picture placed one row off would show here. The sum stays zero only if every sampled channel
  // is zero.
  for (int y : {0, 49, 350, 399})
    for (int x = 0; x < 400; ++x)
      lit += window.at(x, y)[0] | window.at(x, y)[1] | window.at(x, y)[2];
  EXPECT_EQ(lit, 0) << "the bands are black";
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0);
}

TEST(PlayerWindow, BlackBackgroundCoversTheScreen) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "black", "still", {"/L", "/R"});
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(400);
  int sw = 0, sh = 0;
  // The root window's size is the size of the screen, so the test does not depend on a particular
  // display mode.
  ASSERT_TRUE(window_size("root", &sw, &sh));
  Image window;
  ASSERT_TRUE(screenshot(id, &window));
  EXPECT_EQ(window.width, sw);
  EXPECT_EQ(window.height, sh);
  // Centred, x on a multiple of 4, the rest black.
  const std::vector<Image> frames = decoded_frames(kFixtures + "/still.vxo");
  // Clearing the two low bits rounds x down to a multiple of 4: on a screen 1366 wide, (1366 -
  // 200) / 2 = 583 becomes 580. The height is not rounded.
  EXPECT_EQ(closest(window, frames, 1, 1, ((sw - 200) / 2) & ~3, (sh - 150) / 2), 0);
  EXPECT_EQ(window.at(0, 0)[0] | window.at(sw - 1, sh - 1)[1] | window.at(10, sh / 2)[2], 0);
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0);
}

// Frame numbers come from exact matches against the decoded movie. Two screenshots taken some time
// apart prove that the picture stands still, once after the pause and once after the single step.
TEST(PlayerKeys, SpacePausesAndEnterStepsOneFrame) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "pause", "moving", {"/L"}, 30);
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  const std::vector<Image> frames = decoded_frames(kFixtures + "/moving.vxo");
  ASSERT_EQ(frames.size(), 40u);
  sleep_ms(300);
  send_keys(id, "space");
  sleep_ms(300);
  Image a, b, c, d;
  ASSERT_TRUE(screenshot(id, &a));
  sleep_ms(400);
  ASSERT_TRUE(screenshot(id, &b));
  const int paused_at = shown_frame(a, frames);
  // Stops here if the picture matches no frame; otherwise two unmatched screenshots would both
  // give -1 and look like a steady pause.
  ASSERT_GE(paused_at, 0);
  EXPECT_EQ(shown_frame(b, frames), paused_at) << "the picture moved while paused";
  send_keys(id, "Return");
  sleep_ms(400);
  ASSERT_TRUE(screenshot(id, &c));
  sleep_ms(300);
  ASSERT_TRUE(screenshot(id, &d));
  const int stepped = shown_frame(c, frames);
  // The remainder covers a pause on the last frame: a step from frame 39 shows frame 0.
  EXPECT_EQ(stepped, (paused_at + 1) % 40);
  EXPECT_EQ(shown_frame(d, frames), stepped) << "Enter must show one frame, then pause again";
  // Space again plays on.
  send_keys(id, "space");
  sleep_ms(400);
  Image e;
  ASSERT_TRUE(screenshot(id, &e));
  EXPECT_NE(shown_frame(e, frames), stepped);
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0);
}

TEST(PlayerKeys, EscShowsTheLogoAndASecondEscEndsAtOnce) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "esc", "still", {"/L"});
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(300);
  int w = 0, h = 0;
  ASSERT_TRUE(window_size(id, &w, &h));
  // The movie's size is checked first so that the change to 224 x 252 below can only come from the
  // logo.
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  send_keys(id, "Escape");
  sleep_ms(500);
  ASSERT_TRUE(player_running(&run)) << "the logo shows for 2250 ms";
  ASSERT_TRUE(window_size(id, &w, &h));
  EXPECT_EQ(w, 224);
  EXPECT_EQ(h, 252);
  Image logo;
  ASSERT_TRUE(screenshot(id, &logo));
  const std::vector<Image> frames = decoded_frames(DOREDODE_LOGO);
  ASSERT_EQ(frames.size(), 1u);
  // The logo is itself a movie of one frame, so it is decoded like the fixtures and must match
  // exactly.
  EXPECT_EQ(difference(logo, frames[0], 0, 0), 0);
  send_keys(id, "Escape");
  // About 500 ms of the logo's 2250 have passed, plus the time for the screenshot and decoding.
  // The short limit is there to tell an end caused by the key from the logo running out by itself.
  ASSERT_TRUE(wait_player(&run, 1000)) << "a second Esc ends the run at once";
  EXPECT_EQ(run.status, 0);
}

TEST(PlayerKeys, DisabledControlsDoNothing) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "disabled", "moving", {"/L", "/U7"});
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  const std::vector<Image> frames = decoded_frames(kFixtures + "/moving.vxo");
  sleep_ms(300);
  // Had one of these keys worked, the check below would notice: a pause gives the same frame
  // twice, and the logo matches no frame, giving -1 twice.
  send_keys(id, "space period Escape Return");
  sleep_ms(300);
  Image a, b;
  ASSERT_TRUE(screenshot(id, &a));
  sleep_ms(300);
  ASSERT_TRUE(screenshot(id, &b));
  EXPECT_NE(shown_frame(a, frames), shown_frame(b, frames)) << "still playing";
  EXPECT_TRUE(player_running(&run));
  // A termination signal ends the run as a quit does.
  kill(run.pid, SIGTERM);
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0);
}

TEST(PlayerList, TwoNamesTwicePlayInOrderThenTheLogo) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("list");
  RunGuard guard{&run};
  // Both copies hold the same movie, so only their names tell the entries of the list apart.
  const std::string a = unique("lista_"), b = unique("listb_");
  ASSERT_TRUE(start_player(
      &run, {private_movie(run, "short", a), private_movie(run, "short", b), "/L2"}, 30));
  std::vector<std::string> seen;
  // Matches either title, and relies on unique() putting the process id right after the prefix.
  // The window found first is then followed for the whole run, so the player must keep the same
  // window from one movie to the next.
  const std::string pattern = "^list[ab]_" + std::to_string(getpid());
  std::string id = find_window(pattern, 20000);
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  while (player_running(&run)) {
    const std::string title = window_name(id);
    // Records a title only when it changes, and passes over the empty ones read when the window
    // cannot be named. Polling every 15 ms is far finer than the one second each short movie
    // lasts, so no entry should slip through.
    if (!title.empty() && (seen.empty() || seen.back() != title)) seen.push_back(title);
    sleep_ms(15);
  }
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  const std::string ta = a + ".vxo - Vexo Video Player", tb = b + ".vxo - Vexo Video Player";
  // The whole list is compared, so a title repeated out of turn or any other title seen during the
  // logo would fail.
  EXPECT_EQ(seen, (std::vector<std::string>{ta, tb, ta, tb}));
}

// The status must be equal, while stderr_part only has to occur somewhere in the output. An
// argument of "MISSING" stands for a path that does not exist.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* stderr_part;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PlayerFailure : public ::testing::TestWithParam<FailureCase> {};

// Looks only at the exit status and the stderr text, never at a window, so it does not ask for a
// display.
TEST_P(PlayerFailure, EndsWithItsBox) {
  const FailureCase& c = GetParam();
  PlayerRun run;
  run.dir = make_run_dir(c.name);
  RunGuard guard{&run};
  std::vector<std::string> args;
  // The run folder is known only once the test runs, while the table of cases is built beforehand,
  // so the path is filled in here.
  for (const std::string& a : c.args) args.push_back(a == "MISSING" ? run.dir + "/missing.vxo" : a);
  ASSERT_TRUE(start_player(&run, args, 20));
  ASSERT_TRUE(wait_player(&run, 15000));
  EXPECT_EQ(run.status, c.status);
  EXPECT_NE(run.stderr_text.find(c.stderr_part), std::string::npos) << run.stderr_text;
}

// Switches without a movie name bring up the help, and so does a switch given twice, even when a
// name follows it. All three cases end with status 1.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PlayerFailure,
    ::testing::Values(
        FailureCase{"missing", {"MISSING"}, 1, "Vexo Error\nError opening file.\n"},
        FailureCase{"switches_only", {"/S", "/L2"}, 1, "Vexo Video Player Help\nDoreDode"},
        FailureCase{"repeated_switch", {"/S", "/S", "x.vxo"}, 1, "Vexo Video Player Help\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerReports, SummaryAtExit) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("summary");
  RunGuard guard{&run};
  ASSERT_TRUE(start_player(&run, {private_movie(run, "short", unique("summary_")), "/S"}, 20));
  ASSERT_TRUE(wait_player(&run, 15000));
  EXPECT_EQ(run.status, 0);
  const std::string& e = run.stderr_text;
  // The first block is matched as one piece, which also fixes the order of its lines. The searches
  // below start at its position, so their lines count only if they come after it.
  const size_t box = e.find(
      "Vexo Playback Summary\nVideo: 64 x 48 at 10.0 frames/sec\n"
      "Total frames: 10\n\nTotal frames played: 10\n"
      "Frame rate played: 10.0 frames/sec\n");
  ASSERT_NE(box, std::string::npos) << e;
  EXPECT_NE(e.find("Skipped frames: 0\n", box), std::string::npos);
  // Ten frames at 10 frames per second make one second, written in the singular.
  EXPECT_NE(e.find("Total playback time: 1 second\n", box), std::string::npos) << e;
  // For these two lines only the label is checked, not the value after it.
  EXPECT_NE(e.find("\nBlitting style: ", box), std::string::npos);
  EXPECT_NE(e.find("\nVideo mode: ", box), std::string::npos);
}

TEST(PlayerReports, StatisticsLineIsYellowInItsBand) {
  NEED_DISPLAY();
  PlayerRun run;
  RunGuard guard{&run};
  const std::string id = play_fixture(run, "stats", "still", {"/L", "/Q"});
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(1500);
  Image window;
  ASSERT_TRUE(screenshot(id, &window));
  const std::vector<Image> frames = decoded_frames(kFixtures + "/still.vxo");
  ASSERT_EQ(frames.size(), 10u);
  // The window widens to the line; the picture sits centred under the band.
  ASSERT_GT(window.width, 200);
  ASSERT_GT(window.height, 150);
  // The band is whatever height the window has beyond the picture: a window of 310 x 170 gives a
  // band of 20 rows and x0 = 55 rounded down to 52. The checks above keep both values from being
  // zero or negative through a window that never grew.
  const int band = window.height - 150, x0 = ((window.width - 200) / 2) & ~3;
  EXPECT_GE(shown_frame(window, frames, x0, band), 0);
  int yellow = 0, other = 0;
  for (int y = 0; y < band; ++y)
    for (int x = 0; x < window.width; ++x) {
      const uint8_t* p = window.at(x, y);
      // Yellow needs strong red and green with little blue. Pixels with every channel at 60 or
      // below count as background and are left out of both totals; the rest, such as blended edges
      // of letters, go to the other total.
      if (p[0] > 200 && p[1] > 200 && p[2] < 60)
        ++yellow;
      else if (p[0] > 60 || p[1] > 60 || p[2] > 60)
        ++other;
    }
  EXPECT_GT(yellow, 200) << "the text";
  // Some pixels of other colours are allowed, as long as they are fewer than the yellow ones.
  EXPECT_LT(other, yellow) << "yellow on black";
  send_keys(id, "Escape Escape");
  EXPECT_TRUE(wait_player(&run, 5000));
}

// The demo movie as a user first sees it; the window is also saved as
// player.png in the run's folder (the README's picture comes from here).
TEST(PlayerReports, DemoMoviePlaysUnderItsStatisticsLine) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("demo");
  RunGuard guard{&run};
  const std::string name = unique("demo_");
  const std::string movie = run.dir + "/" + name + ".vxo";
  copy_file(DEMO_MOVIE, movie);
  ASSERT_TRUE(start_player(&run, {movie, "/Q"}, 20));
  const std::string id = find_window(name + "\\.vxo", 20000);
  ASSERT_FALSE(id.empty()) << read_file(run.dir + "/stderr.txt");
  sleep_ms(1500);
  Image window;
  ASSERT_TRUE(screenshot(id, &window));
  shell("import -silent -window " + id + " " + run.dir + "/player.png");
  const std::vector<Image> frames = decoded_frames(DEMO_MOVIE);
  ASSERT_FALSE(frames.empty());
  const int band = window.height - frames[0].height;
  // The picture's place is worked out from the demo's own size, with the same rounding to a
  // multiple of 4 as in the test above.
  const int x0 = ((window.width - frames[0].width) / 2) & ~3;
  EXPECT_GE(shown_frame(window, frames, x0, band), 0) << "the window shows a frame of the demo";
  send_keys(id, "Escape Escape");
  ASSERT_TRUE(wait_player(&run, 5000));
  std::printf("screenshot: %s/player.png\n", run.dir.c_str());
}

// The captured output from its first sound on, against the decoded track,
// through each sound back-end /Z chooses.
class PlayerSound : public ::testing::TestWithParam<const char*> {};

// Two recordings of the same track are lined up at their first non-zero sample and compared from
// there. The reference is decoded by the command-line tool, the other is what the player sent to
// its sound device.
TEST_P(PlayerSound, DiskDeviceCapturesTheDecodedTrack) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("sound");
  RunGuard guard{&run};
  ASSERT_TRUE(start_player(&run, {private_movie(run, "sound", unique("sound_")), GetParam()}, 20));
  ASSERT_TRUE(wait_player(&run, 15000));
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  const std::string pcm = run.dir + "/track.pcm";
  shell(std::string(VEXOTOOL) + " decode " + kFixtures + "/sound.vxo --pcm 0 " + pcm);
  const std::string decoded = read_file(pcm), captured = read_file(run.dir + "/audio.raw");
  ASSERT_GT(decoded.size(), 100000u);
  const auto* d = reinterpret_cast<const int16_t*>(decoded.data());
  const auto* c = reinterpret_cast<const int16_t*>(captured.data());
  // The samples are 16 bits wide, so the counts are half the byte sizes.
  const size_t dn = decoded.size() / 2, cn = captured.size() / 2;
  size_t ds = 0, cs = 0;
  while (ds < dn && d[ds] == 0) ++ds;
  while (cs < cn && c[cs] == 0) ++cs;
  // Steps back to the left sample of a stereo pair: an index of 1001 becomes 1000. Without this, a
  // track whose first sound is in the right channel could be compared with left and right shifted
  // against each other.
  ds &= ~size_t(1);
  cs &= ~size_t(1);
  // A second and a half of stereo, sample for sample.
  const size_t n = 44100 * 3 / 2 * 2;
  // Both lengths are checked before the loop so that it cannot read past either recording. An
  // all-silent recording also fails here, as almost nothing is left after the skipped zeros.
  ASSERT_GE(dn - ds, n);
  ASSERT_GE(cn - cs, n) << "captured " << cn << " samples";
  size_t mismatches = 0;
  for (size_t i = 0; i < n; ++i)
    if (std::abs(int(c[cs + i]) - int(d[ds + i])) > 1) ++mismatches;
  EXPECT_EQ(mismatches, 0u);
}

// Test names may hold only letters, digits and underscores, so the slash is dropped: "/Z0" becomes
// "Z0".
INSTANTIATE_TEST_SUITE_P(Backends, PlayerSound, ::testing::Values("/Z0", "/Z1", "/Z2"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

TEST(PlayerList, AMissingNameEndsTheRunAfterEarlierMovies) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("list_missing");
  RunGuard guard{&run};
  const std::string name = unique("first_");
  ASSERT_TRUE(
      start_player(&run, {private_movie(run, "short", name), run.dir + "/missing.vxo"}, 20));
  // The first movie must get its window although a later name in the list is missing, so a bad
  // name may not stop the run before its turn comes.
  EXPECT_FALSE(find_window(name + "\\.vxo", 20000).empty()) << "the first movie plays";
  ASSERT_TRUE(wait_player(&run, 10000));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find("Vexo Error\nError opening file.\n"), std::string::npos)
      << run.stderr_text;
}

TEST(PlayerLogo, ClickOpensTheHomePageWithTheQuery) {
  NEED_DISPLAY();
  PlayerRun run;
  run.dir = make_run_dir("click");
  RunGuard guard{&run};
  // A stand-in xdg-open that records its arguments.
  const std::string bin = run.dir + "/bin";
  // The text is unescaped twice, by the compiler and by the outer printf. The resulting script
  // writes each argument on a line of its own into the file "opened".
  shell("mkdir -p " + bin + " && printf '#!/bin/sh\\nprintf \"%%s\\\\n\" \"$@\" > " + run.dir +
        "/opened\\n' > " + bin + "/xdg-open && chmod +x " + bin + "/xdg-open");
  // The folder goes in front of the existing PATH, so this script is found before an xdg-open
  // installed on the system.
  const std::string path = std::string("PATH=") + bin + ":" + std::getenv("PATH");
  const std::string name = unique("click_");
  ASSERT_TRUE(start_player(&run, {private_movie(run, "short", name)}, 20, {path}));
  const std::string id = find_window(name + "\\.vxo", 20000);
  ASSERT_FALSE(id.empty());
  // The movie lasts a second; the logo then takes its place.
  sleep_ms(1400);
  // The position is relative to the window and lies inside the logo's 224 x 252 picture.
  shell("xdotool mousemove --window " + id + " 100 100 click 1 2>/dev/null");
  ASSERT_TRUE(wait_player(&run, 5000));
  EXPECT_EQ(run.status, 0);
  // Gives the script time to write its file in case it is still running when the player has ended.
  sleep_ms(200);
  // The exact comparison also shows that the address was passed as one single argument, since a
  // second one would add a line.
  EXPECT_EQ(read_file(run.dir + "/opened"),
            "https://www.orvane.example/?from=vexoplay&ver=1.99e\n");
}

}  // namespace
}  // namespace player_test
