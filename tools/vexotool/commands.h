// Subcommands of vexotool. Each takes the arguments after its own name and
// returns the process exit code.
#pragma once

namespace vexotool {

int cmd_info(int argc, char** argv);
int cmd_decode(int argc, char** argv);
int cmd_encode(int argc, char** argv);

}  // namespace vexotool
