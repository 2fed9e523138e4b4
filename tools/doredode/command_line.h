// Assembling the working command line and taking movie names from it.
#pragma once

#include <string>

namespace doredode {

// The process's part of the command line, as one text: the arguments joined
// with spaces; an argument holding a character of code 32 or below (and no
// double quote) is quoted. An argument that is a path (it does not start
// with '/', or it starts with '/' and names an existing file or a file in an
// existing folder) has its '/' written as '\', so that the switch parser
// leaves it alone; movie_path turns it back.
std::string process_command_line(int argc, const char* const* argv);

// The embedded part, then (unless running as a screen saver) the process's
// part, separated by one space when both are present.
std::string assemble_command_line(const std::string& embedded, const std::string& process_part,
                                  bool screen_saver);

// Takes the next name off the front of list (quoted, or up to the next
// character of code 1-32; a following ',' is a separator). Both the name
// and the rest are trimmed. The list is exhausted when it is empty (a
// quoted "" gives an empty name from a list that goes on).
void next_name(std::string& list, std::string* name);

// Removes leading and trailing characters of code 1 to 32.
void trim_spaces(std::string& text);

// A '.' after the last ':' or '\' (scanning backwards).
bool has_extension(const std::string& name);

// The file path a name stands for: '\' back to '/'.
std::string movie_path(const std::string& name);

// The executable's own file name makes it a screen saver: it ends in "scr"
// in any case (one closing '"' ignored), and is longer than 4 characters.
bool is_screen_saver_name(const std::string& file_name);

// What a Linux user may ask for before any movie plays: "--help" or "-h",
// or "--version", anywhere among the arguments (the first one wins).
enum InfoRequest { INFO_NONE, INFO_HELP, INFO_VERSION };
InfoRequest info_request(int argc, const char* const* argv);

}  // namespace doredode
