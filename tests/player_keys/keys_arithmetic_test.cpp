// Where the seek keys land and what the volume steps hand the back-ends.
#include <gtest/gtest.h>

#include "tools/doredode/command_line.h"
#include "tools/doredode/extra_keys.h"
#include "tools/doredode/saver_mode.h"
#include "tools/doredode/volume.h"

namespace doredode {
namespace {

struct SeekCase {
  uint32_t shown;
  int32_t delta_ms;
  uint32_t frames, dividend, divider;
  uint32_t want;
};

TEST(SeekTarget, MovesByTheMovieRateAndStaysInside) {
  const SeekCase cases[] = {
      {100, 5000, 1000, 10, 1, 150},  // 5 s at 10 fps
      {100, -5000, 1000, 10, 1, 50},     {100, 60000, 1000, 10, 1, 700},
      {30, -5000, 1000, 10, 1, 1},        // before the start: the first frame
      {990, 5000, 1000, 10, 1, 1000},     // past the end: the last frame
      {1, 5000, 1000, 30000, 1001, 150},  // 29.97 fps: 149.85 frames, truncated
      {10, 5000, 1000, 0, 0, 11},         // no rate: a frame a step
      {10, -5000, 1000, 1, 10, 9},        // 0.1 fps: less than a frame still moves
      {5, 60000, 0, 25, 1, 1},            // no frames at all
  };
  for (const SeekCase& c : cases)
    EXPECT_EQ(seek_target(c.shown, c.delta_ms, c.frames, c.dividend, c.divider), c.want)
        << c.shown << " by " << c.delta_ms << " ms at " << c.dividend << "/" << c.divider;
}

TEST(ExtraKeys, OffForTheLogoTheScreenSaverAndTheEnd) {
  struct Case {
    uint32_t logo, quitting;
    bool saver, want;
  };
  const Case cases[] = {
      {0, 0, false, true}, {1, 0, false, false}, {0, 0, true, false}, {0, 1, false, false}};
  for (const Case& c : cases) {
    PlayerState p{};
    p.logo_showing = c.logo;
    p.quitting = c.quitting;
    p.saver_mode = c.saver ? SAVER_RUN : 0;
    EXPECT_EQ(extra_keys_active(p), c.want) << c.logo << c.quitting << c.saver;
  }
}

TEST(VolumeValue, StepsScaleEachBackendsUnity) {
  const uint32_t scales[] = {full_scale_for(0), full_scale_for(1), full_scale_for(2)};
  EXPECT_EQ(scales[0], 32767u);  // the ring caps its volume there
  EXPECT_EQ(scales[1], 65536u);
  EXPECT_EQ(scales[2], 32768u);  // the voices' gain is volume / 32768
  for (uint32_t full : scales) {
    EXPECT_EQ(volume_value(VOLUME_STEPS, 0, full), full);
    EXPECT_EQ(volume_value(VOLUME_STEPS / 2, 0, full), full / 2);
    EXPECT_EQ(volume_value(0, 0, full), 0u);
    EXPECT_EQ(volume_value(VOLUME_STEPS, 1, full), 0u) << "muted";
    EXPECT_EQ(volume_value(VOLUME_STEPS + 5, 0, full), full) << "clamped";
  }
}

TEST(VolumeSteps, ClampAndUnmute) {
  // No movie: the state changes, nothing is handed on.
  step_volume(nullptr, -3);
  EXPECT_EQ(volume_state().level, VOLUME_STEPS - 3);
  toggle_mute(nullptr);
  EXPECT_EQ(volume_state().muted, 1u);
  step_volume(nullptr, 1);
  EXPECT_EQ(volume_state().muted, 0u) << "a step unmutes";
  step_volume(nullptr, -100);
  EXPECT_EQ(volume_state().level, 0u);
  step_volume(nullptr, 100);
  EXPECT_EQ(volume_state().level, VOLUME_STEPS);
}

TEST(InfoRequest, HelpAndVersionAnywhereFirstWins) {
  struct Case {
    std::vector<const char*> argv;
    InfoRequest want;
  };
  const Case cases[] = {
      {{"doredode"}, INFO_NONE},
      {{"doredode", "movie.vxo", "/L"}, INFO_NONE},
      {{"doredode", "--help"}, INFO_HELP},
      {{"doredode", "movie.vxo", "-h"}, INFO_HELP},
      {{"doredode", "--version", "--help"}, INFO_VERSION},
      {{"doredode", "-help"}, INFO_NONE},
      {{"doredode", "--versions"}, INFO_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(info_request(int(c.argv.size()), c.argv.data()), c.want) << c.argv.back();
}

}  // namespace
}  // namespace doredode
