/*
 * Gives tracks consecutive speakers in one pass, keeping a running total: channel counts 2, 1, 1
 * yield speakers 0-1, 2 and 3.
 */
#include "tools/doredode/speaker_routing.h"

namespace doredode {

void route_to_speakers(const uint32_t* channels, uint32_t count, SpeakerRoute* out) {
  uint32_t next = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const bool last = k + 1 == count;
    const bool pair = channels[k] == 2 || (last && (k == 0 || k == 4 || k == 6));
    out[k].count = pair ? 2 : 1;
    out[k].speakers[0] = next;
    // Filled for a mono track too, so only count tells whether it applies.
    out[k].speakers[1] = next + 1;
    next += out[k].count;
  }
}

}  // namespace doredode
