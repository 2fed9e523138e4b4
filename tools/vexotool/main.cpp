// vexotool: inspect, decode and make VXO movies.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "tools/vexotool/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Command kCommands[] = {
    {"info", vexotool::cmd_info, "print a movie's header, tracks and data rate"},
    {"decode", vexotool::cmd_decode, "decode a movie to planes, Y4M, PNG frames or PCM"},
    {"encode", vexotool::cmd_encode, "make a VXO movie from Y4M or PNG pictures and WAV sound"},
    {"bundle", vexotool::cmd_bundle, "make a copy of the player that plays a movie appended to it"},
};

void print_help(FILE* to) {
  std::fprintf(to,
               "usage: vexotool COMMAND [ARGS]\n"
               "       vexotool COMMAND --help\n\n"
               "Commands:\n");
  for (const Command& c : kCommands) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(to, "\nOptions:\n  --help     show this text\n  --version  show the version\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Past the file size limit a write then fails with its reason, and the
  // temporary goes the usual way, instead of the signal ending the process.
  signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    print_help(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    print_help(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("vexotool 0.1.0\n");
    return 0;
  }
  for (const Command& c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "vexotool: unknown command '%s' (see vexotool --help)\n", argv[1]);
  return 2;
}
