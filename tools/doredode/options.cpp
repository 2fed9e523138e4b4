/*
 * Turns the player's command line into a filled PlayerOptions record and the text left over as
 * movie names. parse_command_line sets the defaults, then passes one working string through the
 * switch helpers in a fixed order, with the file's own helpers decoding the values that pack
 * several choices into one number. That string is the names field of the result itself, so what
 * the switches leave there is what needs_help later judges.
 */
#include "tools/doredode/options.h"

#include <vexo/vexo.h>

#include "tools/doredode/switches.h"

namespace doredode {
namespace {

constexpr uint32_t STORED_COMMAND_LINE_CAPACITY = 256;  // 255 characters and the zero

struct ScreenSize {
  uint32_t width, height;
};

// /D resolution codes 1 to 13.
constexpr ScreenSize DISPLAY_RESOLUTIONS[] = {
    {320, 200}, {320, 240}, {320, 400}, {400, 300},  {480, 360},  {512, 384},   {640, 400},
    {640, 480}, {800, 600}, {960, 720}, {1024, 768}, {1152, 864}, {1280, 1024},
};

// /D depth choices 0 to 6 (value / 100) and the depth code each stands for.
constexpr uint32_t DISPLAY_DEPTH_CODES[] = {16, 24, 32, 8, 1, 2, 3};

// Taking the table by reference keeps its array type; passed by value it would decay to a pointer
// and the division would give a wrong count.
constexpr size_t count_of(const auto& table) { return sizeof(table) / sizeof(table[0]); }

// The decimal numbers in text, separated by anything else.
void read_track_list(const std::string& text, PlayerOptions* o) {
  // "1;3" gives tracks 1 and 3. A minus sign is only a separator, so "-5" gives 5.
  size_t i = 0;
  o->track_count = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      v = v * 10u + static_cast<uint32_t>(text[i++] - '0');
    // Numbers beyond MAX_TRACKS are still read but dropped, so the fixed array cannot overflow.
    if (o->track_count < MAX_TRACKS) o->track_list[o->track_count++] = v;
  }
}

// /A: 1000 shows alpha, 100 greyscale, the rest (at most 7) is the display option.
void apply_display_options(int32_t value, PlayerOptions* o) {
  // The value is peeled from the top: 1102 sets alpha and leaves 102, which sets greyscale and
  // leaves display option 2. Only a leading 1 counts, so 2005 sets neither flag and its rest is
  // limited to 7.
  if (value / 1000 == 1) {
    o->open_flags |= vexo::OPEN_ALPHA;
    o->copy_flags_extra |= COPY_FLAGS_SHOW_ALPHA_EXTRA;
    value -= 1000;
  }
  if (value / 100 == 1) {
    o->open_flags |= vexo::OPEN_GRAYSCALE;
    value -= 100;
  }
  // A negative rest counts as above 7: the bits above the mode stay clear.
  uint32_t mode = static_cast<uint32_t>(value);
  if (mode > 7) mode = 7;
  o->open_flags |= mode << vexo::OPEN_DISPLAY_MODE_SHIFT;
}

// /D: false for a resolution code or depth choice outside the tables.
bool apply_display_mode(int32_t value, PlayerOptions* o) {
  // Zero, also the default when /D is absent, keeps the current screen mode.
  if (value == 0) return true;
  // 308 splits into resolution code 8, 640 x 480, and depth choice 3, which stands for depth code
  // 8. Division truncates towards zero, so a negative value gives a code below 1 and is refused.
  const int32_t code = value % 100;
  const int32_t depth = value / 100;
  if (code < 1 || code > static_cast<int32_t>(count_of(DISPLAY_RESOLUTIONS)) || depth < 0 ||
      depth >= static_cast<int32_t>(count_of(DISPLAY_DEPTH_CODES)))
    return false;
  // Nothing in the options is changed before this point, so a refused value leaves the real screen
  // size in place.
  const ScreenSize size = DISPLAY_RESOLUTIONS[code - 1];
  o->buffer_flags |= BUFFER_FLAGS_DISPLAY_MODE;
  o->screen_width = size.width;
  o->screen_height = size.height;
  o->display_mode = DisplayModeRequest{size.width, size.height, DISPLAY_DEPTH_CODES[depth]};
  return true;
}

// Everything is zeroed first, then the fields get their defaults where zero would mean something
// else: a rate of 0, 0 is as fast as possible and zero loops is endless.
void set_defaults(PlayerOptions* o) {
  *o = PlayerOptions{};
  o->movie_loops = 1;
  o->rate_dividend = -1;
  o->rate_divider = -1;
  o->io_buffer_size = -1;
  o->window_x = WINDOW_POSITION_CENTRE;
  o->window_y = WINDOW_POSITION_CENTRE;
}

}  // namespace

