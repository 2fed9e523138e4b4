// The help shown for an unusable command line.
#pragma once

namespace doredode {

inline constexpr const char* HELP_TITLE = "Vexo Video Player Help";
inline constexpr int HELP_EXIT_CODE = 1;

// The whole help text, lines joined by "\n" with a final "\n".
const char* help_text();

// Shows the help in its box (information icon) and returns HELP_EXIT_CODE.
int show_help();

}  // namespace doredode
