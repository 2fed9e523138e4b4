// Placeholder so vexotool links while the info command is being written;
// replaced by the command itself.
#include <cstdio>

#include "tools/vexotool/commands.h"

namespace vexotool {

int cmd_info(int, char**) {
  std::fprintf(stderr, "vexotool info: not available yet\n");
  return 1;
}

}  // namespace vexotool
