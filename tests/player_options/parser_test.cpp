// The command-line parser as a table: each case is a command line and the
// options it must give, written as changes to the documented defaults.
#include <gtest/gtest.h>
#include <vexo/vexo.h>

#include <cstring>
#include <sstream>

#include "tools/doredode/options.h"

namespace doredode {
namespace {

// Runs parse_command_line over tables of command lines and compares the options, the text left for
// the names and whether help is needed. A case starts from the documented defaults and changes
// just the fields its switches should set, so a switch that disturbs another described field fails
// too. Both sets of options are turned into text before they are compared. Further tests cover the
// stored command line, which the parser fetches through a callback that counts its calls, and the
// profiler argument, which is kept outside the options.
constexpr uint32_t SCREEN_W = 1280, SCREEN_H = 1024;

// The braces zero the whole struct, so only defaults other than zero are set. Loops need a 1
// because 0 means for ever, and the screen size is the one the tests pass in through ParseContext.
PlayerOptions documented_defaults() {
  PlayerOptions o{};
  o.movie_loops = 1;
  o.rate_dividend = -1;
  o.rate_divider = -1;
  o.io_buffer_size = -1;
  o.window_x = -3000;
  o.window_y = -3000;
  o.screen_width = SCREEN_W;
  o.screen_height = SCREEN_H;
  return o;
}

// Every field on its own line, so that a mismatch names the field.
std::string describe(const PlayerOptions& o) {
  std::ostringstream s;
  s << "movie_loops " << o.movie_loops << "\nparent_window " << o.parent_window << "\nrate "
    << o.rate_dividend << "/" << o.rate_divider << "\ntracks";
  // The second bound keeps a wrong track_count from reading past the array; the count itself is
  // printed unchanged, so the error still shows.
  for (uint32_t i = 0; i < o.track_count && i < MAX_TRACKS; ++i) s << " " << o.track_list[i];
  // The flags are printed in hex, and the stream must return to decimal before the display mode,
  // or a width of 640 would appear as 280.
  s << " (" << o.track_count << ")\nsimulated_rate " << o.simulated_rate << "\nio_buffer_size "
    << o.io_buffer_size << "\ndisabled_controls " << o.disabled_controls << "\nalways_on_top "
    << o.always_on_top << "\nwindow_style " << o.window_style << "\nsound_output " << o.sound_output
    << "\nshow_summary " << o.show_summary << "\nshow_stats " << o.show_stats
    << "\npause_on_focus_loss " << o.pause_on_focus_loss << "\nblack_background "
    << o.black_background << "\nhide_cursor " << o.hide_cursor << "\nwindow " << o.window_x << ","
    << o.window_y << "\nwidth " << o.width_num << "/" << o.width_den << "\nheight " << o.height_num
    << "/" << o.height_den << "\nscreen " << o.screen_width << "x" << o.screen_height
    << "\nopen_flags 0x" << std::hex << o.open_flags << "\nbuffer_flags 0x" << o.buffer_flags
    << "\ncopy_flags_extra 0x" << o.copy_flags_extra << std::dec << "\ndisplay_mode "
    << o.display_mode.width << "x" << o.display_mode.height << " code " << o.display_mode.depth_code
    << "\n";
  return s.str();
}

// Reaches read_stored through the context's user pointer, so a test can see how often the parser
// asked for the text.
struct StoredText {
  const char* text;
  int reads;
};

void read_stored(void* user, char* out, uint32_t capacity) {
  auto* stored = static_cast<StoredText*>(user);
  ++stored->reads;
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
  // At most capacity - 1 characters arrive.
  std::strncpy(out, stored->text, capacity - 1);
  out[capacity - 1] = 0;
}

// The expect member is a plain function pointer, so the lambdas in the table must not capture
// anything.
struct ParserCase {
  const char* line;
  void (*expect)(PlayerOptions&);  // changes to the defaults; null: none
  const char* names;               // the text left for the names
  bool help;
  bool screen_saver = false;
};

using O = PlayerOptions;
// The display option of /A is a number kept inside open_flags from this bit upwards, beside the
// single-bit flags.
constexpr uint32_t DISPLAY_SHIFT = vexo::OPEN_DISPLAY_MODE_SHIFT;

// A switch is cut out of the line but the spaces around it stay, so "/R /I1 a" leaves two spaces
// and the a. A switch whose argument cannot be read, such as /Lx, stays in the text, and its slash
// then calls for the help.
const ParserCase PARSER_CASES[] = {
    {"a.vxo", nullptr, "a.vxo", false},
    // Letters in either case; a switch given twice is left behind for the help.
    {"/s a", [](O& o) { o.show_summary = true; }, " a", false},
    {"/S a", [](O& o) { o.show_summary = true; }, " a", false},
    {"/S /S a", [](O& o) { o.show_summary = true; }, " /S a", true},
    {"/S /-S /S a", [](O& o) { o.show_summary = true; }, "   a", false},
    {"/S/Q a", [](O& o) { o.show_summary = o.show_stats = true; }, " a", false},
    // Loops.
    {"/L a", [](O& o) { o.movie_loops = 0; }, " a", false},
    {"/L0 a", [](O& o) { o.movie_loops = 0; }, " a", false},
    {"/L5 a", [](O& o) { o.movie_loops = 5; }, " a", false},
    {"/l-2 a", [](O& o) { o.movie_loops = -2; }, " a", false},
    {"/Lx a", nullptr, "/Lx a", true},
    {"/L x", [](O& o) { o.movie_loops = 0; }, " x", false},
    {"/L4294967298 a", [](O& o) { o.movie_loops = 2; }, " a", false},  // 32-bit wrap
    {"/#12345 a", [](O& o) { o.parent_window = 12345; }, " a", false},
    // Frame rate.
    {"/F a",
     [](O& o) {
       // A bare /F gives 0/0, which differs from the -1/-1 of a line without the switch.
       o.rate_dividend = o.rate_divider = 0;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F15 a",
     [](O& o) {
       o.rate_dividend = 15;
       o.rate_divider = 1;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F29.97 a",
     [](O& o) {
       // Two decimals scale the number by 100; 2997 and 100 share no factor, so the fraction stays
       // as it is.
       o.rate_dividend = 2997;
       o.rate_divider = 100;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F30000;1001 a",
     [](O& o) {
       o.rate_dividend = 30000;
       o.rate_divider = 1001;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F12.5;0.5 a",
     [](O& o) {
       // 12.5 is 125/10 and 0.5 is 5/10; dividing the first by the second and reducing gives 25/1.
       o.rate_dividend = 25;
       o.rate_divider = 1;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F30;0 a",  // a zero divisor becomes 1
     [](O& o) {
       o.rate_dividend = 30;
       o.rate_divider = 1;
       o.open_flags = vexo::OPEN_FRAME_RATE;
     },
     " a", false},
    {"/F1.;2/S a",
     [](O& o) {
       // A dot without digits is accepted, so "1." is 1, and the next slash ends the divisor and
       // begins /S.
       o.rate_dividend = 1;
       o.rate_divider = 2;
       o.open_flags = vexo::OPEN_FRAME_RATE;
       o.show_summary = true;
     },
     " a", false},
    // Stretch fractions.
    {"/W-1;2 a",
     [](O& o) {
       // The sign stays with the numerator, and the number after the semicolon is the denominator.
       o.width_num = -1;
       o.width_den = 2;
     },
     " a", false},
    {"/W-2 a",
     [](O& o) {
       o.width_num = -2;
       o.width_den = 1;
     },
     " a", false},
    {"/W-1 a",
     [](O& o) {
       o.width_num = -1;
       o.width_den = 1;
     },
     " a", false},
    {"/W640.5 a",
     [](O& o) {
       // 640.5 is 6405/10, which reduces by 5 to 1281/2.
       o.width_num = 1281;
       o.width_den = 2;
     },
     " a", false},
    {"/H2.50 /W0 a",
     [](O& o) {
       // 2.50 is 250/100 and reduces to 5/2, so a trailing zero makes no difference.
       o.height_num = 5;
       o.height_den = 2;
       // An explicit 0 is stored as 0/1 and can be told from a width that was not given, which is
       // 0/0.
       o.width_num = 0;
       o.width_den = 1;
     },
     "  a", false},
    {"/W a", nullptr, "/W a", true},
    // Sound tracks.
    {"/T1;3 a",
     [](O& o) {
       o.track_list[0] = 1;
       o.track_list[1] = 3;
       o.track_count = 2;
       o.open_flags = vexo::OPEN_SOUND_TRACKS;
     },
     " a", false},
    {"/T\"1 3\" a",
     [](O& o) {
       // Inside quotes a space separates tracks as a semicolon does, and the quotes are removed
       // together with the switch.
       o.track_list[0] = 1;
       o.track_list[1] = 3;
       o.track_count = 2;
       o.open_flags = vexo::OPEN_SOUND_TRACKS;
     },
     " a", false},
    {"/T; a", [](O& o) { o.open_flags = vexo::OPEN_SOUND_TRACKS; }, " a", false},
    {"/T9,8,7,6,5,4,3,2,1,0 a",
     [](O& o) {
       // Ten tracks are given and the first eight kept, 9 down to 2. The other two are dropped
       // without a call for help, and none of their text stays among the names.
       for (uint32_t i = 0; i < 8; ++i) o.track_list[i] = 9 - i;
       o.track_count = 8;
       o.open_flags = vexo::OPEN_SOUND_TRACKS;
     },
     " a", false},
    {"/T2/S a",
     [](O& o) {
       o.track_list[0] = 2;
       o.track_count = 1;
       o.show_summary = true;
       o.open_flags = vexo::OPEN_SOUND_TRACKS;
     },
     " a", false},
    {"/T a", nullptr, "/T a", true},
    // Reading, controls, window.
    {"/M5000 a",
     [](O& o) {
       // The flag comes with the rate here, while /M0 in the next case is cut from the line and
       // sets neither.
       o.simulated_rate = 5000;
       o.open_flags = vexo::OPEN_SIMULATE;
     },
     " a", false},
    {"/M0 a", nullptr, " a", false},
    {"/E65536 a",
     [](O& o) {
       o.io_buffer_size = 65536;
       o.open_flags = vexo::OPEN_IO_SIZE;
     },
     " a", false},
    {"/E-1 a", nullptr, " a", false},
    {"/U6 a", [](O& o) { o.disabled_controls = 6; }, " a", false},
    {"/I101 a",
     [](O& o) {
       // 101 is 100 for always-on-top plus window style 1.
       o.always_on_top = 1;
       o.window_style = 1;
     },
     " a", false},
    {"/R /I1 a",
     [](O& o) {
       // The black background wins over /I1, although that comes later: the style is 2, not 1.
       o.black_background = true;
       o.window_style = 2;
     },
     "  a", false},
    {"/Z2 a", [](O& o) { o.sound_output = 2; }, " a", false},
    {"/J /C a", [](O& o) { o.pause_on_focus_loss = o.hide_cursor = true; }, "  a", false},
    {"/X10 /Y-20 a",
     [](O& o) {
       o.window_x = 10;
       o.window_y = -20;
     },
     "  a", false},
    {"/N/G/P/K a",
     [](O& o) {
       // Switches may follow each other without spaces, and their flags add up in the same field.
       o.open_flags =
           vexo::OPEN_NO_SKIP | vexo::OPEN_NO_FILL | vexo::OPEN_PRELOAD | vexo::OPEN_NO_IO_THREAD;
     },
     " a", false},
    // Display options.
    {"/A101 a", [](O& o) { o.open_flags = vexo::OPEN_GRAYSCALE | 1u << DISPLAY_SHIFT; }, " a",
     false},
    {"/A1100 a",
     [](O& o) {
       // 1100 is 1000 for alpha plus 100 for grayscale and leaves display option 0. Alpha also
       // sets extra copy flags.
       o.open_flags = vexo::OPEN_ALPHA | vexo::OPEN_GRAYSCALE;
       o.copy_flags_extra = 0x100800;
     },
     " a", false},
    {"/A1007 a",
     [](O& o) {
       // 1007 is alpha plus option 7. In the three cases below, 9, 2500 and -3 match no option and
       // all end as 7, with neither alpha nor grayscale.
       o.open_flags = vexo::OPEN_ALPHA | 7u << DISPLAY_SHIFT;
       o.copy_flags_extra = 0x100800;
     },
     " a", false},
    {"/A9 a", [](O& o) { o.open_flags = 7u << DISPLAY_SHIFT; }, " a", false},
    {"/A2500 a", [](O& o) { o.open_flags = 7u << DISPLAY_SHIFT; }, " a", false},
    {"/A-3 a", [](O& o) { o.open_flags = 7u << DISPLAY_SHIFT; }, " a", false},
    // Display mode and blit style.
    {"/D208 a",
     [](O& o) {
       // 208 is 200 for 32-bit plus mode 8, 640x480. The mode's size also replaces the screen size
       // given by the context.
       o.buffer_flags = 0x800000;
       o.screen_width = 640;
       o.screen_height = 480;
       o.display_mode = {640, 480, 32};
     },
     " a", false},
    {"/D613 a",
     [](O& o) {
       o.buffer_flags = 0x800000;
       o.screen_width = 1280;
       o.screen_height = 1024;
       // 613 is 600 plus mode 13. The depth is a code here and not a number of bits, since 600
       // leaves both 32 and 24 open.
       o.display_mode = {1280, 1024, 3};
     },
     " a", false},
    {"/D1 /B3 a",
     [](O& o) {
       // The blitting style sits in the low bits beside the display mode's flag. Of the cases
       // below, /D0 changes nothing, while /D14 and /D700 are out of range and call for the help
       // even though no slash is left in the names.
       o.buffer_flags = 0x800003;
       o.screen_width = 320;
       o.screen_height = 200;
       o.display_mode = {320, 200, 16};
     },
     "  a", false},
    {"/D0 a", nullptr, " a", false},
    {"/D14 a", nullptr, " a", true},
    {"/D700 a", nullptr, " a", true},
    {"/B10 a", [](O& o) { o.buffer_flags = 10; }, " a", false},
    // A screen saver loops for ever, full screen, through the DIB section.
    {":1234 /B3 /L4",
     [](O& o) {
       // These values win over /B3 and /L4, which are still cut from the line and leave their
       // spaces behind.
       o.movie_loops = 0;
       o.buffer_flags = 2;
       o.black_background = o.hide_cursor = true;
       o.window_style = 2;
     },
     ":1234  ", false, true},
    // Cancellation.
    {"/L5 /-L /L2 a", [](O& o) { o.movie_loops = 2; }, "   a", false},
    {"/T\"1 3\" /-t a", nullptr, "  a", false},
    {"/S/Q/-S a", [](O& o) { o.show_stats = true; }, " a", false},
    {"/-S /S a", [](O& o) { o.show_summary = true; }, "  a", false},
    {"a /S /-", [](O& o) { o.show_summary = true; }, "a  ", false},
    // Help: nothing to play, or a '/' left in the names.
    {"/S", [](O& o) { o.show_summary = true; }, "", true},
    {"", nullptr, "", true},
    {" \t ", nullptr, " \t ", true},
    {"dir/a.vxo", nullptr, "dir/a.vxo", true},
    {"/V a", nullptr, "/V a", true},
    {"f\xc3\xafm.vxo", nullptr, "f\xc3\xafm.vxo", false},
};

TEST(PlayerOptionsParser, Table) {
  for (const ParserCase& c : PARSER_CASES) {
    SCOPED_TRACE(std::string("command line: ") + c.line);
    ParseContext context{c.screen_saver, SCREEN_W, SCREEN_H, nullptr, nullptr};
    ParsedCommandLine parsed;
    // A cancelling switch acts only on what stands before it: "/L5 /-L /L2" gives 2 loops, and
    // "/-S /S" keeps the summary on. A lone "/-" is removed and cancels nothing.
    parse_command_line(c.line, context, &parsed);
    PlayerOptions want = documented_defaults();
    if (c.expect) c.expect(want);
    EXPECT_EQ(describe(parsed.options), describe(want));
    EXPECT_EQ(parsed.names, c.names);
    EXPECT_EQ(needs_help(parsed), c.help);
    EXPECT_FALSE(parsed.has_profiler);
  }
}

TEST(PlayerOptionsParser, StoredCommandLineIsReadOnlyForItsSwitch) {
  struct Case {
    const char* line;
    const char* stored;
    int32_t loops;
    const char* names;
    int reads;
  };
  // The stored text is added after a space and then parsed like the rest. In the first case " a"
  // becomes " a /L3 b", and cutting out /L3 leaves " a  b" and 3 loops.
  const Case cases[] = {
      {"/! a", "/L3 b", 3, " a  b", 1},
      {"a", "/L3 b", 1, "a", 0},
      {"/! /-! a", "/L3", 1, "  a", 0},  // cancelled before it is looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A new counter for each case, so that reads tells whether this one line asked for the text.
    StoredText stored{c.stored, 0};
    ParseContext context{false, SCREEN_W, SCREEN_H, read_stored, &stored};
    ParsedCommandLine parsed;
    parse_command_line(c.line, context, &parsed);
    EXPECT_EQ(parsed.options.movie_loops, c.loops);
    EXPECT_EQ(parsed.names, c.names);
    EXPECT_EQ(stored.reads, c.reads);
  }
}

TEST(PlayerOptionsParser, StoredCommandLineIsCutAt255Characters) {
  // StoredText keeps only a pointer, so the string needs a name and must outlive the parse.
  const std::string long_text = std::string(300, 'x');
  StoredText stored{long_text.c_str(), 0};
  ParseContext context{false, SCREEN_W, SCREEN_H, read_stored, &stored};
  ParsedCommandLine parsed;
  parse_command_line("/!", context, &parsed);
  // The space is the one put before the stored text. As read_stored gives up one byte to the
  // terminator, 255 characters mean a capacity of 256.
  EXPECT_EQ(parsed.names, " " + std::string(255, 'x'));
}

TEST(PlayerOptionsParser, ProfilerSwitchComesAfterTheOthers) {
  struct Case {
    const char* line;
    bool has;
    const char* text;
    const char* names;
  };
  // A quoted argument may contain spaces and loses its quotes; with no closing quote it runs to
  // the end and leaves no names. A space right after /+ means there is no argument, so the switch
  // stays in the text and no profiler is set.
  const Case cases[] = {
      {"/+trace.json a", true, "trace.json", " a"},
      {"/+\"my trace.json\" a", true, "my trace.json", " a"},
      {"/+\"open a", true, "open a", ""},
      {"/+ a", false, "", "/+ a"},
      // /S is taken first, so the profiler's argument ends at the '/' it left.
      {"/+t/S a", true, "t", " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParseContext context{false, SCREEN_W, SCREEN_H, nullptr, nullptr};
    ParsedCommandLine parsed;
    parse_command_line(c.line, context, &parsed);
    EXPECT_EQ(parsed.has_profiler, c.has);
    EXPECT_EQ(parsed.profiler_text, c.text);
    EXPECT_EQ(parsed.names, c.names);
  }
}

}  // namespace
}  // namespace doredode
