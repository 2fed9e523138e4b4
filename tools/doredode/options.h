// The player's options and the parser that fills them from the working
// command line. Parsing is a pure function of the text and a small context,
// so every switch can be checked as a table of cases.
#pragma once

#include <cstdint>
#include <string>

namespace doredode {

// Display mode asked for with /D, handed to the display-mode code.
struct DisplayModeRequest {
  uint32_t width;  // 0 when no mode was asked for
  uint32_t height;
  uint32_t depth_code;  // 16, 24, 32, 8, or 1..3 for the preference searches
};

// disabled_controls bits.
constexpr uint32_t CONTROL_PAUSE = 1;
constexpr uint32_t CONTROL_SKIP = 2;
constexpr uint32_t CONTROL_QUIT = 4;

// sound_output values.
constexpr int32_t SOUND_OUTPUT_DIRECTSOUND = 0;
constexpr int32_t SOUND_OUTPUT_WAVEOUT = 1;
constexpr int32_t SOUND_OUTPUT_XAUDIO2 = 2;

// window_style values.
constexpr uint32_t WINDOW_STYLE_NORMAL = 0;
constexpr uint32_t WINDOW_STYLE_NO_CAPTION = 1;
constexpr uint32_t WINDOW_STYLE_NO_FRAME = 2;

// buffer_flags bits set by the parser.
constexpr uint32_t BUFFER_FLAGS_DISPLAY_MODE = 0x800000;
constexpr uint32_t BLIT_STYLE_DIB_SECTION = 2;

// Added to every copy when /A shows the alpha plane (alpha decode + show alpha).
constexpr uint32_t COPY_FLAGS_SHOW_ALPHA_EXTRA = 0x100800;

constexpr int32_t WINDOW_POSITION_CENTRE = -3000;
constexpr uint32_t MAX_TRACKS = 8;

struct PlayerOptions {
  int32_t movie_loops;     // /L: passes, 0 = endless
  uint32_t parent_window;  // /#: X11 window id, 0 = none
  int32_t rate_dividend;   // /F: -1, -1 = the movie's rate; 0, 0 = as fast as possible
  int32_t rate_divider;
  uint32_t track_list[MAX_TRACKS];  // /T
  uint32_t track_count;
  uint32_t simulated_rate;     // /M: bytes per second, 0 = off
  int32_t io_buffer_size;      // /E: bytes, -1 = engine default
  uint32_t disabled_controls;  // /U: CONTROL_* bits
  uint32_t always_on_top;      // /I: hundreds of the value
  uint32_t window_style;       // /I: value modulo 100, WINDOW_STYLE_*
  int32_t sound_output;        // /Z: SOUND_OUTPUT_*, any other value DirectSound
  bool show_summary;           // /S
  bool show_stats;             // /Q
  bool pause_on_focus_loss;    // /J
  bool black_background;       // /R
  bool hide_cursor;            // /C
  int32_t window_x;            // /X, /Y: WINDOW_POSITION_CENTRE = centre
  int32_t window_y;
  int32_t width_num;  // /W: 0, 0 = the movie's width
  int32_t width_den;
  int32_t height_num;  // /H: 0, 0 = the movie's height
  int32_t height_den;
  uint32_t screen_width;  // the screen, or the /D resolution
  uint32_t screen_height;
  uint32_t open_flags;              // vexo::OPEN_* for open_movie
  uint32_t buffer_flags;            // /B blit style, /D display-mode request
  uint32_t copy_flags_extra;        // /A: COPY_FLAGS_SHOW_ALPHA_EXTRA when alpha is shown
  DisplayModeRequest display_mode;  // /D
};

// What the parser needs from outside the text.
struct ParseContext {
  bool screen_saver;      // the executable runs as a screen saver
  uint32_t screen_width;  // the primary screen's size
  uint32_t screen_height;
  // Reads the stored command line for /! into out (at most capacity - 1
  // characters, zero-terminated). Null: nothing is stored.
  void (*read_stored_command_line)(void* user, char* out, uint32_t capacity);
  void* user;
};

struct ParsedCommandLine {
  PlayerOptions options;
  std::string names;          // what no switch took: the list of movie names
  bool has_profiler;          // /+ was given
  std::string profiler_text;  // its argument
  bool bad_value;             // a switch value outside its table (/D)
};

// Fills out from the assembled command line: cancellation, then every
// switch in its order, then /+.
void parse_command_line(const std::string& command_line, const ParseContext& context,
                        ParsedCommandLine* out);

// True when the help must be shown instead of playing: text left that
// contains '/', no names at all, or a bad switch value.
bool needs_help(const ParsedCommandLine& parsed);

}  // namespace doredode
