// The closing logo: a one-frame movie in the player's own data, shown for a
// moment after the last movie; a click on it opens the maker's home page.
#pragma once

#include <cstdint>

#include "tools/doredode/update_check.h"

namespace doredode {

inline constexpr uint32_t LOGO_WIDTH = 224;
inline constexpr uint32_t LOGO_HEIGHT = 252;
inline constexpr uint32_t LOGO_SHOW_MS = 2250;

inline constexpr const char* SETTING_HOME_PAGE = "VexoHomePage";
inline constexpr const char* HOME_PAGE_QUERY = "?from=vexoplay&ver=1.99e";

// The logo movie's bytes (made at build time).
extern const uint8_t logo_movie[];
extern const uint32_t logo_movie_size;

// Replaces the finished movie with the logo.
void show_logo();

// Opens the home page (the setting plus the fixed query) in the user's
// browser through xdg-open, without waiting for it.
void open_home_page();
// Collects an xdg-open that has finished; the player never waits for one.
void reap_home_page();

}  // namespace doredode
