// The help text, character for character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/doredode/help_text.h"

namespace doredode {
namespace {

// Everything after the banner line.
constexpr const char* HELP_BODY =
    "  SYNTAX: DoreDode <Vexo1 Vexo2 ...> [/Switches]:\n"
    "    /P  \t- Preload the entire Vexo video into memory.\n"
    "    /L##\t- Loop the animation (just/L for infinite).\n"
    "    /F#.#\t- Use this frame rate (just /F for fast).\n"
    "    /T##;##;##\t- Play the specified sound tracks in order.\n"
    "    /Z##\t- Sound output: 0=DirectSound, 1=waveOut, 2=XAudio Multichannel.\n"
    "    /S  \t- Show the playback summary when finished.\n"
    "    /X##\t- Specifies the X coordinate of the playback.\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\n"
    "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
    "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
    "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
    "    /R   \t- Fill the screen with a black background.\n"
    "    /C   \t- Hide the cursor when in the Vexo window.\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\n"
    "    /E##\t- Specified the amount of memory for read buffering.\n"
    "    /G  \t- Don't load the read buffer when opening the Vexo (faster opening).\n"
    "    /K  \t- Do not use multi-threaded device reading.\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
    "    /N  \t- Never skip frames when falling behind.\n"
    "    /Q  \t- Show run-time playback statistics.\n"
    "    /J  \t- Pause the video when the focus is lost.\n"
    "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
    "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width "
    "doubled,\n"
    "        \t    4=2x width and height doubled, 5=2x width and height interlaced,\n"
    "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show "
    "alpha.\n"
    "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
    "        \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
    "        \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
    "        \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
    "        \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
    "        \t    and 600 for true-color only (32, then 24).\n"
    "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
    "        \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
    "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
    "        \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
    "        \t    10=DirectDraw RGB system memory off-screen.\n";

// Looks only for the player's name and version in the first line, so the rest of the banner may
// change without breaking this test.
TEST(PlayerHelp, BannerNamesThePlayerAndItsVersion) {
  const std::string text = help_text();
  // Without a newline, find gives npos and substr returns the whole text as the banner.
  const std::string banner = text.substr(0, text.find('\n'));
  EXPECT_NE(banner.find("DoreDode"), std::string::npos);
  EXPECT_NE(banner.find("1.99e"), std::string::npos);
  // In the body, tabs set the switches apart from their descriptions; the banner must not contain
  // one.
  EXPECT_EQ(banner.find('\t'), std::string::npos);
}

// The body must match byte for byte, tabs and padding included, so a new or reworded switch has to
// be changed in HELP_BODY as well.
TEST(PlayerHelp, BodyIsExact) {
  const std::string text = help_text();
  // If the newline were missing, npos + 1 would wrap to 0 and the whole text would be compared,
  // which fails because the expected body has newlines.
  EXPECT_EQ(text.substr(text.find('\n') + 1), HELP_BODY);
  // EXPECT_STREQ compares the characters, where EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(HELP_TITLE, "Vexo Video Player Help");
  EXPECT_EQ(HELP_EXIT_CODE, 1);
}

TEST(PlayerHelp, ShownInItsBoxWithExitCodeOne) {
  // The value "no" sends the message to stderr instead of a window, so it must be set before
  // show_help runs. The last argument replaces a value that is already there, and the setting
  // stays for later tests in the same process.
  setenv("VEXO_MESSAGE_BOX", "no", 1);
  testing::internal::CaptureStderr();
  // show_help returns the exit code and leaves ending the process to its caller, which is what
  // lets the test go on and look at the output.
  EXPECT_EQ(show_help(), 1);
  // The title stands on a line of its own. The help text already ends in a newline, so the one
  // added after it makes an empty line at the end.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Vexo Video Player Help\n") + help_text() + "\n");
}

}  // namespace
}  // namespace doredode
