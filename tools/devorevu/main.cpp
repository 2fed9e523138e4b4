// devorevu: opens the Vexo version-check page in the web browser. Installed
// beside the player, its presence also turns on the player's weekly reminder.
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/doredode/update_check.h"

namespace {

// This is a printf format: its one %s takes the default root, so any literal percent sign added
// here must be doubled.
const char kUsage[] =
    "Usage: devorevu [--site ROOT] [--print]\n"
    "Opens the Vexo version-check page in the web browser (through xdg-open).\n"
    "  --site ROOT  root address of the web site (default %s)\n"
    "  --print      print the page's address instead of opening it\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

}  // namespace

// Returns 0 on success, 1 when the browser step fails and 2 for bad arguments or a root that is
// too long.
int main(int argc, char** argv) {
  const char* root = doredode::DEFAULT_HOME_PAGE;
  bool print_only = false;
  // Arguments act in order: --help and --version return at once, even before a later bad argument,
  // and the last --site wins.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf(kUsage, doredode::DEFAULT_HOME_PAGE);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("devorevu %s\n", doredode::UPDATE_VERSION);
      return 0;
    }
    if (!std::strcmp(argv[i], "--print")) {
      print_only = true;
    } else if (!std::strcmp(argv[i], "--site") && i + 1 < argc) {
      // Steps past the value so that it isn't parsed as an option; a trailing --site without one
      // falls through to the error branch.
      root = argv[++i];
    } else {
      std::fprintf(stderr, "devorevu: unexpected argument '%s'\n", argv[i]);
      std::fprintf(stderr, kUsage, doredode::DEFAULT_HOME_PAGE);
      return 2;
    }
  }
  char address[4096];
  if (!doredode::update_page_address(root, doredode::UPDATE_FOR_64BIT, address, sizeof address)) {
    std::fprintf(stderr, "devorevu: the site root is too long\n");
    return 2;
  }
  if (print_only) {
    std::printf("%s\n", address);
    return 0;
  }
  pid_t child = 0;
  if (!doredode::start_web_browser(address, &child)) {
    std::fprintf(stderr, "devorevu: cannot start xdg-open for %s\n", address);
    return 1;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR retries and other errors
  // end it.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "devorevu: lost xdg-open: %s\n", std::strerror(errno));
      return 1;
    }
  }
  // The exit code has meaning only after a normal exit, so WIFEXITED is tested first; death by a
  // signal also counts as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "devorevu: xdg-open could not open %s\n", address);
    return 1;
  }
  return 0;
}
