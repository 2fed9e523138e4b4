// Prints the player's help text, for its manual page.
#include <cstdio>

#include "tools/doredode/help_text.h"

int main() {
  std::fputs(doredode::help_text(), stdout);
  return 0;
}
