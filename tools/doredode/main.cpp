// DoreDode: plays VXO movies in a window.
#include "tools/doredode/run_player.h"

int main(int argc, char** argv) { return doredode::run_player(argc, argv); }
