// DoreDode: plays VXO movies in a window.
#include <cstdio>

#include "tools/doredode/command_line.h"
#include "tools/doredode/help_text.h"
#include "tools/doredode/run_player.h"
#include "tools/doredode/update_check.h"

int main(int argc, char** argv) {
  switch (doredode::info_request(argc, argv)) {
    case doredode::INFO_HELP:
      // Asked for, the help is an answer rather than a complaint.
      doredode::show_help();
      return 0;
    case doredode::INFO_VERSION:
      std::printf("DoreDode %s\n", doredode::UPDATE_VERSION);
      return 0;
    default:
      return doredode::run_player(argc, argv);
  }
}
