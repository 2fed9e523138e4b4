// Placeholder so vexotool links while the encode command is being written;
// replaced by the command itself.
#include <cstdio>

#include "tools/vexotool/commands.h"

namespace vexotool {

int cmd_encode(int, char**) {
  std::fprintf(stderr, "vexotool encode: not available yet\n");
  return 1;
}

}  // namespace vexotool
