// With the voice back-end every played track goes to its own speakers, in
// track order from speaker 0.
#pragma once

#include <cstdint>

namespace doredode {

struct SpeakerRoute {
  uint32_t speakers[2];
  uint32_t count;
};

// channels[k] is track k's channel count (1 or 2). A stereo track takes the
// next two speakers, a mono track the next one, except that a mono track
// that is the last one and has index 0, 4 or 6 takes two (a lone mono track
// plays on both front speakers).
void route_to_speakers(const uint32_t* channels, uint32_t count, SpeakerRoute* out);

}  // namespace doredode
