// The player's volume: a level in steps, a mute switch, and keeping every
// played track of the open movie at that level through its back-end's own
// volume slot.
#pragma once

#include <cstdint>

#include <vexo/vexo.h>

namespace doredode {

constexpr uint32_t VOLUME_STEPS = 10;  // the level runs 0..VOLUME_STEPS

struct VolumeState {
  uint32_t level;  // starts at VOLUME_STEPS: the movie as mixed
  uint32_t muted;
  const vexo::MovieHandle* applied_to;  // the movie the level was last given to
};

// The set_output_volume value of unity gain on the back-end of a /Z choice.
uint32_t full_scale_for(int32_t sound_output);

// The slot value for the level and mute state on a back-end of full_scale.
uint32_t volume_value(uint32_t level, uint32_t muted, uint32_t full_scale);

// One step down (negative) or up, clamped; any step unmutes.
void step_volume(vexo::MovieHandle* movie, int32_t steps);
void toggle_mute(vexo::MovieHandle* movie);

// Gives a newly opened movie the level the user chose (nothing while the
// level is untouched). Cheap enough for every frame.
void keep_volume(vexo::MovieHandle* movie);
// The open movie closes: the next one is a new movie even at the same address.
void forget_volume_movie();

const VolumeState& volume_state();

}  // namespace doredode
