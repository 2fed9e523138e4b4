// Subcommands of vexotool. Each takes the arguments after its own name and
// returns the process exit code.
#pragma once

#include <cstdint>

#include <vexo/vexo.h>

namespace vexotool {

// Pictures larger than this are refused unless --max-pixels says otherwise.
constexpr uint64_t kDefaultMaxPixels = vexo::PROGRAM_PICTURE_AREA_LIMIT;

// A non-negative number (decimal, or 0x hexadecimal): false if text is not one.
bool parse_count(const char* text, uint64_t* out);

int cmd_info(int argc, char** argv);
int cmd_decode(int argc, char** argv);
int cmd_encode(int argc, char** argv);
int cmd_bundle(int argc, char** argv);

}  // namespace vexotool
