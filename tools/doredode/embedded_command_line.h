// The command line stored in the executable: a marker followed by 512
// characters, the text and then '~' up to the full length, and a zero.
// A tool finds the marker in a copy of the player and rewrites the 512
// characters in place (for example ":138752" for a movie appended at that
// byte offset). A plain build holds only padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace doredode {

inline constexpr const char EMBEDDED_MARKER[] = "VEXO-EMBEDDED-COMMAND-LINE:";
inline constexpr size_t EMBEDDED_MARKER_LENGTH = sizeof(EMBEDDED_MARKER) - 1;
inline constexpr size_t EMBEDDED_LENGTH = 512;
inline constexpr size_t EMBEDDED_MAX_TEXT = 510;  // the player reads at most this much
inline constexpr char EMBEDDED_PAD = '~';

// This executable's embedded part: the text before the first '~', at most
// EMBEDDED_MAX_TEXT characters.
std::string embedded_command_line();

// Offset of the 512 characters in an executable image, or -1 when there is
// no marker followed by 512 non-zero characters ending in '~' (the marker's
// own text elsewhere in the image is followed by a zero, not by the block).
int64_t find_embedded_command_line(const uint8_t* image, size_t size);

// Writes text padded with '~' at offset; false when text is longer than
// EMBEDDED_MAX_TEXT or holds '~' or a zero.
bool write_embedded_command_line(uint8_t* image, size_t size, int64_t offset, const char* text);

}  // namespace doredode
