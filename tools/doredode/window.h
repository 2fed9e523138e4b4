// The player window: creation, titles, placing it for each movie, repaint,
// refit when the user resizes it, and keeping the picture on its grid when
// it moves.
#pragma once

#include <cstdint>
#include <string>

namespace doredode {

inline constexpr const char* PLAYER_TITLE = "Vexo Video Player";

// Creates the hidden 32 x 32 window with the styles the options ask for.
bool create_window();
// Hides the window and posts the quit that ends the main loop; the window
// itself goes when the buffers that draw into it are closed.
void destroy_window();
// After the buffers are closed.
void release_window();

// "name - Vexo Video Player" for a movie opened by name.
void set_movie_title(const std::string& name);
// The name's last path component.
std::string title_name(const std::string& name);

// Sizes, moves and shows the window for the current buffer, reserving the
// statistics band, and sets the picture offset.
void place_window();
// Keeps the picture just placed (after place_window or the logo's move).
void remember_placement();

// Repaints the borders and the whole picture.
void paint_window();

// The client area became cw x ch.
void window_resized(uint32_t cw, uint32_t ch);
// The window moved or changed: the picture follows.
void window_moved();

// The window's top-left as the next movie's position.
void remember_window_position();

}  // namespace doredode
