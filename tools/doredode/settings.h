// The two stored settings, kept under the XDG configuration folders:
//   $XDG_CONFIG_HOME/vexo/profile.ini   per-user profile, section [Orvitools]
//   $XDG_CONFIG_HOME/vexo/Orvitools.conf the settings store (name=value)
//   <each of $XDG_CONFIG_DIRS>/vexo/Orvitools.conf  system-wide store, read only
// $XDG_CONFIG_HOME falls back to $HOME/.config, $XDG_CONFIG_DIRS to /etc/xdg.
#pragma once

#include <cstdint>

namespace doredode {

inline constexpr const char* SETTING_QUICK_PLAY = "VexoQuickPlay";
inline constexpr const char* SETTING_LAST_VERSION_CHECK = "LastVersionCheckDate";
inline constexpr const char* SETTINGS_SECTION = "Orvitools";

// Puts the profile's value (or default_text) in out, then replaces it with
// the store's value when the store has it and it fits capacity (with its
// terminating zero). Returns whether the store supplied the value.
bool read_setting(const char* name, char* out, const char* default_text, uint32_t capacity);

// Writes the value to the profile and to the per-user store, each file
// replaced atomically. Returns whether the store was written.
bool write_setting(const char* name, const char* text);

// ParseContext::read_stored_command_line for the real settings (user unused).
void read_quick_play(void* user, char* out, uint32_t capacity);

}  // namespace doredode
