// Driving the open movie one frame at a time from the main loop and from
// the window's messages, and ending movies, passes and the run.
#pragma once

namespace doredode {

// Shows the next frame when it is due, or ends the movie when it is over.
void service_playback();

// Collects the decoded frame, starts the next one, copies, blits and draws
// the statistics line.
void show_frame();

// The user asked to stop: the list is emptied and the logo follows; during
// the logo the run ends at once.
void request_quit();

}  // namespace doredode