void parse_command_line(const std::string& command_line, const ParseContext& context,
                        ParsedCommandLine* out) {
  PlayerOptions* o = &out->options;
  set_defaults(o);
  out->bad_value = false;
  out->has_profiler = false;
  out->profiler_text.clear();
  std::string& line = out->names;
  line = command_line;

  // Runs before the stored text is appended, so it works on the passed text alone.
  cancel_switches(line);

  if (has_switch(line, '!') && context.read_stored_command_line) {
    // Zero-filled, so a reader that writes nothing adds nothing to the line.
    char stored[STORED_COMMAND_LINE_CAPACITY] = {};
    context.read_stored_command_line(context.user, stored, STORED_COMMAND_LINE_CAPACITY);
    // Forces an end inside the buffer even if the reader filled all of it; the append below relies
    // on that zero.
    stored[STORED_COMMAND_LINE_CAPACITY - 1] = 0;
    // Its own word: a first name must not run on from the last one here.
    if (stored[0]) line += ' ';
    line += stored;
  }

  // /L with a number sets the passes, a bare /L gives 0 for endless, and no /L gives one pass.
  if (!number_switch(line, 'L', &o->movie_loops)) o->movie_loops = has_switch(line, 'L') ? 0 : 1;

  o->parent_window = static_cast<uint32_t>(int_switch(line, '#', 0));

  if (fraction_switch(line, 'F', &o->rate_dividend, &o->rate_divider, -1, -1)) {
    o->open_flags |= vexo::OPEN_FRAME_RATE;
  } else if (has_switch(line, 'F')) {
    o->rate_dividend = 0;
    o->rate_divider = 0;
    o->open_flags |= vexo::OPEN_FRAME_RATE;
  }

  std::string tracks;
  if (text_switch(line, 'T', &tracks)) {
    read_track_list(tracks, o);
    // Set even when the text holds no digits: the track count is then 0, which the flag tells
    // apart from no /T.
    o->open_flags |= vexo::OPEN_SOUND_TRACKS;
  }

  o->simulated_rate = static_cast<uint32_t>(int_switch(line, 'M', 0));
  if (o->simulated_rate) o->open_flags |= vexo::OPEN_SIMULATE;

  o->io_buffer_size = int_switch(line, 'E', -1);
  // -1 doubles as the mark for "not given", so asking for -1 is the same as leaving /E out.
  if (o->io_buffer_size != -1) o->open_flags |= vexo::OPEN_IO_SIZE;

  o->disabled_controls = static_cast<uint32_t>(int_switch(line, 'U', 0));

  // 102 means always on top with window style 2. This must be read before the black background
  // below, which overrides the style.
  const int32_t style = int_switch(line, 'I', 0);
  o->always_on_top = static_cast<uint32_t>(style / 100);
  o->window_style = static_cast<uint32_t>(style % 100);

  o->sound_output = int_switch(line, 'Z', 0);
  o->show_summary = has_switch(line, 'S');
  o->show_stats = has_switch(line, 'Q');
  o->pause_on_focus_loss = has_switch(line, 'J');
  o->black_background = has_switch(line, 'R') || context.screen_saver;
  o->hide_cursor = has_switch(line, 'C') || context.screen_saver;
  // A black background covers the screen, so the window has no frame.
  if (o->black_background) o->window_style = WINDOW_STYLE_NO_FRAME;

  if (has_switch(line, 'N')) o->open_flags |= vexo::OPEN_NO_SKIP;
  if (has_switch(line, 'G')) o->open_flags |= vexo::OPEN_NO_FILL;
  if (has_switch(line, 'P')) o->open_flags |= vexo::OPEN_PRELOAD;
  if (has_switch(line, 'K')) o->open_flags |= vexo::OPEN_NO_IO_THREAD;

  apply_display_options(int_switch(line, 'A', 0), o);

  o->window_x = int_switch(line, 'X', WINDOW_POSITION_CENTRE);
  o->window_y = int_switch(line, 'Y', WINDOW_POSITION_CENTRE);
  fraction_switch(line, 'W', &o->width_num, &o->width_den, 0, 0);
  fraction_switch(line, 'H', &o->height_num, &o->height_den, 0, 0);

  // The real screen size goes in first because a valid /D overwrites it.
  o->screen_width = context.screen_width;
  o->screen_height = context.screen_height;
  // A bad value does not stop the parsing; it is recorded here and makes needs_help return true.
  if (!apply_display_mode(int_switch(line, 'D', 0), o)) out->bad_value = true;

  // Read in screen-saver mode too, so that /B does not stay behind among the names.
  const uint32_t blit = static_cast<uint32_t>(int_switch(line, 'B', 0));
  if (context.screen_saver) {
    // A screen saver loops for ever through the DIB section, whatever /B says.
    o->movie_loops = 0;
    o->buffer_flags |= BLIT_STYLE_DIB_SECTION;
  } else {
    // Added to the flags, not assigned, to keep the display-mode bit /D may have set.
    o->buffer_flags |= blit;
  }

  out->has_profiler = text_switch(line, '+', &out->profiler_text);
}

bool needs_help(const ParsedCommandLine& parsed) {
  if (parsed.bad_value) return true;
  const std::string& s = parsed.names;
  if (s.find('/') != std::string::npos) return true;
  for (char c : s) {
    // Unsigned, so that bytes from 128 up count as name characters and not as negative values.
    // Spaces and control characters alone, or an empty string, lead to help.
    const uint8_t u = static_cast<uint8_t>(c);
    if (u == 0 || u > 32) return false;
  }
  return true;
}

}  // namespace doredode
