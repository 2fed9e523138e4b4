#include "tools/doredode/player_state.h"

#include <time.h>

namespace doredode {

PlayerState& player() {
  static PlayerState state;
  return state;
}

uint32_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Wraps after 49 days, as every millisecond count of the player does.
  return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

}  // namespace doredode
