// The player's entry point: start-up, the main loop and shutdown.
#pragma once

namespace doredode {

// The process exit code: 0 after playback, 1 after the help, an error box
// or a failed start.
int run_player(int argc, char** argv);

}  // namespace doredode
