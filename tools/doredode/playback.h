// Driving the open movie one frame at a time from the main loop and from
// the window's messages, and ending movies, passes and the run.
#pragma once

#include <cstdint>

namespace doredode {

// Shows the next frame when it is due, or ends the movie when it is over.
void service_playback();

// Collects the decoded frame, starts the next one, copies, blits and draws
// the statistics line.
void show_frame();

// The user asked to stop: the list is emptied and the logo follows; during
// the logo the run ends at once.
void request_quit();

// Makes frame (from 1) of the open movie current and shows it at once, even
// while paused; the clock and the sound restart there. False when the
// engine refused (the reason in vexo::get_last_error()).
bool seek_player_to(uint32_t frame);

// The frame of the open movie the window shows now (1 before the first).
uint32_t shown_frame();

}  // namespace doredode
