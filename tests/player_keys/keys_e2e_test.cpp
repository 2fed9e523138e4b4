// The player's extra keys, run for real under the test X server: seeking
// lands on the frame asked for, full screen covers the screen keeping the
// aspect, the volume keys change what the sound device receives, /U and the
// logo turn them off; --help and --version answer and exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <vexo/vexo.h>

#include "sdk/encode/movie_encoder.h"
#include "tests/player_e2e/player_run.h"

namespace player_test {
namespace {

// The numbered movie: 128 x 96 at 10 fps, 700 frames (70 s), each frame two
// flat grey halves that spell its number, with a steady tone.
constexpr uint32_t kWidth = 128, kHeight = 96, kFrames = 700, kFps = 10, kRate = 22050;

uint8_t left_level(uint32_t f) { return uint8_t(24 + (f - 1) % 25 * 8); }
uint8_t right_level(uint32_t f) { return uint8_t(24 + (f - 1) / 25 * 7); }

bool write_numbered_movie(const std::string& path) {
  vexo::EncoderConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.rate_dividend = kFps;
  config.rate_divider = 1;
  config.keyframe_interval = 50;
  config.tracks.push_back({0, kRate, 2, 16, vexo::AUDIO_CODEC_DFT, 90});
  vexo::MovieEncoder* e = vexo::open_encoder(config);
  if (!e) return false;
  const uint32_t n = kFrames * kRate / kFps;
  std::vector<int16_t> pcm(size_t(n) * 2);
  for (uint32_t i = 0; i < n; ++i)
    pcm[2 * i] = pcm[2 * i + 1] =
        int16_t(std::lround(12000 * std::sin(2 * M_PI * 440.0 * i / kRate)));
  vexo::encoder_add_audio(e, 0, pcm.data(), n);
  std::vector<uint8_t> y(size_t(kWidth) * kHeight), c(size_t(kWidth / 2) * kHeight / 2, 128);
  for (uint32_t f = 1; f <= kFrames; ++f) {
    for (uint32_t row = 0; row < kHeight; ++row)
      for (uint32_t x = 0; x < kWidth; ++x)
        y[size_t(row) * kWidth + x] = x < kWidth / 2 ? left_level(f) : right_level(f);
    const vexo::EncoderPicture picture{y.data(),   kWidth,  c.data(), c.data(),
                                       kWidth / 2, nullptr, 0};
    if (!vexo::encoder_add_picture(e, picture)) {
      vexo::close_encoder(e);
      return false;
    }
  }
  std::vector<uint8_t> image;
  const bool ok = vexo::encoder_finish(e, image);
  vexo::close_encoder(e);
  return ok && vexo::write_file_atomically(path.c_str(), image);
}

// What the two halves look like once decoded, frame by frame (index 0 unused).
struct Signature {
  uint8_t left, right;
};

class Numbered : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = make_run_dir("keys_movie");
    movie_ = folder_ + "/numbered.vxo";
    if (!write_numbered_movie(movie_)) return;
    vexo::start_async_thread(0);
    vexo::MovieHandle* m = vexo::open_movie(movie_.c_str(), vexo::OPEN_NO_SKIP);
    if (!m) return;
    vexo::pause_movie(m, 1);
    std::vector<uint32_t> bgrx(size_t(m->width) * m->height);
    signatures_.assign(1, Signature{});
    for (uint32_t f = 1; f <= m->frame_count; ++f) {
      vexo::start_async_decode(m, 0);
      vexo::wait_async_decode(m);
      vexo::copy_to_buffer(m, bgrx.data(), int32_t(m->width * 4), m->height, m->width, m->height,
                           vexo::SURFACE_BGRX32 | vexo::COPY_FULL | vexo::COPY_NO_SKIP);
      const size_t mid = size_t(m->height / 2) * m->width;
      signatures_.push_back(
          {uint8_t(bgrx[mid + m->width / 4]), uint8_t(bgrx[mid + m->width * 3 / 4])});
      if (f < m->frame_count) vexo::next_frame(m);
    }
    vexo::close_movie(m);
  }

  static void TearDownTestSuite() {
    if (!folder_.empty()) shell("rm -rf '" + folder_ + "'");
  }

