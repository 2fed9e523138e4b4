// Opening the next movie of the list and preparing its buffer and window.
#pragma once

namespace doredode {

// Exit code when the run must end (the movie or its buffer could not be
// opened; the message was shown), or -1 to go on playing.
int set_up_movie();

}  // namespace doredode
