// The screen saver's argument and the input that ends it, on the player's
// own record (no window, no movie).
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "tools/doredode/player_state.h"
#include "tools/doredode/saver_input.h"
#include "tools/doredode/saver_mode.h"

namespace doredode {
namespace {

// Tests two rules without opening a window: how an argument text becomes a saver mode, and which
// input events end a running saver. The parser's result is either a named mode or the id of the
// window to preview in, both in one 32-bit number. The input tests set that mode in the player's
// record, pass made-up SDL events to saver_input, and read the outcome back from the record.
TEST(SaverArgument, EachRequestAndTheWindowToPreviewIn) {
  const struct {
    const char* text;
    uint32_t mode;
  } cases[] = {
      {"", SAVER_RUN},
      {"/x", SAVER_RUN},
      {"movie", SAVER_RUN},
      {"/", SAVER_RUN},
      {"/s", SAVER_SYSTEM},
      {"-S", SAVER_SYSTEM},
      {"/c", SAVER_CONFIGURE},
      {"-C:1234", SAVER_CONFIGURE},
      {"/C 99", SAVER_CONFIGURE},
      {"/p 1234", 1234},
      {"/p:1234", 1234},
      {"-P 4194311", 4194311},
      {"/p", SAVER_NONE},
      {"/p x", SAVER_NONE},
      {"/p 12ab34", 12},
      {"x 7 /p 9", 9},
      {"a-s", SAVER_SYSTEM},
      {"/p 4294967297", 1},
  };
  // A slash or dash counts wherever it stands, so a-s asks for the system saver and the 7 before
  // /p is ignored. The id's digits end at the first other character, 12ab34 giving 12, and wrap at
  // 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  for (const auto& c : cases) EXPECT_EQ(parse_saver_argument(c.text), c.mode) << c.text;
}

TEST(SaverArgument, TheArgumentsAsTheyCame) {
  const char* argv[] = {"clip.scr", "/p", "1234"};
  EXPECT_EQ(saver_argument_text(3, argv), "/p 1234");
  EXPECT_EQ(saver_argument_text(1, argv), "");
}

struct SaverInput : ::testing::Test {
  // A reference to the player's own record, which outlives a test, so start has to reset what an
  // earlier case changed. The last position of -1, -1 lets the first move count even at 0, and the
  // command line is filled so that its clearing can be seen.
  PlayerState& p = player();
  void start(uint32_t mode) {
    p.saver_mode = mode;
    p.movie = nullptr;
    p.logo_showing = 0;
    p.end_now = 0;
    p.password_verified = 0;
    p.mouse_moves = 0;
    p.last_mouse_x = p.last_mouse_y = -1;
    p.command_line = "more names";
  }
  bool motion(int32_t x, int32_t y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return saver_input(p, e);
  }
  bool event(uint32_t type, uint8_t detail = 0) {
    SDL_Event e{};
    e.type = type;
    // The event's members share storage, so the detail is written only to the one its type
    // selects.
    if (type == SDL_MOUSEBUTTONDOWN) e.button.button = detail;
    if (type == SDL_WINDOWEVENT) e.window.event = detail;
    return saver_input(p, e);
  }
  bool ended() const { return p.end_now == 1 && p.command_line.empty(); }
};

TEST_F(SaverInput, TheSixthMoveToANewPlaceEnds) {
  for (uint32_t mode : {SAVER_RUN, SAVER_SYSTEM}) {
    start(mode);
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_FALSE(motion(10 * i, 7));
      EXPECT_FALSE(motion(10 * i, 7)) << "the same place again is no move";
    }
    EXPECT_FALSE(ended());
    EXPECT_EQ(p.mouse_moves, 5);
    EXPECT_TRUE(motion(99, 7));
    EXPECT_TRUE(ended());
    EXPECT_EQ(p.mouse_moves, 0);
  }
}

TEST_F(SaverInput, KeysButtonsAndLostFocusEnd) {
  const struct {
    uint32_t type;
    uint8_t detail;
    bool ends;
  } cases[] = {
      {SDL_KEYDOWN, 0, true},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, true},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, true},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, true},
      {SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, false},
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, true},
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, false},
      {SDL_KEYUP, 0, false},
  };
  for (uint32_t mode : {SAVER_RUN, SAVER_SYSTEM}) {
    for (const auto& c : cases) {
      // Started afresh for every case, or one ending event would make the later ones look ended
      // too.
      start(mode);
      EXPECT_EQ(event(c.type, c.detail), c.ends) << mode << " " << c.type << " " << int(c.detail);
      EXPECT_EQ(ended(), c.ends);
      // Mode 2 asks the password check, which has no provider here and passes.
      EXPECT_EQ(p.password_verified, mode == SAVER_SYSTEM && c.ends ? 1u : 0u);
    }
  }
}

TEST_F(SaverInput, NoSaverAndAPreviewLeaveInputToThePlayer) {
  for (uint32_t mode : {SAVER_NONE, 4194311u}) {
    start(mode);
    EXPECT_FALSE(event(SDL_KEYDOWN));
    EXPECT_FALSE(event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_FALSE(event(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST));
    // Eight different places, more than the six that would end a running saver.
    for (int32_t i = 0; i < 8; ++i) EXPECT_FALSE(motion(i, i));
    EXPECT_FALSE(ended());
  }
}

}  // namespace
}  // namespace doredode