  void SetUp() override {
    NEED_DISPLAY();
    ASSERT_EQ(signatures_.size(), size_t(kFrames) + 1) << "the numbered movie was not made";
  }

  // Starts the player on a private copy of the movie and finds its window.
  void start(const std::string& tag, const std::vector<std::string>& switches) {
    run_.dir = make_run_dir(tag);
    const std::string name = tag + "_" + std::to_string(getpid());
    const std::string path = run_.dir + "/" + name + ".vxo";
    copy_file(movie_, path);
    std::vector<std::string> args = {path};
    args.insert(args.end(), switches.begin(), switches.end());
    ASSERT_TRUE(start_player(&run_, args, 60));
    id_ = find_window(name + "\\.vxo", 20000);
    ASSERT_FALSE(id_.empty()) << read_file(run_.dir + "/stderr.txt");
  }

  void TearDown() override { stop_player(&run_); }

  // The frame the window shows at the picture's top-left (x0, y0), or -1.
  int shown(int x0 = 0, int y0 = 0) {
    Image im;
    if (!screenshot(id_, &im) || im.width < x0 + int(kWidth) || im.height < y0 + int(kHeight))
      return -1;
    const int y = y0 + int(kHeight) / 2;
    const uint8_t l = im.at(x0 + int(kWidth) / 4, y)[2], r = im.at(x0 + int(kWidth) * 3 / 4, y)[2];
    for (uint32_t f = 1; f <= kFrames; ++f)
      if (signatures_[f].left == l && signatures_[f].right == r) return int(f);
    return -1;
  }

  // Keys, then time for the picture to follow.
  void keys(const std::string& k, int settle_ms = 400) {
    send_keys(id_, k);
    sleep_ms(settle_ms);
  }

  static std::string folder_, movie_;
  static std::vector<Signature> signatures_;
  PlayerRun run_;
  std::string id_;
};

std::string Numbered::folder_, Numbered::movie_;
std::vector<Signature> Numbered::signatures_;

TEST_F(Numbered, SeekKeysLandOnTheFrameAskedFor) {
  start("seek", {});
  sleep_ms(600);
  keys("space");
  const int start_frame = shown();
  ASSERT_GT(start_frame, 0);
  ASSERT_LT(start_frame, 40) << "the movie plays from its start";
  // Paused, every seek shows its target at once: 5 s and 60 s at 10 fps.
  struct Step {
    const char* key;
    int delta;
  };
  const Step steps[] = {{"Right", 50}, {"Up", 600}, {"Down", -600}, {"Left", -50}};
  int at = start_frame;
  for (const Step& s : steps) {
    keys(s.key);
    at += s.delta;
    EXPECT_EQ(shown(), at) << "after " << s.key;
  }
  keys("Left");
  EXPECT_EQ(shown(), 1) << "a seek before the start lands on the first frame";
  keys("Up");
  EXPECT_EQ(shown(), 601);
  keys("Up");
  EXPECT_EQ(shown(), int(kFrames)) << "a seek past the end lands on the last frame";
  keys("Home");
  EXPECT_EQ(shown(), 1);
  // The wheel seeks 5 s a notch: button 4 turns it away from the user.
  shell("xdotool mousemove --window " + id_ + " 60 40 click 4 2>/dev/null");
  sleep_ms(400);
  EXPECT_EQ(shown(), 51);
  shell("xdotool mousemove --window " + id_ + " 60 40 click 5 2>/dev/null");
  sleep_ms(400);
  EXPECT_EQ(shown(), 1);
  // Playing on from a seek: the frames after the target follow.
  keys("Right space", 600);
  const int playing = shown();
  EXPECT_GT(playing, 51);
  EXPECT_LT(playing, 51 + 20);
  keys("Escape Escape");
  ASSERT_TRUE(wait_player(&run_, 5000));
  EXPECT_EQ(run_.status, 0) << run_.stderr_text;
}

TEST_F(Numbered, SkipBitOfSlashUTurnsSeekingOff) {
  start("noseek", {"/U2"});
  sleep_ms(600);
  keys("space");
  const int paused_at = shown();
  ASSERT_GT(paused_at, 0);
  keys("Right Up Home");
  shell("xdotool mousemove --window " + id_ + " 60 40 click 4 2>/dev/null");
  sleep_ms(400);
  EXPECT_EQ(shown(), paused_at);
  keys("Escape Escape");
  ASSERT_TRUE(wait_player(&run_, 5000));
}

