// Full screen on the desktop's own mode: the window covers the screen and
// the refit after the size change keeps the picture's aspect, black around it.
#pragma once

namespace doredode {

// Into full screen, or back to the window the placement gave.
void toggle_fullscreen();

}  // namespace doredode
