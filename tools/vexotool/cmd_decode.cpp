// Placeholder so vexotool links while the decode command is being written;
// replaced by the command itself.
#include <cstdio>

#include "tools/vexotool/commands.h"

namespace vexotool {

int cmd_decode(int, char**) {
  std::fprintf(stderr, "vexotool decode: not available yet\n");
  return 1;
}

}  // namespace vexotool