TEST_F(Numbered, FullScreenKeepsTheAspectAndComesBack) {
  start("full", {});
  int sw = 0, sh = 0, w = 0, h = 0;
  ASSERT_TRUE(window_size("root", &sw, &sh));
  sleep_ms(400);
  keys("space");
  const int paused_at = shown();
  ASSERT_GT(paused_at, 0);
  keys("f", 700);
  ASSERT_TRUE(window_size(id_, &w, &h));
  EXPECT_EQ(w, sw);
  EXPECT_EQ(h, sh);
  // The largest 4:3 picture on the screen, centred, black around it.
  Image im;
  ASSERT_TRUE(screenshot(id_, &im));
  uint32_t pw = uint32_t(sw), ph = uint32_t(uint64_t(sw) * kHeight / kWidth);
  if (ph > uint32_t(sh)) {
    ph = uint32_t(sh);
    pw = uint32_t(uint64_t(sh) * kWidth / kHeight);
  }
  const int px = (sw - int(pw)) / 2, py = (sh - int(ph)) / 2;
  ASSERT_TRUE(px > 2 || py > 2) << "the screen has the movie's own aspect";
  const uint8_t* outside = py > 2 ? im.at(sw / 2, py / 2) : im.at(px / 2, sh / 2);
  EXPECT_EQ(outside[0] | outside[1] | outside[2], 0) << "black around the picture";
  const uint8_t* inside_l = im.at(px + int(pw) / 4, py + int(ph) / 2);
  const uint8_t* inside_r = im.at(px + int(pw) * 3 / 4, py + int(ph) / 2);
  EXPECT_NEAR(inside_l[2], signatures_[paused_at].left, 2);
  EXPECT_NEAR(inside_r[2], signatures_[paused_at].right, 2);
  const uint8_t* edge = im.at(px + 1, py + 1);
  EXPECT_NE(edge[0] | edge[1] | edge[2], 0) << "the picture reaches its corner";

  keys("f", 700);
  ASSERT_TRUE(window_size(id_, &w, &h));
  EXPECT_EQ(w, int(kWidth));
  EXPECT_EQ(h, int(kHeight));
  EXPECT_EQ(shown(), paused_at) << "the placement's picture is back";

  shell("xdotool mousemove --window " + id_ + " 60 40 click --repeat 2 --delay 80 1 2>/dev/null");
  sleep_ms(700);
  ASSERT_TRUE(window_size(id_, &w, &h));
  EXPECT_EQ(w, sw) << "a double click goes full screen";
  keys("Escape Escape");
  ASSERT_TRUE(wait_player(&run_, 5000));
  EXPECT_EQ(run_.status, 0);
}

TEST_F(Numbered, TheLogoIgnoresTheExtraKeys) {
  start("logo", {});
  sleep_ms(400);
  keys("Escape", 300);
  int w = 0, h = 0;
  ASSERT_TRUE(window_size(id_, &w, &h));
  ASSERT_EQ(w, 224) << "the logo shows";
  keys("f Right Home m 9", 300);
  ASSERT_TRUE(window_size(id_, &w, &h));
  EXPECT_EQ(w, 224);
  EXPECT_EQ(h, 252);
  ASSERT_TRUE(player_running(&run_));
  // The logo still ends the run on its own time.
  ASSERT_TRUE(wait_player(&run_, 4000));
  EXPECT_EQ(run_.status, 0);
}

// Root mean square of the 16-bit samples in [from, to) of the capture, bytes.
double rms(const std::string& pcm, size_t from, size_t to) {
  from &= ~size_t(3);
  to = std::min(to, pcm.size()) & ~size_t(3);
  if (to <= from) return -1;
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  double sum = 0;
  for (size_t i = from / 2; i < to / 2; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double((to - from) / 2));
}

off_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

class VolumeKeys : public Numbered, public ::testing::WithParamInterface<const char*> {};

TEST_P(VolumeKeys, ChangeTheCapturedLevel) {
  start("volume", {GetParam()});
  const std::string capture = run_.dir + "/audio.raw";
  // The device starts writing once the back-end has queued its first buffers.
  for (int waited = 0; waited < 5000 && file_size(capture) < 44100 * 4; waited += 50) sleep_ms(50);
  sleep_ms(500);
  // One stretch of sound per state; the level is read in the last third of
  // each, well after the device's buffering has passed the change.
  const char* changes[] = {"m", "m", "9 9 9 9 9", "0 0 0 0 0", "9 9 9 9 9"};
  std::vector<off_t> marks = {file_size(capture)};
  auto wait_mark = [&] {
    sleep_ms(1500);
    marks.push_back(file_size(capture));
  };
  wait_mark();
  for (const char* k : changes) {
    send_keys(id_, k);
    wait_mark();
  }
  const std::string pcm = read_file(capture);
  std::vector<double> level;
  for (size_t i = 0; i + 1 < marks.size(); ++i) {
    const size_t a = size_t(marks[i]), b = size_t(marks[i + 1]);
    level.push_back(rms(pcm, a + (b - a) * 2 / 3, b));
  }
  // A seek restarts the sound; a back-end that reopens its device for that
  // starts the capture file again, so the stretch after it is the file's end.
  send_keys(id_, "Right");
  sleep_ms(1500);
  const std::string after = read_file(capture);
  const size_t from = after.size() > size_t(marks.back()) ? size_t(marks.back()) : 0;
  level.push_back(rms(after, from + (after.size() - from) * 2 / 3, after.size()));

  std::string trace;
  for (double l : level) trace += std::to_string(int(l)) + " ";
  SCOPED_TRACE("levels: " + trace);
  ASSERT_EQ(level.size(), 7u);
  const double unmuted = level[2];
  ASSERT_GT(level[0], 1000) << "the tone plays";
  EXPECT_LT(level[1], level[0] * 0.02) << "muted";
  ASSERT_GT(unmuted, 500) << "unmuted";
  EXPECT_LT(level[3], unmuted * 0.75) << "five steps down";
  EXPECT_GT(level[3], unmuted * 0.1);
  EXPECT_NEAR(level[4], unmuted, unmuted * 0.1) << "five steps up again";
  EXPECT_NEAR(level[5], level[3], level[3] * 0.1) << "five steps down again";
  EXPECT_NEAR(level[6], level[5], level[5] * 0.1)
      << "the sound restarted by a seek keeps the level";
  keys("Escape Escape");
  ASSERT_TRUE(wait_player(&run_, 5000));
}

INSTANTIATE_TEST_SUITE_P(Backends, VolumeKeys, ::testing::Values("/Z0", "/Z1", "/Z2"),
                         [](const auto& info) { return std::string(info.param).substr(1); });

struct InfoCase {
  const char* arg;
  const char* text;  // what the answer starts with
  bool on_stdout;    // the version; the help is a box (on stderr here)
};

class InfoSwitch : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoSwitch, AnswersAndExitsZero) {
  PlayerRun run;
  run.dir = make_run_dir("info");
  const std::string out = run.dir + "/stdout.txt";
  // The runner sends stdout nowhere; a shell keeps it for this check.
  const std::string cmd = std::string("VEXO_MESSAGE_BOX=no ") + DOREDODE + " " + GetParam().arg +
                          " >" + out + " 2>" + run.dir + "/stderr.txt; echo $?";
  const std::string status = shell(cmd);
  EXPECT_EQ(status, "0\n");
  const std::string text = read_file(GetParam().on_stdout ? out : run.dir + "/stderr.txt");
  EXPECT_EQ(text.rfind(GetParam().text, 0), 0u) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, InfoSwitch,
    ::testing::Values(InfoCase{"--version", "DoreDode 1.99e\n", true},
                      InfoCase{"--help", "Vexo Video Player Help\nDoreDode 1.99e - Vexo", false},
                      InfoCase{"-h /L", "Vexo Video Player Help\n", false}),
    [](const auto& info) {
      std::string n = info.param.arg;
      std::string out;
      for (char c : n)
        if (std::isalnum(uint8_t(c))) out += c;
      return out;
    });

}  // namespace
}  // namespace player_test
